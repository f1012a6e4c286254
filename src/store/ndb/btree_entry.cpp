/*
 * Decodes B-tree entries at fixed offsets that scale with the id width w, which is 8 bytes for
 * Unicode and 4 for ANSI.
 */
#include "store/ndb/btree_entry.h"

namespace store::ndb {

IntermediateEntry ParseIntermediateEntry(ByteView v, bool wide) {
    const std::size_t w = wide ? 8 : 4;
    return {v.Id(0, wide), v.Id(w, wide), v.Id(2 * w, wide)};
}

NodeLeafEntry ParseNodeLeafEntry(ByteView v, bool wide) {
    const std::size_t w = wide ? 8 : 4;
    return {v.Id(0, wide), v.Id(w, wide), v.Id(2 * w, wide), v.U32(3 * w)};
}

BlockLeafEntry ParseBlockLeafEntry(ByteView v, bool wide) {
    const std::size_t w = wide ? 8 : 4;
    BlockLeafEntry e;
    e.bid = v.Id(0, wide);
    e.ib = v.Id(w, wide);
    // In a block leaf, cb follows bid and ib: at offset 16 in Unicode entries and at 8 in ANSI
    // ones.
    e.cb = v.U16(2 * w);
    e.cRef = v.U16(2 * w + 2);
    e.padding = wide ? v.U32(2 * w + 4) : 0;
    return e;
}

}  // namespace store::ndb
