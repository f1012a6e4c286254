/*
 * Runs the window's one worker std::thread; Start joins any earlier thread first, so at most one
 * runs at once.
 */
#include "ui/worker_thread.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "app/busy_flag.h"

void CWorkerThread::Start(std::function<void()> fn) {
    Join();
    m_thread = std::thread(std::move(fn));
}

void CWorkerThread::Join() {
    if (m_thread.joinable()) m_thread.join();
}

// Pumps events in 20 ms slices while the operation is active, and only when a thread exists.
void CWorkerThread::WaitUntilFinished(const BusyFlag& busy) {
    if (m_thread.joinable()) {
        while (busy.IsOperationActive()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    Join();
}
