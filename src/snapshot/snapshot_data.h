#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "platform/ustring.h"
#include "store/reader_state.h"

// The longest path a snapshot names, in bytes (with its NUL where the field
// keeps one); longer ones are no path of a store.
inline constexpr std::uint32_t kMaxSnapshotPathBytes = 32768;

// A stretch of the store file and the CRC of its bytes when the snapshot was
// saved: how a later load tells the store it was made from from another file.
struct StoreRegion {
    std::uint64_t fileOffset = 0;
    std::uint32_t length = 0;
    std::uint32_t crc = 0;
    bool operator==(const StoreRegion&) const = default;
};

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
    // The store's header and sampled blocks (or carved heaps) as they were
    // when the snapshot was saved; empty in a snapshot saved before they were
    // kept, which is then checked by the blocks it names alone.
    std::vector<StoreRegion> identity;
    // The store path exactly as the file system names it (its bytes, UTF-8
    // on this system), kept beside the identity regions: the ANSI field of
    // the older format cannot hold every path. Empty in a snapshot of the
    // older format, whose ANSI field then names the store.
    std::string storeFilePath;
    // Whether the file ended in a checksum that matched its contents.
    bool checksummed = false;

    // The path the store is opened at: the exact one when kept.
    std::string StoreFilePath() const;
};

// The snapshot's store path and six settings copied into `into`; the
// settings a snapshot does not hold (temporary folder, look) stay.
void TakeSnapshotSettings(const RunSettings& from, RunSettings& into);
