// Property contexts ([MS-PST] PC): a BTH of 8-byte records in the heap.
#include "store/ltp/value_taker.h"

namespace store::ltp {

namespace {
constexpr std::size_t kPcRecordSize = 8;
}

PropertyRows WalkPropertyContext(const HeapSource& heap, ValueTaker& taker) {
    const auto bthAt = heap.Allocation(heap.Header().hidUserRoot, true);
    if (!bthAt) return {};
    const BthHeader bth = ParseBthHeader(*bthAt);
    // The records are read as one leaf: index levels are not followed.
    const auto records = heap.Allocation(bth.hidRoot, true);
    if (!records) return {};
    const std::size_t count = records->size() / kPcRecordSize;

    PropertyRow row;
    row.nRows = 1;
    row.ppValues.reserve(count);
    for (std::size_t k = 0; k < count && taker.WithinBudget(); ++k) {
        const ByteView rec = records->Sub(k * kPcRecordSize, kPcRecordSize);
        if (!taker.Keeps(rec.U16(0))) continue;
        auto v = taker.Take(rec.U16(0), rec.U16(2), rec.U32(4));
        if (v) row.ppValues.push_back(std::move(*v));
    }
    row.nValues = static_cast<std::int32_t>(row.ppValues.size());
    PropertyRows rows;
    rows.push_back(std::move(row));
    return rows;
}

}  // namespace store::ltp
