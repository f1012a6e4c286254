/*
 * Maps each button set to the answer a dismissed box gives, and implements the test prompter:
 * every Ask is recorded under one mutex, then answered with the oldest queued answer, or with the
 * dismiss answer once the queue is empty. Withdraw only records the text; no box is closed.
 */
#include "platform/prompter.h"

namespace platform {

MbAnswer DismissAnswer(MbButtons buttons) {
    switch (buttons) {
        case MbButtons::Ok: return MbAnswer::Ok;
        case MbButtons::YesNo: return MbAnswer::No;
        case MbButtons::OkCancel:
        case MbButtons::YesNoCancel: return MbAnswer::Cancel;
    }
    // Reached only for a value outside the four enumerators.
    return MbAnswer::Cancel;
}

MbAnswer RecordingPrompter::Ask(const CString& text, const CString& caption, MbIcon icon,
                                MbButtons buttons) {
    std::lock_guard lock(m_mutex);
    m_boxes.push_back({text, caption, icon, buttons});
    if (m_answers.empty()) return DismissAnswer(buttons);
    MbAnswer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

void RecordingPrompter::QueueAnswer(MbAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

void RecordingPrompter::Withdraw(const CString& text) {
    std::lock_guard lock(m_mutex);
    m_withdrawn.push_back(text);
}

std::vector<CString> RecordingPrompter::Withdrawn() const {
    std::lock_guard lock(m_mutex);
    return m_withdrawn;
}

std::vector<RecordingPrompter::Box> RecordingPrompter::Boxes() const {
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

}  // namespace platform
