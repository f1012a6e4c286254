#pragma once
#include <atomic>

// The busy flag that serialises every long operation.
//
// It holds two facts that must not be confused:
// - "running" (IsProcessRunning): the cancel test that every long loop polls.
//   Stop clears it, and loops end at their next test.
// - "active" (IsOperationActive): an operation has started and its worker has
//   not yet finished. Commands refuse while it is set, so nothing can start,
//   close or delete anything under a worker that is still winding down after
//   a Stop.
class BusyFlag {
public:
    // Starts an operation: both facts become true. Refused (false) while an
    // operation is still active.
    bool BeginOperation();
    // Stop: asks the running operation to cancel. It stays active.
    void RequestStop() { m_bProcessRunning.store(0); }
    // The worker's last step: the operation is over.
    void OperationFinished();

    // The cancel test: 1 while the operation should go on.
    int IsProcessRunning() const { return m_bProcessRunning.load(); }
    // The refusal test: true from BeginOperation to OperationFinished.
    bool IsOperationActive() const { return m_bOperationActive.load(); }

    // Kept for callers that set the flag directly: 1 starts an operation as
    // BeginOperation does (refused while one is active), 0 requests a stop.
    bool SetProcessRunning(int value);

private:
    std::atomic<int> m_bProcessRunning{0};
    std::atomic<bool> m_bOperationActive{false};
};
