// The row ids of a contents table, read from its row index alone: what a
// folder's listing falls back on when the node index lost messages. The
// index is stored data, so its walk must end on every shape a damaged or
// hostile heap gives it.
#include "store/ltp/table_row_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "storebuilder/heap_builder.h"

namespace {

namespace sb = storebuilder;
using store::ltp::HeapPage;
using store::ltp::PagedHeap;

constexpr std::uint8_t kTcSig = 0x7C;

void Put32(sb::Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Set32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t{at[3]} << 24);
}

std::uint32_t RowId(std::uint32_t r) { return 0x200004 + 32 * r; }

// A table heap (of client signature `sig`) whose row index holds `rows`
// (row id, row number) records, laid out by the builder.
struct TableHeap {
    std::vector<HeapPage> pages;
    std::uint32_t index = 0;  // the heap id of the row index's header

    explicit TableHeap(std::uint32_t rows, std::uint8_t sig = kTcSig) {
        sb::HeapBuilder heap(sig, 8176);
        std::vector<sb::Bytes> records;
        for (std::uint32_t r = 0; r < rows; ++r) {
            sb::Bytes rec;
            Put32(rec, RowId(r));
            Put32(rec, r);
            records.push_back(rec);
        }
        index = sb::BuildBth(heap, 4, 4, records);
        sb::Bytes info = {sig, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // the table info ([MS-PST] TCINFO)
        Put32(info, index);  // hidRowIndex
        Put32(info, 0);
        Put32(info, 0);
        heap.SetUserRoot(heap.Allocate(info));
        for (const sb::Bytes& block : heap.Finish()) {
            HeapPage p;
            p.pData = block;
            p.nPageMapOffset = static_cast<std::uint32_t>(block[0] | (block[1] << 8));
            pages.push_back(std::move(p));
        }
    }
    // The bytes of allocation `hid`, to damage in place.
    std::uint8_t* At(std::uint32_t hid) {
        const auto bytes = PagedHeap(pages).Allocation(hid, false);
        return bytes ? const_cast<std::uint8_t*>(bytes->data()) : nullptr;
    }
    std::vector<std::uint32_t> Ids(std::size_t maxRows = 1u << 20) const {
        return store::ltp::TableRowIds(PagedHeap(pages), maxRows);
    }
};

}  // namespace

TEST(TableRowIds, GivesEveryRowOfAMultiLevelIndexInKeyOrderUpToTheCap) {
    const TableHeap table(1500);  // leaves under an index level, over two heap blocks
    ASSERT_GT(table.pages.size(), 1u);
    const std::vector<std::uint32_t> ids = table.Ids();
    ASSERT_EQ(ids.size(), 1500u);
    for (std::uint32_t r = 0; r < 1500; ++r) ASSERT_EQ(ids[r], RowId(r)) << r;
    EXPECT_EQ(table.Ids(10), std::vector<std::uint32_t>(ids.begin(), ids.begin() + 10));
    EXPECT_TRUE(TableHeap(0).Ids().empty());
    EXPECT_TRUE(TableHeap(5, 0xBC).Ids().empty());  // a heap whose root is no table info
}

// Damaged shapes of the index end without reading an allocation twice, and
// give no more rows than the index's bytes hold.
TEST(TableRowIds, DamagedIndexesEnd) {
    {
        TableHeap table(1500);
        std::uint8_t* header = table.At(table.index);
        ASSERT_NE(header, nullptr);
        ASSERT_EQ(header[3], 1);  // one index level as built
        header[3] = 200;          // far past any real index
        EXPECT_TRUE(table.Ids().empty());
        // More levels than built: leaf records are taken for index records
        // and row numbers for heap ids.
        for (const std::uint8_t levels : {2, 3, 8}) {
            header[3] = levels;
            EXPECT_LE(table.Ids().size(), 1500u) << int(levels);
        }
    }
    {
        // The index level's first record names the level itself: that
        // branch ends, the leaves of the others are read.
        TableHeap table(1500);
        const std::uint32_t root = Get32(table.At(table.index) + 4);
        std::uint8_t* level = table.At(root);
        ASSERT_NE(level, nullptr);
        Set32(level + 4, root);
        const std::vector<std::uint32_t> ids = table.Ids();
        EXPECT_FALSE(ids.empty());
        EXPECT_LT(ids.size(), 1500u);
    }
    {
        // A root heap id that names no allocation.
        TableHeap table(1500);
        Set32(table.At(table.index) + 4, 0xFFFFFFE0);
        EXPECT_TRUE(table.Ids().empty());
    }
}
