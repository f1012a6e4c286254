/*
 * Reads the header of a heap block and of a BTH, and finds the bytes of a heap allocation through
 * its block's page map. ResolveHid and LookupHeapAllocation both get a pair of neighbouring
 * page-map offsets from ReadPageMapPair, but check them differently. AllocationBytes then turns a
 * range into bytes only when the range lies wholly in the block.
 */
#include "store/ltp/heap.h"

namespace store::ltp {

HeapHeader ParseHeapHeader(ByteView block) {
    HeapHeader h;
    h.ibHnpm = block.U16(0);
    h.signature = block.U16(2);
    h.hidUserRoot = block.U32(4);
    h.complete = block.ok();
    return h;
}

namespace {

// The page map's rgibAlloc[index - 1] and rgibAlloc[index], as signed values.
std::optional<HeapRange> ReadPageMapPair(ByteView block, std::uint64_t ibHnpm, std::uint32_t index) {
    if (index == 0) return std::nullopt;
    // For index 1 this reads at ibHnpm + 4 and ibHnpm + 6, the two offsets that bound allocation
    // 1.
    const std::uint64_t at = ibHnpm + 2 + 2ull * index;
    if (at > block.size() || !block.Has(static_cast<std::size_t>(at), 4)) return std::nullopt;
    HeapRange r;
    r.start = static_cast<std::int16_t>(block.U16(static_cast<std::size_t>(at)));
    r.end = static_cast<std::int16_t>(block.U16(static_cast<std::size_t>(at) + 2));
    return r;
}

}  // namespace

std::optional<HeapRange> ResolveHid(ByteView block, std::uint32_t ibHnpm, std::uint32_t hid) {
    const HeapId id{hid};
    if (hid == 0 || id.Type() != 0 || id.BlockIndex() != 0) return std::nullopt;
    auto r = ReadPageMapPair(block, ibHnpm, id.Index());
    if (!r || r->start < 0 || r->end < 0) return std::nullopt;
    return r;
}

std::optional<HeapRange> LookupHeapAllocation(ByteView page, std::uint32_t ibHnpm, std::uint32_t hid,
                                              unsigned blockShift) {
    if (ibHnpm == 0 || (hid & 0xF) != 0) return std::nullopt;
    // With blockShift 16 the mask keeps bits 5-15, as HeapId::Index does; with 19 it keeps 14
    // bits.
    const std::uint32_t index = (hid >> 5) & ((1u << (blockShift - 5)) - 1);
    auto r = ReadPageMapPair(page, ibHnpm, index);
    // Unlike ResolveHid, an end before its start fails here; a start of zero or more that is not
    // past the end also rules out a negative end.
    if (!r || r->start < 0 || r->start > r->end) return std::nullopt;
    return r;
}

std::optional<ByteView> AllocationBytes(ByteView block, const HeapRange& range) {
    if (range.start < 0) return std::nullopt;
    const auto start = static_cast<std::size_t>(range.start);
    if (!block.Has(start, range.Size())) return std::nullopt;
    return block.Sub(start, range.Size());
}

BthHeader ParseBthHeader(ByteView at) {
    BthHeader h;
    h.bType = at.U8(0);
    h.cbKey = at.U8(1);
    h.cbEnt = at.U8(2);
    h.hidRoot = at.U32(4);
    return h;
}

}  // namespace store::ltp
