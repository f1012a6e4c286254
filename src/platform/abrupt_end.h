#pragma once
#include <cstddef>
#include <string_view>

namespace platform {

// Files that must not outlive the process even when it ends at once (a
// second stop signal, whose default action ends it where it stands): the
// spill file of a run, a file being written under its temporary name. Their
// names are kept in a fixed table of preallocated slots, so that a signal
// handler can remove them with nothing but atomic loads and unlinkat: no
// allocation, no lock.
//
// One object keeps one file's name while it lives (or until Disarm). A name
// that does not fit a slot, or a full table, keeps nothing: the file is then
// only removed by its owner, as before.
class RemovedAtAbruptEnd {
public:
    RemovedAtAbruptEnd() = default;
    // `name` is resolved against the folder open as `dirFd` (AT_FDCWD: a
    // path), which must stay open while the name is kept.
    RemovedAtAbruptEnd(int dirFd, std::string_view name) { Arm(dirFd, name); }
    ~RemovedAtAbruptEnd() { Disarm(); }
    RemovedAtAbruptEnd(const RemovedAtAbruptEnd&) = delete;
    RemovedAtAbruptEnd& operator=(const RemovedAtAbruptEnd&) = delete;

    // Keeps `name` (in place of the one kept before).
    void Arm(int dirFd, std::string_view name);
    // Forgets it: the file is its owner's to remove, or has its final name.
    void Disarm();

    // The most names kept at once, and the longest.
    static constexpr int kSlots = 16;
    static constexpr std::size_t kMaxName = 4095;

private:
    int m_slot = -1;
};

// Removes every file whose name is kept; the names stay taken until their
// owners let go of them. Async-signal-safe: for a signal handler that ends
// the process next.
void RemoveFilesAtAbruptEnd();

}  // namespace platform
