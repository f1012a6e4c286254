#pragma once
#include <string>

#include "snapshot/snapshot_data.h"

class PstClass;

// Whether the store `reader` has open (of the class the snapshot's file type
// names) is the one the snapshot was made from. A snapshot keeps no copy of
// the store's header, so the store is read again and compared with what the
// snapshot does keep:
// - its size, which must be the snapshot's;
// - in Standard mode, its header, which must read as the scan read it (the
//   4096-page flag it gives goes into data.state);
// - its contents at places spread over the snapshot: the trailers of spill
//   data blocks (block id, size, signature and CRC), or the heaps of carved
//   items. When none of the places tried holds what the snapshot says, it is
//   another store.
// Sets the reader's base offset and crypt method from the snapshot. False,
// with the reason in *why, for another store.
bool CheckSnapshotStore(PstClass& reader, SnapshotData& data, std::string* why);

// The second look, once the reader has been restored from the snapshot
// (RestoreState, before the window lets go of anything): the data blocks of
// folders and messages, spread over the nodes, read and decoded as the
// snapshot's settings say, must be heaps ([MS-PST] HNHDR, signature 0xEC).
// A store of the same layout whose blocks are encoded otherwise, or another
// store whose blocks happen to lie at the same places, fails it. Not for
// Deep snapshots, whose carved heaps were checked already.
bool CheckRestoredStore(PstClass& reader, std::string* why);
