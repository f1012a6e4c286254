#pragma once
#include <string>

namespace writers {

// What became of one output file.
enum class WriteStatus {
    Written,         // the whole file stands at the path
    NothingToWrite,  // the item holds nothing this format can carry; no file
    Exists,          // a file of that name is already there; it was left alone
    CannotCreate,    // the folder is missing or not writable
    WriteFailed,     // a write failed (disk full, I/O error); nothing is left behind
};

// The path is set only when the file was written in full, so a caller can
// never pick up an empty or half-written file by its path.
struct WriteResult {
    WriteStatus status = WriteStatus::NothingToWrite;
    std::string path;

    bool Written() const { return status == WriteStatus::Written; }
};

// A short English word for logs and tool output ("written", "exists", ...).
const char* WriteStatusName(WriteStatus status);

}  // namespace writers
