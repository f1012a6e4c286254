#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/ndb/byte_view.h"

namespace store::ndb {

// An XBLOCK (cLevel 1: children are data blocks) or XXBLOCK (cLevel 2:
// children are XBLOCKs) of a data tree ([MS-PST] XBLOCK, XXBLOCK).
struct DataTreeBlock {
    std::uint8_t btype = 0;
    std::uint8_t cLevel = 0;
    std::uint16_t cEnt = 0;
    std::uint32_t lcbTotal = 0;
    std::vector<std::uint64_t> children;  // only the ids that fit the block
    bool valid = false;
    std::string fault;                    // why it is not valid
};

inline constexpr std::uint8_t kBlockTypeDataTree = 1;

// Parses the block's raw (never encoded) bytes.
DataTreeBlock ParseDataTreeBlock(ByteView block, bool wideIds);

}  // namespace store::ndb
