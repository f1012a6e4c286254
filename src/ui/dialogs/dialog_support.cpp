/*
 * Helpers the dialogs share to build fixed-position layouts and check paths. Labels, group boxes
 * and icon buttons are placed at given rectangles, and dialog units are turned into pixels from
 * the application font. An event filter drops Enter, Return and Escape, and two checks test
 * existence and folders on UTF-16 paths. An information box carries the program's caption.
 */
#include "ui/dialogs/dialog_support.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "ui/frame_access.h"

namespace dialogs {

namespace {

// Consumes the three keys before the watched object or its shortcuts see them.
class KeySwallower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        // ShortcutOverride is caught as well as KeyPress, so no shortcut bound to these keys fires
        // either; both are key events, so the cast holds.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                e->accept();
                return true;
            }
        }
        // Every other event and key passes on unchanged.
        return QObject::eventFilter(watched, e);
    }
};

}  // namespace

void SwallowEnterAndEscape(QDialog* dialog) {
    // The filter is parented to the dialog and dies with it. It reaches only the children present
    // at this call, so it must run after every control exists.
    auto* filter = new KeySwallower(dialog);
    dialog->installEventFilter(filter);
    for (QWidget* w : dialog->findChildren<QWidget*>()) w->installEventFilter(filter);
}

QLabel* Static(QWidget* parent, const char* text, const QRect& where) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(where);
    return l;
}

QGroupBox* Group(QWidget* parent, const char* title, const QRect& where) {
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    g->setGeometry(where);
    // Lowered below its siblings, so the controls placed over it stay visible and clickable.
    g->lower();
    return g;
}

QRect Dlu(int x, int y, int w, int h) {
    // A dialog unit is a quarter of the font's average character width and an
    // eighth of its height, so the layout grows with the font in use.
    static const QSizeF base = [] {
        // Computed once, on the first call, from the application font of that moment.
        QFontMetricsF fm(QApplication::font());
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        return QSizeF(fm.horizontalAdvance(letters) / letters.size(), fm.height());
    }();
    // Each value is scaled and rounded on its own. Example: an average width of 7 and a height of
    // 16 turn Dlu(6,3,154,283) into x 11, y 6, w 270, h 566.
    auto sx = [](int v) { return qRound(v * base.width() / 4); };
    auto sy = [](int v) { return qRound(v * base.height() / 8); };
    return QRect(sx(x), sy(y), sx(w), sy(h));
}

QToolButton* IconButton(QWidget* parent, const QIcon& icon, const QString& tooltip, const QRect& geometry) {
    auto* b = new QToolButton(parent);
    b->setIcon(icon);
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setGeometry(geometry);
    return b;
}

bool PathExists(const CString& path) {
    // An empty path is false before any conversion; F_OK tests existence only, not permissions.
    return !path.empty() && ::access(platform::Utf16ToUtf8(path).c_str(), F_OK) == 0;
}

bool IsFolder(const CString& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(platform::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Notice(platform::Prompter& prompter, const CString& text) {
    // The answer is discarded.
    prompter.Ask(text, kFrameCaption, platform::MbIcon::Information, platform::MbButtons::Ok);
}

}  // namespace dialogs
