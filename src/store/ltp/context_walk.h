#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "store/ltp/heap.h"
#include "store/ltp/property_value.h"

namespace store::ltp {

class NamedPropMap;

// Where a context finds its heap allocations: one block, or the blocks of a
// heap spread over a data tree.
class HeapSource {
public:
    virtual ~HeapSource() = default;
    virtual const HeapHeader& Header() const = 0;
    // The bytes of the allocation of a heap id. `clip` false: nothing unless
    // the whole allocation lies in its block. `clip` true: the allocation must
    // start inside its block and is cut at the block's end (for structures
    // whose fields are read through a bounded view anyway).
    virtual std::optional<ByteView> Allocation(std::uint32_t hid, bool clip) const = 0;
};

class SingleBlockHeap : public HeapSource {
public:
    explicit SingleBlockHeap(ByteView block) : m_block(block), m_header(ParseHeapHeader(block)) {
        // A block shorter than its page-map offset holds no heap.
        if (m_header.ibHnpm > block.size()) m_header.complete = false;
    }
    const HeapHeader& Header() const override { return m_header; }
    std::optional<ByteView> Allocation(std::uint32_t hid, bool clip) const override;
    ByteView Block() const { return m_block; }

private:
    ByteView m_block;
    HeapHeader m_header;
};

// One block of a heap spread over a data tree ([MS-PST] HNPAGEHDR and
// HNBITMAPHDR also start with the page-map offset).
struct HeapPage {
    std::vector<std::uint8_t> pData;  // empty when the block could not be read
    std::uint32_t nPageMapOffset = 0;
};

class PagedHeap : public HeapSource {
public:
    explicit PagedHeap(const std::vector<HeapPage>& pages, unsigned blockShift = kHeapBlockShift);
    const HeapHeader& Header() const override { return m_header; }
    std::optional<ByteView> Allocation(std::uint32_t hid, bool clip) const override;

private:
    const std::vector<HeapPage>& m_pages;
    unsigned m_blockShift;
    HeapHeader m_header;
};

// Total bytes one walk may copy into values before it stops: the same heap
// allocation or subnode can be named by every record or cell.
inline constexpr std::uint64_t kMaxContextValueBytes = 256ull << 20;
// Values one walk may make: a table declares rows times columns, and a
// damaged one can declare millions of cells.
inline constexpr std::uint64_t kMaxContextValues = 1ull << 20;

// How a context walk takes its values. The parsers of the store reader differ
// only in these choices.
struct WalkOptions {
    const NamedPropMap* names = nullptr;
    // False: values held in subnodes are left out instead of read.
    bool readSubnodes = true;
    bool multipleStringByHnid = false;
    // A heap value stored under 0x807F keeps that id (nPropId) whatever the
    // map says; its nNamedId and pszName are still the map's.
    bool keep807FFromHeap = false;
    // A table's row matrix may sit in a subnode of its own.
    bool rowMatrixInSubnode = false;
    // Spanning tables: a row that starts with zero bytes starts up to two later.
    bool skipZeroRowLead = false;
    // Collects the subnode ids of the body (0x1000) and HTML body (0x1013).
    BodySubnodeIds* bodyIds = nullptr;
    std::uint64_t maxValueBytes = kMaxContextValueBytes;
    // Takes only the values whose id (after translation) this accepts; the
    // others are neither copied nor counted. Null takes every value.
    bool (*keepId)(std::int32_t propId) = nullptr;
    // Reads a subnode's data, no more than maxBytes of it; an empty result
    // means no data.
    std::function<std::vector<std::uint8_t>(std::uint32_t nid, std::uint64_t maxBytes)> readSubnode;
    // Reads a table's row matrix kept in a subnode, no more than maxBytes of
    // it: rows never straddle its blocks, and the bytes of a block past its
    // last whole row of rowSize bytes are padding, left out. Unset: read
    // with readSubnode, every byte.
    std::function<std::vector<std::uint8_t>(std::uint32_t nid, std::uint64_t maxBytes, std::size_t rowSize)>
        readRowMatrix;
};

// The rows of a property context (signature 0xBCEC) or table context (0x7CEC)
// in the heap; empty for anything else.
PropertyRows WalkContext(const HeapSource& heap, const WalkOptions& options);

// The id a context's stored property id stands for, and its name when the
// property is string-named. A named id that the map does not resolve (or any
// named id without a map) gives kUnresolvedPropId and no name: no record
// field takes it.
inline constexpr std::int32_t kUnresolvedPropId = -1;
std::int32_t TranslatePropId(const NamedPropMap* names, std::uint16_t storedId, const char** name);

}  // namespace store::ltp
