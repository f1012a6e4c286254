#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QMessageBox;

#include "platform/prompter.h"

// Message boxes as Qt shows them. Texts are plain text, never markup: store
// contents (folder names, subjects) end up in them. A box asked for from a
// worker thread is shown on the UI thread while the worker waits.
class QtPrompter : public QObject, public platform::Prompter {
    Q_OBJECT
public:
    explicit QtPrompter(QWidget* owner = nullptr);
    void SetOwner(QWidget* owner) { m_owner = owner; }

    platform::MbAnswer Ask(const CString& text, const CString& caption, platform::MbIcon icon,
                           platform::MbButtons buttons) override;
    // Closes the open boxes of this text (any thread), answered as dismissed.
    void Withdraw(const CString& text) override;

private:
    platform::MbAnswer AskHere(const CString& text, const CString& caption, platform::MbIcon icon,
                               platform::MbButtons buttons);
    QPointer<QWidget> m_owner;
    // The boxes open now, innermost last (UI thread only).
    std::vector<QMessageBox*> m_open;
};
