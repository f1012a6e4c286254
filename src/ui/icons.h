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
// The folder tree's strip: 0 store, 1 calendar, 2 drafts, 3 inbox, 4 journal,
// 5 notes, 6 outbox, 7 sent items, 8 tasks, 10 plain folder, 11 contacts,
// 14 junk mail, 15 search, 16 deleted items, 17 news feed.
QIcon FolderImage(int index);
QIcon TabImage(int index);     // 0 viewer, 1 log
QIcon AppIcon();
QPixmap SplashPixmap();        // 500 x 281
QPixmap AboutPixmap(const QSize& size);

}  // namespace icons
