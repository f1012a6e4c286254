#pragma once
#include <cstdint>
#include <optional>

#include "store/ndb/byte_view.h"

namespace store::ltp {

using store::ndb::ByteView;

// A heap id ([MS-PST] HID): type in bits 0-4 (0 for a heap allocation), the
// 1-based allocation number in bits 5-15, the heap block in bits 16-31.
struct HeapId {
    std::uint32_t value = 0;

    constexpr std::uint32_t Type() const { return value & 0x1F; }
    constexpr std::uint32_t Index() const { return (value >> 5) & 0x7FF; }
    constexpr std::uint32_t BlockIndex() const { return value >> 16; }
};

// A heap-or-node id ([MS-PST] HNID): a subnode id when its low four bits are
// all set (values too large for the heap), 0 for none, else a heap id.
struct Hnid {
    std::uint32_t value = 0;

    constexpr bool IsNone() const { return value == 0; }
    constexpr bool IsSubnode() const { return (value & 0xF) == 0xF; }
    constexpr HeapId Hid() const { return HeapId{value}; }
};

inline constexpr std::uint16_t kSignaturePropertyContext = 0xBCEC;
inline constexpr std::uint16_t kSignatureTableContext = 0x7CEC;

// The first eight bytes of a heap's first block ([MS-PST] HNHDR); bSig and
// bClientSig read together.
struct HeapHeader {
    std::uint16_t ibHnpm = 0;
    std::uint16_t signature = 0;
    std::uint32_t hidUserRoot = 0;
    bool complete = false;  // all eight bytes were there
};
HeapHeader ParseHeapHeader(ByteView block);

// One allocation, [start, end) in the block that holds it.
struct HeapRange {
    std::int16_t start = 0;
    std::int16_t end = 0;
    std::size_t Size() const { return end > start ? static_cast<std::size_t>(end - start) : 0; }
};

// The allocation of a heap id in one heap block whose page map is at ibHnpm.
// Nothing when the id is no heap id of this block, its page-map entries do
// not lie in the block, or either offset is negative. The range itself is
// not checked against the block: callers decide what an allocation that
// overhangs the block means.
std::optional<HeapRange> ResolveHid(ByteView block, std::uint32_t ibHnpm, std::uint32_t hid);

// Where a heap id keeps its block number: bit 16 in the 512-byte layouts; the
// 4 KiB layout widens the allocation index to 14 bits, so its block number
// starts at bit 19.
inline constexpr unsigned kHeapBlockShift = 16;
inline constexpr unsigned kHeapBlockShift4K = 19;

// The same for a block of a heap spread over a data tree: the block index of
// the id is the caller's; only the allocation index below `blockShift` is
// looked up here, and a range whose end lies before its start does not
// resolve.
std::optional<HeapRange> LookupHeapAllocation(ByteView page, std::uint32_t ibHnpm, std::uint32_t hid,
                                              unsigned blockShift = kHeapBlockShift);

// The bytes of an allocation when it lies wholly inside the block.
std::optional<ByteView> AllocationBytes(ByteView block, const HeapRange& range);

// [MS-PST] BTHHEADER, of which only the fields used here.
struct BthHeader {
    std::uint8_t bType = 0;
    std::uint8_t cbKey = 0;
    std::uint8_t cbEnt = 0;
    std::uint32_t hidRoot = 0;
};
BthHeader ParseBthHeader(ByteView at);

}  // namespace store::ltp
