/*
 * Splits a multi-valued property into views over the caller's bytes, without copying. The count is
 * checked against the room left for offsets, and each element is checked against the end of the
 * element kept before it.
 */
#include "store/messaging/multi_value.h"

#include "store/ndb/byte_view.h"

std::vector<std::span<const std::uint8_t>> MultiValueElements(std::span<const std::uint8_t> value) {
    std::vector<std::span<const std::uint8_t>> out;
    const store::ndb::ByteView v(value);
    const std::uint32_t count = v.U32(0);
    // The count must fit in the offset table, so a 12-byte value allows at most 2 elements; the ||
    // keeps the size subtraction from running when v is not ok.
    if (!v.ok() || count > (value.size() - 4) / 4) return out;
    std::size_t floor = 4 + 4 * std::size_t{count};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t start = v.U32(4 + 4 * std::size_t{i});
        const std::size_t end = i + 1 < count ? v.U32(8 + 4 * std::size_t{i}) : value.size();
        // floor starts just past the offset table and then moves to each kept element's end, so a
        // later kept element can never start inside an earlier one.
        if (start < floor || start > end || end > value.size()) continue;
        floor = end;
        out.push_back(value.subspan(start, end - start));
    }
    return out;
}
