/*
 * Names the program's own message codes and implements ThreadBoundTarget, which handles each
 * message on its owner thread, the one that constructed it. Send from the owner handles the
 * message at once; from another thread it queues a Pending and blocks until PumpMessages has
 * handled it, or until Shutdown, which makes it return 0.
 */
#include "platform/window_message.h"

namespace platform {

const char* MessageName(UINT msg) {
    switch (msg) {
        case WM_FOLDER_CLICK: return "WM_FOLDER_CLICK";
        case WM_FOLDER_RCLICK: return "WM_FOLDER_RCLICK";
        case WM_PROGRESS_RANGE: return "WM_PROGRESS_RANGE";
        case WM_PROGRESS_POS: return "WM_PROGRESS_POS";
        case WM_ITEM_CLICK: return "WM_ITEM_CLICK";
        case WM_ITEM_RCLICK: return "WM_ITEM_RCLICK";
        case WM_SEARCH_ITEM_RCLICK: return "WM_SEARCH_ITEM_RCLICK";
        case WM_SELECT_OUTPUT_TAB: return "WM_SELECT_OUTPUT_TAB";
        case WM_SET_CAPTION: return "WM_SET_CAPTION";
        case WM_SHOW_PAGE: return "WM_SHOW_PAGE";
        case WM_APPEND_LOG: return "WM_APPEND_LOG";
        // Codes not listed give nullptr, not a string.
        default: return nullptr;
    }
}

LRESULT SendMessage(MessageTarget* target, UINT msg, WPARAM wParam, LPARAM lParam) {
    return target ? target->Send(msg, wParam, lParam) : 0;
}

struct ThreadBoundTarget::Pending {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    std::condition_variable finished;
};

ThreadBoundTarget::ThreadBoundTarget() : m_owner(std::this_thread::get_id()) {}

ThreadBoundTarget::~ThreadBoundTarget() { Shutdown(); }

LRESULT ThreadBoundTarget::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (IsOwnerThread()) return HandleMessage(msg, wParam, lParam);

    // Shared so the Pending stays alive while its sender waits, even after PumpMessages or
    // Shutdown has taken it off the queue.
    auto pending = std::make_shared<Pending>();
    pending->msg = msg;
    pending->wParam = wParam;
    pending->lParam = lParam;
    std::unique_lock lock(m_mutex);
    if (m_shutdown) return 0;
    m_queue.push_back(pending);
    m_queued.notify_all();
    // The wait releases m_mutex, which also guards done and result; the predicate absorbs spurious
    // wakeups.
    pending->finished.wait(lock, [&] { return pending->done || m_shutdown; });
    return pending->done ? pending->result : 0;
}

std::size_t ThreadBoundTarget::PumpMessages(std::chrono::milliseconds timeout) {
    std::size_t ran = 0;
    std::unique_lock lock(m_mutex);
    // A zero timeout never waits; it only runs what is already queued.
    if (m_queue.empty() && timeout.count() > 0)
        m_queued.wait_for(lock, timeout, [&] { return !m_queue.empty() || m_shutdown; });
    while (!m_queue.empty() && !m_shutdown) {
        auto pending = m_queue.front();
        m_queue.pop_front();
        // Unlocked while the handler runs so other threads can queue meanwhile; messages they
        // queue are run in this same call.
        lock.unlock();
        LRESULT result = HandleMessage(pending->msg, pending->wParam, pending->lParam);
        lock.lock();
        pending->result = result;
        pending->done = true;
        pending->finished.notify_all();
        ++ran;
    }
    return ran;
}

std::size_t ThreadBoundTarget::QueuedCount() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void ThreadBoundTarget::Shutdown() {
    std::lock_guard lock(m_mutex);
    m_shutdown = true;
    // Each waiting sender wakes, sees m_shutdown and returns 0.
    for (auto& p : m_queue) p->finished.notify_all();
    m_queue.clear();
    m_queued.notify_all();
}

}  // namespace platform
