/*
 * Shows each prompt as a modal Qt message box on the thread the prompter belongs to. Ask hands
 * AskHere to that thread through RunOnThreadOf and returns the answer it sets. AskHere keeps each
 * box in m_open for as long as its exec() runs, which is how Withdraw finds and closes the boxes
 * showing a given text.
 */
#include "ui/qt_prompter.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>

#include "ui/qt_strings.h"
#include "ui/thread_handoff.h"

using platform::MbAnswer;
using platform::MbButtons;
using platform::MbIcon;

QtPrompter::QtPrompter(QWidget* owner) : m_owner(owner) {
    // Moving the object to the application's thread makes RunOnThreadOf(this, …) run AskHere and
    // Withdraw's loop there, even when the prompter is built on a worker. With no application yet,
    // it stays on the thread that created it.
    if (qApp) moveToThread(qApp->thread());
}

MbAnswer QtPrompter::Ask(const CString& text, const CString& caption, MbIcon icon, MbButtons buttons) {
    // The answer starts as the dismissed one, and that is what is returned if the lambda does not
    // assign it.
    MbAnswer answer = platform::DismissAnswer(buttons);
    RunOnThreadOf(this, [&] { answer = AskHere(text, caption, icon, buttons); });
    return answer;
}

void QtPrompter::Withdraw(const CString& text) {
    RunOnThreadOf(this, [&] {
        const QString shown = ToQString(text);
        // done() ends the box's own loop; its exec() returns once the boxes
        // opened over it have returned.
        for (QMessageBox* box : m_open)
            if (box->text() == shown && box->isVisible()) box->done(-1);
    });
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
    m_open.push_back(&box);
    const int result = box.exec();
    // Erasing by pointer rather than popping the back keeps m_open right when nested boxes close
    // out of order. The box lives on the stack, so its pointer must leave the list before it is
    // destroyed.
    m_open.erase(std::find(m_open.begin(), m_open.end(), &box));
    switch (result) {
        case QMessageBox::Ok: return MbAnswer::Ok;
        case QMessageBox::Yes: return MbAnswer::Yes;
        case QMessageBox::No: return MbAnswer::No;
        case QMessageBox::Cancel: return MbAnswer::Cancel;
        // Any other result, such as the -1 that Withdraw passes to done(), becomes the dismiss
        // answer for these buttons.
        default: return platform::DismissAnswer(buttons);
    }
}
