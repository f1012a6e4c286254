// Table contexts ([MS-PST] TC): TCINFO, a row index and a row matrix.
#include <algorithm>

#include "store/ltp/table_row_ids.h"
#include "store/ltp/value_taker.h"

namespace store::ltp {

namespace {

constexpr std::uint8_t kTcType = 0x7C;
constexpr std::size_t kTcInfoColumns = 22;
constexpr std::size_t kColumnSize = 8;

struct Column {
    std::uint16_t type = 0;
    std::uint16_t propId = 0;
    std::uint16_t ibData = 0;
    std::uint8_t cbData = 0;
};

}  // namespace

PropertyRows WalkTableContext(const HeapSource& heap, const WalkOptions& opt, ValueTaker& taker) {
    const auto info = heap.Allocation(heap.Header().hidUserRoot, true);
    if (!info || info->U8(0) != kTcType) return {};
    const std::size_t declaredCols = info->U8(1);
    const std::uint16_t rowSize = info->U16(8);  // TCI_bm: the end of a row
    const std::uint32_t hnidRows = info->U32(14);

    // Only the descriptors that lie in TCINFO are read.
    std::vector<Column> columns;
    for (std::size_t c = 0; c < declaredCols; ++c) {
        const std::size_t at = kTcInfoColumns + c * kColumnSize;
        if (!info->Has(at, kColumnSize)) break;
        const std::uint32_t tag = info->U32(at);
        columns.push_back({static_cast<std::uint16_t>(tag), static_cast<std::uint16_t>(tag >> 16),
                           info->U16(at + 4), info->U8(at + 6)});
    }

    // The row index's records are only counted, through every level of the
    // index: past some 450 rows (a mail to a large list, many attachments)
    // its root holds child pages, not rows.
    const std::size_t rowCount = TableRowIds(heap, kMaxContextValues).size();
    if (rowCount == 0) return {};

    std::vector<std::uint8_t> separateMatrix;
    ByteView matrix;
    if (opt.rowMatrixInSubnode && Hnid{hnidRows}.IsSubnode()) {
        // Only the rows the index counts are read, and they are charged to the
        // walk's budget: the matrix's subnode may be as large as the store.
        separateMatrix = taker.RowMatrixBytes(hnidRows, std::uint64_t{rowCount} * rowSize, rowSize);
        matrix = ByteView(separateMatrix.data(), separateMatrix.size());
    } else {
        const auto m = heap.Allocation(hnidRows, true);
        if (m) matrix = *m;
    }

    PropertyRows rows;
    // A damaged index can count far more rows than the matrix holds.
    rows.reserve(std::min<std::size_t>(rowCount, matrix.size() / std::max<std::size_t>(rowSize, 1) + 1));
    std::uint64_t rowStart = 0;
    for (std::size_t r = 0; r < rowCount && taker.WithinBudget(); ++r, rowStart += rowSize) {
        if (opt.skipZeroRowLead) {
            for (int k = 0; k < 2 && rowStart < matrix.size() && matrix.data()[rowStart] == 0; ++k) ++rowStart;
        }
        PropertyRow row;
        row.nRows = static_cast<std::int32_t>(rowCount);
        row.ppValues.reserve(columns.size());
        for (const Column& col : columns) {
            if (!taker.Keeps(col.propId)) continue;
            const std::uint64_t cellAt = rowStart + col.ibData;
            const bool inside = cellAt <= matrix.size() && col.cbData <= matrix.size() - cellAt;
            std::uint32_t raw = 0;
            if (inside && col.cbData > 4) {
                row.ppValues.push_back(
                    taker.TakeWide(col.propId, col.type, matrix.Sub(static_cast<std::size_t>(cellAt), col.cbData)));
                continue;
            }
            if (inside) {
                for (std::size_t b = 0; b < col.cbData; ++b)
                    raw |= std::uint32_t(matrix.data()[cellAt + b]) << (8 * b);
            }
            auto v = taker.Take(col.propId, col.type, raw);
            if (v) row.ppValues.push_back(std::move(*v));
        }
        row.nValues = static_cast<std::int32_t>(row.ppValues.size());
        rows.push_back(std::move(row));
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

}  // namespace store::ltp
