/*
 * Sets SIGXFSZ to be ignored, once per process and with an empty mask, so an oversized write fails
 * instead.
 */
#include "platform/file_size_signal.h"

#include <csignal>
#include <mutex>

namespace platform {

void IgnoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    });
}

}  // namespace platform
