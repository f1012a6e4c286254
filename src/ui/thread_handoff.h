#pragma once
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

// The hand-off of work from a worker thread to the UI thread: the window
// messages, the workers' tree, grid and progress updates and their message
// boxes all go through it.

namespace handoff_detail {
// A worker waits at the gate while a call it queued is pending. Its mutex
// orders the call's writes before the worker goes on, in a way thread
// checkers see (Qt's own queue locks are invisible to them).
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool pending = false;

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return !pending; });
    }
    void Open() {
        const std::lock_guard<std::mutex> lock(mutex);
        pending = false;
        cv.notify_all();
    }
};
// Held by a caller while it posts a call, and taken by the call before it
// touches anything the caller made (the call object, the event carrying it).
inline std::mutex& PostMutex() {
    static std::mutex m;
    return m;
}
// Opens the gate when the queued call has run, or when it is dropped because
// its receiver went away (the worker must not wait for it then).
struct Release {
    explicit Release(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release() { gate->Open(); }
    std::shared_ptr<Gate> gate;
};
// Queues fn on obj's thread without waiting for it; `gate`, set pending by
// the caller, opens once fn has run or was dropped.
template <class Fn>
void Post(QObject* obj, std::shared_ptr<Gate> gate, Fn fn) {
    auto release = std::make_shared<Release>(std::move(gate));
    const std::lock_guard<std::mutex> posting(PostMutex());
    QMetaObject::invokeMethod(
        obj,
        [release, fn = std::move(fn)]() mutable {
            { const std::lock_guard<std::mutex> posted(PostMutex()); }
            fn();
            release.reset();
        },
        Qt::QueuedConnection);
}
}  // namespace handoff_detail

// Runs fn on obj's thread and waits for it: at once when already there, else
// through a queued call the caller waits for.
template <class Fn>
void RunOnThreadOf(QObject* obj, Fn&& fn) {
    if (QThread::currentThread() == obj->thread()) {
        fn();
        return;
    }
    auto gate = std::make_shared<handoff_detail::Gate>();
    gate->pending = true;  // no other thread knows the gate yet
    auto* call = &fn;
    handoff_detail::Post(obj, gate, [call] { (*call)(); });
    gate->Wait();
}
