#pragma once
#include <deque>
#include <mutex>
#include <vector>

#include "platform/ustring.h"

namespace platform {

enum class MbIcon { Information, Question, Warning, Error };
enum class MbButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MbAnswer { Ok, Cancel, Yes, No };

// Message boxes. Texts are shown as plain text, never interpreted as markup.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual MbAnswer Ask(const CString& text, const CString& caption, MbIcon icon,
                         MbButtons buttons) = 0;
    // Closes a box with this text that is still open, as if dismissed: a
    // question about work that has ended meanwhile. Nothing when none is.
    virtual void Withdraw(const CString& text) { (void)text; }
};

// The answer a box gives when it is dismissed without a choice: the negative
// one of its buttons.
MbAnswer DismissAnswer(MbButtons buttons);

// A prompter for tests: records every box and answers from a script; when the
// script is empty it answers as a dismissed box would.
class RecordingPrompter : public Prompter {
public:
    struct Box {
        CString text;
        CString caption;
        MbIcon icon;
        MbButtons buttons;
    };

    MbAnswer Ask(const CString& text, const CString& caption, MbIcon icon,
                 MbButtons buttons) override;

    void Withdraw(const CString& text) override;

    void QueueAnswer(MbAnswer answer);
    std::vector<Box> Boxes() const;
    // The texts withdrawn, in order.
    std::vector<CString> Withdrawn() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    std::deque<MbAnswer> m_answers;
    std::vector<CString> m_withdrawn;
};

}  // namespace platform
