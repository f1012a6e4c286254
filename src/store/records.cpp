/*
 * Each record here is turned into and read back from fixed little-endian byte forms kept in the
 * snapshot or spill file. FromBytes reads at the same offsets and widths that ToBytes writes, so a
 * round trip gives an equal record.
 */
#include "store/records.h"

namespace {

// Writes the low `width` bytes of v, least significant first.
void Put(std::uint8_t* out, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Five bytes make a 40-bit value; shifting it up 24 and back down on the signed type spreads bit
// 39 upward, so 0xFFFFFFFFFF reads as -1.
std::int64_t Index40(store::ndb::ByteView v, std::size_t at) {
    const std::uint64_t low = v.U32(at) | (std::uint64_t(v.U8(at + 4)) << 32);
    return static_cast<std::int64_t>(low << 24) >> 24;  // sign from bit 39
}

}  // namespace

void NodeRecord::ToBytes(std::uint8_t out[kSize]) const {
    Put(out, nid, 8);
    Put(out + 8, bidData, 8);
    Put(out + 16, bidSub, 8);
    Put(out + 24, nidParent, 4);
    // The mask keeps 40 bits: -1 is written as five 0xFF bytes and three zero bytes, which Index40
    // turns back into -1.
    Put(out + 28, static_cast<std::uint64_t>(iFirstChild) & 0xFFFFFFFFFFull, 8);
    Put(out + 36, static_cast<std::uint64_t>(iParent) & 0xFFFFFFFFFFull, 8);
    Put(out + 44, static_cast<std::uint64_t>(iNextSibling) & 0xFFFFFFFFFFull, 8);
}

NodeRecord NodeRecord::FromBytes(store::ndb::ByteView v) {
    NodeRecord r;
    r.nid = v.U64(0);
    r.bidData = v.U64(8);
    r.bidSub = v.U64(16);
    r.nidParent = v.U32(24);
    r.iFirstChild = Index40(v, 28);
    r.iParent = Index40(v, 36);
    r.iNextSibling = Index40(v, 44);
    return r;
}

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

void CarvedItemRef::ToBytes(std::uint8_t out[kSize]) const {
    // Only the low 32 bits of length are written, so a length read back never exceeds 0xFFFFFFFF.
    Put(out, fileOffset, 8);
    Put(out + 8, length, 4);
}

CarvedItemRef CarvedItemRef::FromBytes(store::ndb::ByteView v) {
    CarvedItemRef r;
    r.fileOffset = v.U64(0);
    r.length = v.U32(8);
    return r;
}
