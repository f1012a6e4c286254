#include "ui/dialogs/about_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "ui/icons.h"

CQuarvAboutDlg::CQuarvAboutDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("aboutDialog"));
    // 211 x 140 dialog units at 8 points is about 317 x 228 pixels.
    setFixedSize(317, 228);
    auto* picture = new QLabel(this);
    picture->setGeometry(0, 0, 317, 218);
    picture->setPixmap(icons::AboutPixmap(picture->size()));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(156, 190, 75, 23);
    ok->setDefault(false);
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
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
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(e);
}

void CQuarvAboutDlg::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(e);
}
