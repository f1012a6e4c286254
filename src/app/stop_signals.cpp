#include "app/stop_signals.h"

#include <atomic>
#include <csignal>

namespace {

// Read in the handler: both are lock-free atomics, which a handler may use.
std::atomic<BusyFlag*> g_busy{nullptr};
std::atomic<int> g_signal{0};
static_assert(std::atomic<BusyFlag*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    if (BusyFlag* busy = g_busy.load()) busy->RequestStop();
}

}  // namespace

void StopOnSignals(BusyFlag* busy) {
    g_busy.store(busy);
    struct sigaction action {};
    action.sa_handler = busy ? OnStopSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on; the second signal gets the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StopSignal() { return g_signal.load(); }
