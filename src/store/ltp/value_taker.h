#pragma once
// Shared by the property-context and table-context walks: turns one stored
// record (id, type, 32-bit value or HNID) into a PropertyValue.
#include <cstdint>
#include <optional>

#include "store/ltp/context_walk.h"

namespace store::ltp {

class ValueTaker {
public:
    ValueTaker(const HeapSource& heap, const WalkOptions& options) : m_heap(heap), m_opt(options) {}

    // False for a record the options leave out whatever it holds.
    bool Keeps(std::uint16_t propId) const;
    // The value of a record, or nothing when it is left out of its row.
    std::optional<PropertyValue> Take(std::uint16_t propId, std::uint16_t type, std::uint32_t valueOrHnid);
    // A table cell wider than four bytes: a copy of its bytes, or a bare value.
    PropertyValue TakeWide(std::uint16_t propId, std::uint16_t type, ByteView cell);
    // False once the walk has copied as much as one walk may.
    bool WithinBudget() const { return m_copied <= m_opt.maxValueBytes && m_values <= kMaxContextValues; }
    // A table's row matrix kept in a subnode, its rows of rowSize bytes, no
    // more than maxBytes of it, charged to the budget; empty when the budget
    // cannot hold it.
    std::vector<std::uint8_t> RowMatrixBytes(std::uint32_t nid, std::uint64_t maxBytes, std::size_t rowSize);

private:
    PropertyValue Start(std::uint16_t propId);
    bool Charge(std::uint64_t bytes);
    std::uint64_t Room() const;  // bytes the budget still holds
    // Reads a subnode value into v; false when it gave no data.
    bool FromSubnode(std::uint32_t nid, PropertyValue& v);

    const HeapSource& m_heap;
    const WalkOptions& m_opt;
    std::uint64_t m_copied = 0;
    std::uint64_t m_values = 0;
};

// The two walks; `taker` carries the options and the copy budget.
PropertyRows WalkPropertyContext(const HeapSource& heap, ValueTaker& taker);
PropertyRows WalkTableContext(const HeapSource& heap, const WalkOptions& options, ValueTaker& taker);

}  // namespace store::ltp
