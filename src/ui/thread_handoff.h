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
// The hand-over of one call: its mutex orders the call's writes before the
// caller goes on, in a way thread checkers see (Qt's own queue locks are
// invisible to them). The caller is released when the queued call has run,
// or when it is dropped because its receiver went away.
struct Handover {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};
// Held by a caller while it posts a call, and taken by the call before it
// touches anything the caller made (the call object, the event carrying it).
inline std::mutex& PostMutex() {
    static std::mutex m;
    return m;
}
struct Release {
    explicit Release(std::shared_ptr<Handover> handover) : h(std::move(handover)) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    std::shared_ptr<Handover> h;
    ~Release() {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->done = true;
        h->cv.notify_all();
    }
};
}  // namespace handoff_detail

// Runs fn on obj's thread and waits for it: at once when already there, else
// through a queued call the caller waits for.
template <class Fn>
void RunOnThreadOf(QObject* obj, Fn&& fn) {
    if (QThread::currentThread() == obj->thread()) {
        fn();
        return;
    }
    auto h = std::make_shared<handoff_detail::Handover>();
    auto release = std::make_shared<handoff_detail::Release>(h);
    auto* call = &fn;
    {
        std::lock_guard<std::mutex> posting(handoff_detail::PostMutex());
        QMetaObject::invokeMethod(
            obj,
            [h, release, call]() mutable {
                { std::lock_guard<std::mutex> posted(handoff_detail::PostMutex()); }
                (*call)();
                release.reset();
            },
            Qt::QueuedConnection);
    }
    release.reset();
    std::unique_lock<std::mutex> lock(h->mutex);
    h->cv.wait(lock, [&] { return h->done; });
}
