#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// The frame's window messages (user range). All are sent synchronously.
constexpr UINT WM_FOLDER_CLICK = 0x496;
constexpr UINT WM_FOLDER_RCLICK = 0x498;
constexpr UINT WM_PROGRESS_RANGE = 0x49B;
constexpr UINT WM_PROGRESS_POS = 0x49C;
constexpr UINT WM_ITEM_CLICK = 0x4A5;
constexpr UINT WM_ITEM_RCLICK = 0x4AA;
constexpr UINT WM_SEARCH_ITEM_RCLICK = 0x4AF;
constexpr UINT WM_SELECT_OUTPUT_TAB = 0x4B3;
constexpr UINT WM_SET_CAPTION = 0x4B5;
constexpr UINT WM_SHOW_PAGE = 0x4B6;
constexpr UINT WM_APPEND_LOG = 0x4B7;

// The name of a message id for logs and test failures ("WM_APPEND_LOG"), or
// nullptr for an id outside the table.
const char* MessageName(UINT msg);

// Something that receives window messages. Its handler always runs on the
// target's own thread; Send blocks the caller until the handler returned.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Runs the handler on the target's thread and returns its result.
    virtual LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

protected:
    // The handler proper; called only on the target's thread.
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// A null target swallows the message and gives 0, as a send to no window does.
LRESULT SendMessage(MessageTarget* target, UINT msg, WPARAM wParam, LPARAM lParam);

// A target bound to the thread that created it, without any GUI toolkit:
// a send from that thread calls the handler at once; a send from any other
// thread is queued and waits until the owner thread runs PumpMessages (or
// until Shutdown, after which every send returns 0 at once).
class ThreadBoundTarget : public MessageTarget {
public:
    ThreadBoundTarget();
    ~ThreadBoundTarget() override;

    LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) final;

    // Owner thread: runs the queued messages. Waits up to `timeout` for the
    // first one when none is queued. Returns how many ran.
    std::size_t PumpMessages(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    // Refuses all further sends and releases the senders that wait.
    void Shutdown();
    // How many sends from other threads wait in the queue for the owner.
    std::size_t QueuedCount() const;
    bool IsOwnerThread() const { return std::this_thread::get_id() == m_owner; }

private:
    struct Pending;
    std::thread::id m_owner;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::shared_ptr<Pending>> m_queue;
    bool m_shutdown = false;
};

}  // namespace platform
