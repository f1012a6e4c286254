/*
 * BeginOperation claims the active fact by compare-and-swap, so of two racing callers only one
 * gets true; OperationFinished clears running before active.
 */
#include "app/busy_flag.h"

bool BusyFlag::BeginOperation() {
    bool expected = false;
    if (!m_bOperationActive.compare_exchange_strong(expected, true)) return false;
    m_bProcessRunning.store(1);
    return true;
}

void BusyFlag::OperationFinished() {
    m_bProcessRunning.store(0);
    m_bOperationActive.store(false);
}
