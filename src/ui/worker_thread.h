#pragma once
#include <functional>
#include <thread>

class BusyFlag;

// The one worker thread of the window's long operations (scan, listing,
// preview). A worker's last step runs on the UI thread and ends its
// operation; the thread itself is joined before the next one starts.
class CWorkerThread {
public:
    CWorkerThread() = default;
    ~CWorkerThread() { Join(); }
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Joins the previous worker (which has ended its operation) and starts fn.
    void Start(std::function<void()> fn);
    void Join();
    // Waits, pumping the UI thread's events so that the worker's updates can
    // run, until the operation is over; then joins. UI thread only.
    void WaitUntilFinished(const BusyFlag& busy);

private:
    std::thread m_thread;
};
