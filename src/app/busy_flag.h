#pragma once
#include <atomic>

// The busy flag that serialises every long operation.
//
// It holds two facts that must not be confused:
// - "running" (IsProcessRunning): the cancel test that every long loop polls.
//   Stop clears it, and loops end at their next test.
// - "active" (IsOperationActive): an operation has started and its last step
//   has not yet run. Commands refuse while it is set, so nothing can start,
//   close or delete anything under a worker that is still winding down after
//   a Stop.
//
// "Set the busy flag" is BeginOperation; "clear the busy flag" is
// RequestStop when the Stop command does it, and OperationFinished when an
// operation does it at its own end. There is no setter taking 0 or 1: a 0
// that meant "stop" where "finished" was meant would leave every command
// refused for good. A command that runs on the UI thread holds a BusyScope,
// so every way out of it ends the operation.
class BusyFlag {
public:
    // Starts an operation: both facts become true. Refused (false) while an
    // operation is still active.
    bool BeginOperation();
    // Stop: asks the running operation to cancel. It stays active.
    void RequestStop() { m_bProcessRunning.store(0); }
    // The operation's last step: it is over.
    void OperationFinished();

    // The cancel test: 1 while the operation should go on.
    int IsProcessRunning() const { return m_bProcessRunning.load(); }
    // The refusal test: true from BeginOperation to OperationFinished.
    bool IsOperationActive() const { return m_bOperationActive.load(); }

private:
    std::atomic<int> m_bProcessRunning{0};
    std::atomic<bool> m_bOperationActive{false};
};

// The cancel test of a loop given a flag or none; none means "never
// cancelled" (tools, tests).
inline bool KeepsRunning(const BusyFlag* busy) { return !busy || busy->IsProcessRunning() != 0; }

// One operation run on the UI thread from start to end (snapshot load and
// save, report, log): begun when made, finished when it goes out of scope.
class BusyScope {
public:
    explicit BusyScope(BusyFlag& busy) : m_busy(busy), m_began(busy.BeginOperation()) {}
    ~BusyScope() {
        if (m_began) m_busy.OperationFinished();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // False when another operation was active: the command must not go on.
    explicit operator bool() const { return m_began; }

private:
    BusyFlag& m_busy;
    bool m_began;
};
