#pragma once
#include <cstdint>
#include <map>

namespace store::ndb {

// The byte ranges of the store that one walk has used. A walk takes every
// block's range once: ids that differ but point at the same bytes, or at
// bytes that overlap at any offset, would let a small file pose as a huge
// structure.
class BlockPlaces {
public:
    // False when [ib, ib + size) overlaps a range taken before (an empty
    // block counts as one byte); the range is then not taken.
    bool Take(std::uint64_t ib, std::uint64_t size);
    std::size_t size() const { return m_ranges.size(); }

private:
    std::map<std::uint64_t, std::uint64_t> m_ranges;  // start -> end
};

}  // namespace store::ndb
