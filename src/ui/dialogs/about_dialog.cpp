/*
 * Builds the frameless About box as a vertical layout of a fixed-size picture, a wrapping
 * plain-text label and a right-aligned OK button, then fixes the dialog's size to what that layout
 * needs at 360 pixels wide. The key handler drops Return, Enter and Escape, so OK is the only way
 * to close the box. The two mouse handlers work as a pair: a left-button press anywhere records
 * where the window was grabbed, and each move while that button is held places the window so the
 * grabbed point stays under the cursor.
 */
#include "ui/dialogs/about_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/icons.h"

#ifndef OSTR_VERSION
// A build that defines no version string gets this one, so VersionText always has a version to
// append.
#define OSTR_VERSION "0.0.0"
#endif

QString CQuarvAboutDlg::VersionText() { return QStringLiteral("Version " OSTR_VERSION); }

CQuarvAboutDlg::CQuarvAboutDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("aboutDialog"));
    // Laid out rather than placed: the texts take the room their font needs,
    // and the OK button sits below them, never over them.
    constexpr int kWidth = 360;
    auto* layout = new QVBoxLayout(this);
    // No top or side margin, so the picture reaches the box's edges; 12 pixels stay free under the
    // button row.
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(10);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("aboutPicture"));
    picture->setFixedSize(kWidth, 96);
    picture->setPixmap(icons::AboutPixmap(picture->size()));
    layout->addWidget(picture);

    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("aboutText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setText(VersionText() + QStringLiteral(
                                      "\n\nSalvages the contents of damaged offline mail stores (.ost files in the "
                                      "ANSI, the Unicode and the 4 KiB-page compressed formats). It only ever reads "
                                      "the store."));
    text->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(text);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    // Neither default nor auto-default, so no key press ever activates OK.
    ok->setDefault(false);
    ok->setAutoDefault(false);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedWidth(kWidth);
    // The height the wrapped text needs at the fixed width; when the layout reports none (0 or
    // less), the size hint's height is used instead.
    setFixedHeight(layout->heightForWidth(kWidth) > 0 ? layout->heightForWidth(kWidth) : sizeHint().height());
}

void CQuarvAboutDlg::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            e->accept();  // swallowed: only OK closes the box
            return;
        default:
            QDialog::keyPressEvent(e);
    }
}

void CQuarvAboutDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        // The press point's offset from the frame's top-left, both global. Example: a press at
        // (500,300) with the frame at (400,250) gives (100,50); a cursor at (600,320) then puts
        // the window at (500,270).
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(e);
}

void CQuarvAboutDlg::mouseMoveEvent(QMouseEvent* e) {
    // The window moves only while the left button is still held.
    if (m_dragging && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(e);
}
