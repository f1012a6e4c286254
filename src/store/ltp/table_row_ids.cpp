#include "store/ltp/table_row_ids.h"

#include <unordered_set>

namespace store::ltp {

namespace {

constexpr std::uint8_t kTcType = 0x7C;
constexpr std::uint8_t kBthType = 0xB5;
constexpr std::uint8_t kRowIdSize = 4;
constexpr std::uint32_t kHidSize = 4;
// A heap allocation holds at most 64 KiB, so a few levels already index more
// rows than a folder can have; a deeper claim is damage.
constexpr int kMaxIndexLevels = 8;

struct RowIdWalk {
    const HeapSource& heap;
    std::size_t maxRows;
    std::uint8_t cbEnt;
    std::unordered_set<std::uint32_t> seen;  // allocations read, against cycles
    std::vector<std::uint32_t> ids;

    void Visit(std::uint32_t hid, int level) {
        if (ids.size() >= maxRows || level < 0 || !seen.insert(hid).second) return;
        const auto records = heap.Allocation(hid, true);
        if (!records) return;
        const std::size_t size = kRowIdSize + (level == 0 ? std::size_t{cbEnt} : kHidSize);
        for (std::size_t at = 0; records->Has(at, size) && ids.size() < maxRows; at += size) {
            if (level == 0)
                ids.push_back(records->U32(at));
            else
                Visit(records->U32(at + kRowIdSize), level - 1);
        }
    }
};

}  // namespace

std::vector<std::uint32_t> TableRowIds(const HeapSource& heap, std::size_t maxRows) {
    const auto info = heap.Allocation(heap.Header().hidUserRoot, true);
    if (!info || info->U8(0) != kTcType) return {};
    const auto rowIndex = heap.Allocation(info->U32(10), true);  // TCI hidRowIndex
    if (!rowIndex || rowIndex->U8(0) != kBthType || rowIndex->U8(1) != kRowIdSize) return {};
    const BthHeader bth = ParseBthHeader(*rowIndex);
    const int levels = rowIndex->U8(3);  // bIdxLevels
    if (bth.hidRoot == 0 || levels > kMaxIndexLevels) return {};
    RowIdWalk walk{heap, maxRows, bth.cbEnt, {}, {}};
    walk.Visit(bth.hidRoot, levels);
    return std::move(walk.ids);
}

}  // namespace store::ltp
