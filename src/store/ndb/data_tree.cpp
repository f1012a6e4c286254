/*
 * Parses the 8-byte header of an XBLOCK or XXBLOCK, then its child ids, and records a fault text
 * instead of children when the header is unusable.
 */
#include "store/ndb/data_tree.h"

#include <algorithm>
#include <cstdio>

namespace store::ndb {

DataTreeBlock ParseDataTreeBlock(ByteView v, bool wide) {
    DataTreeBlock t;
    t.btype = v.U8(0);
    t.cLevel = v.U8(1);
    t.cEnt = v.U16(2);
    t.lcbTotal = v.U32(4);
    char text[96];
    // ok() is false when the block has fewer than 8 bytes, which also keeps the size - 8 below
    // from wrapping.
    if (!v.ok()) {
        std::snprintf(text, sizeof text, "data tree block of %zu bytes is cut short", v.size());
        t.fault = text;
        return t;
    }
    if (t.btype != kBlockTypeDataTree || (t.cLevel != 1 && t.cLevel != 2)) {
        std::snprintf(text, sizeof text, "data tree block type %u level %u, expected type 1 level 1 or 2",
                      t.btype, t.cLevel);
        t.fault = text;
        return t;
    }
    const std::size_t width = wide ? 8 : 4;
    const std::size_t fit = (v.size() - 8) / width;
    // A 64-byte Unicode block fits (64 - 8) / 8 = 7 ids, so cEnt 10 yields only 7 children.
    const std::size_t count = std::min<std::size_t>(t.cEnt, fit);
    t.children.reserve(count);
    for (std::size_t i = 0; i < count; ++i) t.children.push_back(v.Id(8 + i * width, wide));
    t.valid = true;
    return t;
}

}  // namespace store::ndb
