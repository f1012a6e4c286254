#pragma once
#include <QIcon>
#include <QPixmap>

// The program's own images, drawn at run time: ribbon commands, the item-class
// strip of the grid, the grid's header images, folder images, the splash and
// About pictures.
namespace icons {

QIcon RibbonImage(int index);  // 0..9, in the order of the ribbon's commands
QIcon PanelImage(int index);   // 1, 2
QIcon GridImage(int index);    // 0..58; null for the blank ones
QIcon GridHeaderImage(int index);  // 0 document, 1 exclamation point, 2 paper clip, 3 flag
QIcon FolderImage();
QIcon TabImage(int index);     // 0 viewer, 1 log
QIcon AppIcon();
QPixmap SplashPixmap();        // 500 x 281
QPixmap AboutPixmap(const QSize& size);

}  // namespace icons
