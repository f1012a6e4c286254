#pragma once
#include <cstdint>
#include <string>

#include "app/run_settings.h"
#include "platform/ustring.h"
#include "store/reader_state.h"

// What a snapshot file holds once it has been read whole and checked: the
// staging object of a load. Nothing of the window or the reader changes until
// all of it has been read and the store it names has been checked.
struct SnapshotData {
    // The store path and the six settings of the scan, each taken through
    // its RunSettings setter; the other settings stay at their defaults.
    RunSettings settings;
    // False when the file ends after the settings: it was saved without a
    // reader, and holds no scan results.
    bool hasResults = false;
    // The store's size when the snapshot was made.
    std::uint64_t fileSize = 0;
    // The spill path as the file names it. Only kept for the log: the spill
    // file is always made anew in the temporary folder.
    std::string storedSpillPath;
    // The reader's results: base offset, crypt method, nodes, spill entries
    // and block map (Standard, Advanced) or carved references (Deep).
    ReaderState state;
};

// The snapshot's store path and six settings copied into `into`; the
// settings a snapshot does not hold (temporary folder, look) stay.
void TakeSnapshotSettings(const RunSettings& from, RunSettings& into);
