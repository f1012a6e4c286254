#include "app/stop_signals.h"

#include <atomic>
#include <csignal>

#include "platform/abrupt_end.h"

namespace {

// Read in the handler: both are lock-free atomics, which a handler may use.
std::atomic<BusyFlag*> g_busy{nullptr};
std::atomic<int> g_signal{0};
static_assert(std::atomic<BusyFlag*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    if (g_signal.compare_exchange_strong(none, signal)) {
        if (BusyFlag* busy = g_busy.load()) busy->RequestStop();
        return;
    }
    // The second signal: the process ends now, as it would have without
    // us, but not before the files it was writing (the spill file, a file
    // under its temporary name) are gone; nobody would remove them later.
    platform::RemoveFilesAtAbruptEnd();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs: it ends the process as this returns.
    raise(signal);
}

}  // namespace

void StopOnSignals(BusyFlag* busy) {
    g_busy.store(busy);
    struct sigaction action {};
    action.sa_handler = busy ? OnStopSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StopSignal() { return g_signal.load(); }
