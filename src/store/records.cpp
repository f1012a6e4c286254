#include "store/records.h"

void BlockEntry::ToBytes(std::uint8_t out[kSize]) const {
    auto put = [&](std::size_t at, std::uint64_t v, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, bid, 8);
    put(8, ib, 8);
    put(16, cb, 2);
    put(18, cRef, 2);
    put(20, padding, 4);
}

BlockEntry BlockEntry::FromBytes(store::ndb::ByteView v) {
    BlockEntry e;
    e.bid = v.U64(0);
    e.ib = v.U64(8);
    e.cb = v.U16(16);
    e.cRef = v.U16(18);
    e.padding = v.U32(20);
    return e;
}
