#pragma once
#include <QDialog>
#include <QPoint>
#include <QString>

// The About box: a picture with the name, the version and what the program
// does, and an OK button, without a title bar. It can be dragged by any
// point; Enter and Escape do not close it, only OK does.
class CQuarvAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CQuarvAboutDlg(QWidget* parent = nullptr);
    // "Version " and the program's version.
    static QString VersionText();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QPoint m_dragOffset;
    bool m_dragging = false;
};
