#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/ndb/byte_view.h"

namespace store::ndb {

// A block of a subnode tree: an SLBLOCK (cLevel 0) lists subnodes, an SIBLOCK
// (cLevel 1) lists further subnode blocks ([MS-PST] SLBLOCK, SIBLOCK).
struct SubnodeLeafEntry {
    std::uint64_t nid = 0;
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
};

struct SubnodeIntermediateEntry {
    std::uint64_t nid = 0;
    std::uint64_t bid = 0;
};

struct SubnodeBlock {
    std::uint8_t btype = 0;
    std::uint8_t cLevel = 0;
    std::int16_t cEnt = 0;
    std::vector<SubnodeLeafEntry> leaves;                // cLevel 0
    std::vector<SubnodeIntermediateEntry> intermediates; // cLevel 1
    bool valid = false;
    std::string fault;

    bool IsLeaf() const { return cLevel == 0; }
};

inline constexpr std::uint8_t kBlockTypeSubnode = 2;

// Parses raw bytes; only the entries that lie within the block are taken.
SubnodeBlock ParseSubnodeBlock(ByteView block, bool wideIds);

}  // namespace store::ndb
