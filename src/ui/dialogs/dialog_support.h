#pragma once
#include <QDialog>
#include <QRect>
#include <QString>

#include "platform/prompter.h"
#include "platform/ustring.h"

class QGroupBox;
class QLabel;
class QToolButton;

namespace dialogs {

// Neither Enter nor Escape closes these dialogs or presses a button, whichever
// control has the focus: the keys are swallowed before any control sees them.
void SwallowEnterAndEscape(QDialog* dialog);

// Dialog units of an 8-point dialog font, as pixels.
QRect Dlu(int x, int y, int w, int h);

// A static text (plain text, never markup) and a group box drawn behind the
// controls it frames.
QLabel* Static(QWidget* parent, const char* text, const QRect& where);
QGroupBox* Group(QWidget* parent, const char* title, const QRect& where);

// An icon button with a tooltip.
QToolButton* IconButton(QWidget* parent, const QIcon& icon, const QString& tooltip, const QRect& geometry);

// Whether a path names something that exists (file or folder).
bool PathExists(const CString& path);
bool IsFolder(const CString& path);

// The program's notice: the fixed caption, the information icon, OK.
void Notice(platform::Prompter& prompter, const CString& text);

}  // namespace dialogs
