/*
 * Maps each write status to the short word that logs and tool output print.
 */
#include "writers/write_result.h"

namespace writers {

const char* WriteStatusName(WriteStatus status) {
    switch (status) {
        case WriteStatus::Written: return "written";
        case WriteStatus::NothingToWrite: return "nothing to write";
        case WriteStatus::Exists: return "exists";
        case WriteStatus::CannotCreate: return "cannot create";
        case WriteStatus::WriteFailed: return "write failed";
    }
    // Reached only by a value outside the five named statuses.
    return "unknown";
}

}  // namespace writers
