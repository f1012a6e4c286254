#pragma once
#include <string>

#include "snapshot/snapshot_data.h"

namespace platform {
class RwFile;
}

// Reads a snapshot file whole (little-endian, packed, no magic and no
// version):
//   pathLength u32, storePath (ANSI code page, NUL-terminated), fileType,
//   encryption, adjustFactor, recoveryMode, nonEnglish, plainTextBody (i32
//   each), and, when the scan had a reader, fileSize u64 and then
//   Deep:               baseOffset i64, cryptMethod u8, carvedCount u64,
//                       carvedCount x 12-byte CarvedItemRef;
//   Standard, Advanced: spillPathLength u32, spillPath, spillLength u64,
//                       spillData (24-byte BlockEntry records), baseOffset i64,
//                       cryptMethod u8, nodeCount u64, nodeCount x 52-byte
//                       NodeRecord, mapCount u64, mapCount x (key u64, value u64)
//                       in ascending key order;
//   then, optionally, the identity section and the checksum (below).
//
// A snapshot is input like the store: every count is checked against the
// bytes that remain and against what a store of the named size can hold,
// every map value against its range, each setting through its RunSettings
// setter; the file must end where its contents end. The links between the
// nodes are left to the restore, which clamps them and links the tree again
// with its loop guard. False, with the reason in *why, when anything is wrong.
// `file` is open read-only.
//
// After the results a snapshot may keep (snapshot_store_check.h) the regions
// that identify its store, and (snapshot_checksum.h) the store path as the
// file system names it and a checksum over everything. A file whose checksum
// fails is refused before anything else is read, with *damaged set; one
// without a checksum (the older format) is read as it stands.
bool ParseSnapshot(const platform::RwFile& file, SnapshotData& out, std::string* why, bool* damaged = nullptr);
