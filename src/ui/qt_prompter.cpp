#include "ui/qt_prompter.h"

#include <QApplication>
#include <QMessageBox>

#include "ui/qt_strings.h"
#include "ui/thread_handoff.h"

using platform::MbAnswer;
using platform::MbButtons;
using platform::MbIcon;

QtPrompter::QtPrompter(QWidget* owner) : m_owner(owner) {
    if (qApp) moveToThread(qApp->thread());
}

MbAnswer QtPrompter::Ask(const CString& text, const CString& caption, MbIcon icon, MbButtons buttons) {
    MbAnswer answer = platform::DismissAnswer(buttons);
    RunOnThreadOf(this, [&] { answer = AskHere(text, caption, icon, buttons); });
    return answer;
}

MbAnswer QtPrompter::AskHere(const CString& text, const CString& caption, MbIcon icon, MbButtons buttons) {
    QMessageBox box(m_owner);
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    switch (icon) {
        case MbIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MbIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MbIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MbIcon::Error: box.setIcon(QMessageBox::Critical); break;
    }
    switch (buttons) {
        case MbButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case MbButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MbButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MbButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok: return MbAnswer::Ok;
        case QMessageBox::Yes: return MbAnswer::Yes;
        case QMessageBox::No: return MbAnswer::No;
        case QMessageBox::Cancel: return MbAnswer::Cancel;
        default: return platform::DismissAnswer(buttons);
    }
}
