#pragma once
#include <cstddef>

namespace platform {

// Outcome of one positioned read. A read that stops at the end of the file is
// not an error, but it is short: callers that need N bytes must check `bytes`.
struct ReadResult {
    std::size_t bytes = 0;  // bytes actually placed in the caller's buffer
    int error = 0;          // errno of a failed read, 0 otherwise

    bool ok() const { return error == 0; }
    bool complete(std::size_t wanted) const { return error == 0 && bytes == wanted; }
};

}  // namespace platform
