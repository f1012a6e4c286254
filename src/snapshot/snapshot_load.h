#pragma once
#include <memory>
#include <optional>
#include <string>

#include "snapshot/snapshot_data.h"

class PstClass;
class ReaderHost;
class ScanReport;

// Loading a snapshot without a window, in two halves, so that nothing the
// window shows is replaced before everything that can be checked has been.

// Read, checked, and a reader of its store open, checked against it and
// restored from it; only its spill file is not made yet.
struct PreparedSnapshot {
    SnapshotData data;  // its reader state has gone to the reader
    std::unique_ptr<PstClass> reader;
};

// The user's message for a load that failed past the file's opening.
extern const char16_t kLoadSnapshotFailed[];  // "Load recovery snapshot process failed."
// Follows the snapshot's path in the message for a snapshot whose checksum
// fails (damaged after it was saved).
extern const char16_t kSnapshotDamaged[];

// The first half: opens the snapshot read-only, reads it whole, makes a
// reader of its file type and opens its store (under the current reader's
// lock when that reader holds the same store), and checks that the store is
// the one the snapshot was made from, restores the reader from the snapshot
// and checks that it reads the store as the scan did. Each step is logged; a
// failure is logged and shown through `report`, and nothing is returned.
// `current` is the reader the window works with now, or null; it is not
// changed. The store is the one the snapshot names, or `storePath` when that
// is not empty (the store picked by the user, checked the same way), which
// then becomes the settings' store path.
std::optional<PreparedSnapshot> PrepareSnapshotLoad(const std::string& snapshotPath, const PstClass* current,
                                                    ScanReport& report, const std::string& storePath = {});

// The second half, once the window has let go of its results: the host
// takes the prepared reader with `settings` (the window's, with the
// snapshot's store path and six settings taken in), its spill file is made
// at `spillPath` (empty for Deep) and the named-property map is read again
// (Standard, Advanced). False, logged and shown, when the spill file cannot
// be written; the host then holds no reader.
bool CommitSnapshotLoad(ReaderHost& host, PreparedSnapshot prepared, const RunSettings& settings,
                        const std::string& spillPath, ScanReport& report);
