#include "store/ndb/block_places.h"

#include <algorithm>
#include <iterator>

namespace store::ndb {

bool BlockPlaces::Take(std::uint64_t ib, std::uint64_t size) {
    const std::uint64_t end = ib + std::min(std::max<std::uint64_t>(size, 1), UINT64_MAX - ib);
    auto next = m_ranges.lower_bound(ib);
    if (next != m_ranges.end() && next->first < end) return false;
    if (next != m_ranges.begin() && std::prev(next)->second > ib) return false;
    if (end == ib) return false;  // the last byte of the address space holds no block
    m_ranges.emplace_hint(next, ib, end);
    return true;
}

}  // namespace store::ndb
