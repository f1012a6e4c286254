#pragma once

namespace platform {

// A process past its file-size limit (RLIMIT_FSIZE) is killed by SIGXFSZ
// unless it ignores the signal; ignored, the write fails with EFBIG, which
// the output classes report as the failure of that one file. Called by every
// output class before it writes; safe to call from any thread, any number of
// times.
void IgnoreFileSizeSignal();

}  // namespace platform
