#pragma once
#include <span>
#include <string>
#include <vector>

#include "snapshot/snapshot_data.h"

class PstClass;

// After the scan results, a snapshot keeps a mark and the regions that
// identify its store; a snapshot without them ends after the results. Under
// the first mark (snapshots saved before the store path and the checksum were
// kept) only the regions follow; under the second, which only a snapshot with
// a checksum has, the regions and then the store path as the file system
// names it (u32 length, the bytes, no NUL).
inline constexpr char kStoreIdentityMark[8] = {'S', 'T', 'O', 'R', 'E', 'I', 'D', '1'};
inline constexpr char kStoreIdentityPathMark[8] = {'S', 'T', 'O', 'R', 'E', 'I', 'D', '2'};
// The most regions a snapshot keeps, and the longest one.
inline constexpr std::uint32_t kMaxIdentityRegions = 64;
inline constexpr std::uint32_t kMaxIdentityRegionLength = 1u << 20;

// The regions that identify the store `reader` has open, as they are now:
// its header (at the base offset when that lies in the file) and up to 16 of
// `blocks` (data blocks; their footprints with trailers) or of `carved`,
// spread evenly. Regions that do not lie in the file are left out.
std::vector<StoreRegion> StoreIdentity(const PstClass& reader, std::span<const BlockEntry> blocks,
                                       std::span<const CarvedItemRef> carved);

// What the store in place is to a snapshot.
enum class SnapshotStoreFit {
    Same,     // the store the snapshot was made from, as it was then
    Changed,  // that store, grown, cut or written to since
    Other,    // another store
};

// Whether the store `reader` has open (of the class the snapshot's file type
// names) is the one the snapshot was made from, and as it was. A snapshot
// keeps no copy of the store's header, so the store is read again and
// compared with what the snapshot does keep:
// - its size, which must be the snapshot's;
// - in Standard mode, its header, which must read as the scan read it (the
//   4096-page flag it gives goes into data.state);
// - when the snapshot keeps them, the regions of StoreIdentity: the header's
//   and every other one must hold the bytes it held (a damaged block stays
//   damaged the same way);
// - otherwise its contents at places spread over the snapshot: the trailers
//   of spill data blocks (block id, size, signature and CRC), or the heaps of
//   carved items, of which more than half must hold what the snapshot says:
//   in a damaged store some never did.
// Which store it is rests on the blocks or items those regions or places
// name that lie in the file now: when more than half of them hold what they
// held, it is the same store, changed where anything else differs (its size,
// its header, a block); when at most half do, it is another store. With none
// in the file, the header decides. Only what the snapshot recorded is used
// (its base offset, file type and settings): nothing is detected that could
// move them. Sets the reader's base offset and crypt method from the
// snapshot. *why gets how the store differs, "; " between the reasons, for
// a changed store and for another.
SnapshotStoreFit CheckSnapshotStore(PstClass& reader, SnapshotData& data, std::string* why);

// The second look, once the reader has been restored from the snapshot
// (RestoreState, before the window lets go of anything): the data blocks of
// folders and messages, spread over the nodes, read and decoded as the
// snapshot's settings say, must be heaps ([MS-PST] HNHDR, signature 0xEC).
// A store of the same layout whose blocks are encoded otherwise, or another
// store whose blocks happen to lie at the same places, fails it. Not for
// Deep snapshots, whose carved heaps were checked already, nor for those
// that keep identity regions, whose bytes were compared already.
bool CheckRestoredStore(PstClass& reader, std::string* why);
