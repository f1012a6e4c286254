/*
 * Turns a subnode block's raw bytes into a SubnodeBlock by reading its header, then as many leaf
 * or intermediate entries as cEnt names and the bytes hold; on a fault, the text goes in fault and
 * valid stays false.
 */
#include "store/ndb/subnode_block.h"

#include <cstdio>

namespace store::ndb {

SubnodeBlock ParseSubnodeBlock(ByteView v, bool wide) {
    SubnodeBlock s;
    s.btype = v.U8(0);
    s.cLevel = v.U8(1);
    s.cEnt = static_cast<std::int16_t>(v.U16(2));
    char text[96];
    if (!v.ok()) {
        std::snprintf(text, sizeof text, "subnode block of %zu bytes is cut short", v.size());
        s.fault = text;
        return s;
    }
    if (s.btype != kBlockTypeSubnode || s.cLevel > 1) {
        std::snprintf(text, sizeof text, "subnode block type %u level %u, expected type 2 level 0 or 1",
                      s.btype, s.cLevel);
        s.fault = text;
        return s;
    }
    // Unicode entries start after four bytes of padding.
    const std::size_t width = wide ? 8 : 4;
    const std::size_t first = wide ? 8 : 4;
    // For example, wide leaf entries are 3 × 8 = 24 bytes and start at 8, so entry 2 starts at 8 +
    // 48 = 56.
    const std::size_t entrySize = (s.IsLeaf() ? 3 : 2) * width;
    // A negative cEnt runs no iterations.
    for (int i = 0; i < s.cEnt; ++i) {
        const std::size_t at = first + std::size_t(i) * entrySize;
        // Entries past the end of the bytes end the loop with no fault, so a short block still
        // comes back valid.
        if (!v.Has(at, entrySize)) break;
        if (s.IsLeaf())
            s.leaves.push_back({v.Id(at, wide), v.Id(at + width, wide), v.Id(at + 2 * width, wide)});
        else
            s.intermediates.push_back({v.Id(at, wide), v.Id(at + width, wide)});
    }
    s.valid = true;
    return s;
}

}  // namespace store::ndb
