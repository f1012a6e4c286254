// The elements of a multi-valued string as stored: a 32-bit count, one
// 32-bit offset per element from the value's start, then the elements.
#include "store/ndb/byte_view.h"
#include "store/pst_class.h"

using store::ndb::ByteView;

void PstClass::SplitMultiString(std::span<const std::uint8_t> value, std::vector<std::u16string>& strings) {
    const ByteView v(value);
    const std::uint32_t count = v.U32(0);
    if (!v.ok() || count > (value.size() - 4) / 4) return;
    // Elements lie in order without overlap, so together they never take more
    // than the value's bytes, whatever the offsets say.
    std::size_t floor = 4 + 4 * std::size_t{count};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t start = v.U32(4 + 4 * std::size_t{i});
        const std::size_t end = i + 1 < count ? v.U32(8 + 4 * std::size_t{i}) : value.size();
        // An element whose offsets do not lie in order inside the value is skipped.
        if (start < floor || start > end || end > value.size()) continue;
        floor = end;
        std::u16string s;
        for (std::size_t at = start; at + 2 <= end; at += 2) {
            const char16_t c = v.U16(at);
            if (c == 0) break;
            s.push_back(c);
        }
        strings.push_back(std::move(s));
    }
}
