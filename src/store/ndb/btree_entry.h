#pragma once
#include <cstdint>

#include "store/ndb/byte_view.h"

namespace store::ndb {

// The entries of B-tree pages ([MS-PST] BTENTRY, NBTENTRY, BBTENTRY). ANSI
// entries are widened into the same records.

struct IntermediateEntry {
    std::uint64_t key = 0;
    std::uint64_t bid = 0;
    std::uint64_t ib = 0;
};

struct NodeLeafEntry {
    std::uint64_t nid = 0;
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
    std::uint32_t nidParent = 0;
};

struct BlockLeafEntry {
    std::uint64_t bid = 0;
    std::uint64_t ib = 0;
    std::uint16_t cb = 0;
    std::uint16_t cRef = 0;
    std::uint32_t padding = 0;  // Unicode: as read; ANSI: 0
};

// `entry` is the view of one entry; `wide` selects the Unicode widths.
IntermediateEntry ParseIntermediateEntry(ByteView entry, bool wide);
NodeLeafEntry ParseNodeLeafEntry(ByteView entry, bool wide);
BlockLeafEntry ParseBlockLeafEntry(ByteView entry, bool wide);

}  // namespace store::ndb
