#include "store/block_index.h"

#include <algorithm>

namespace {

// The array may hold this many slots per key stored in it (plus kMinSlots)
// before a key that would grow it further goes to the map: the array's
// memory stays within a small multiple of what its entries need.
constexpr std::size_t kSlotsPerEntry = 8;
constexpr std::size_t kMinSlots = 1 << 16;
// Reduced ids have 32 bits; bit 0 is always clear.
constexpr std::uint64_t kMaxArrayKey = 0xFFFFFFFEull;

}  // namespace

bool BlockIndex::SlotOf(std::uint64_t key, std::size_t& slot) const {
    if (key > kMaxArrayKey || (key & 1) != 0) return false;
    slot = static_cast<std::size_t>(key >> 1);
    return true;
}

std::uint64_t BlockIndex::Get(std::uint64_t key) const {
    std::size_t slot;
    if (SlotOf(key, slot) && slot < m_slots.size() && m_slots[slot] != 0) return m_slots[slot];
    if (m_other.empty()) return 0;
    const auto it = m_other.find(key);
    return it == m_other.end() ? 0 : it->second;
}

bool BlockIndex::contains(std::uint64_t key) const {
    std::size_t slot;
    if (SlotOf(key, slot) && slot < m_slots.size() && m_slots[slot] != 0) return true;
    return m_other.count(key) != 0;
}

bool BlockIndex::Insert(std::uint64_t key, std::uint64_t value) {
    if (contains(key)) return false;
    std::size_t slot;
    if (value != 0 && value <= UINT32_MAX && SlotOf(key, slot)) {
        // Grown to the key, not beyond: the vector's own capacity doubling
        // keeps growth cheap, and pages past the last key stay untouched.
        if (slot >= m_slots.size() && slot < kSlotsPerEntry * (m_inSlots + 1) + kMinSlots) m_slots.resize(slot + 1);
        if (slot < m_slots.size()) {
            m_slots[slot] = static_cast<std::uint32_t>(value);
            ++m_inSlots;
            return true;
        }
    }
    m_other.emplace(key, value);
    return true;
}

std::pair<BlockIndex::const_iterator, bool> BlockIndex::emplace(std::uint64_t key, std::uint64_t value) {
    const bool added = Insert(key, value);
    return {find(key), added};
}

BlockIndex::const_iterator BlockIndex::find(std::uint64_t key) const {
    std::size_t slot;
    if (SlotOf(key, slot) && slot < m_slots.size() && m_slots[slot] != 0) {
        const_iterator it(*this, slot, m_other.lower_bound(key));
        return it;
    }
    const auto other = m_other.find(key);
    if (other == m_other.end()) return end();
    // The array slots below the key come first in the walk: start past them.
    std::size_t next = m_slots.size();
    if (key <= kMaxArrayKey) next = std::min<std::size_t>(next, static_cast<std::size_t>((key >> 1) + 1));
    return const_iterator(*this, next, other);
}

void BlockIndex::clear() {
    m_slots = {};
    m_inSlots = 0;
    m_other.clear();
}

BlockIndex::const_iterator::const_iterator(const BlockIndex& index, std::size_t slot,
                                           std::map<std::uint64_t, std::uint64_t>::const_iterator other)
    : m_index(&index), m_slot(slot), m_other(other) {
    Settle();
}

void BlockIndex::const_iterator::Settle() {
    const auto& slots = m_index->m_slots;
    while (m_slot < slots.size() && slots[m_slot] == 0) ++m_slot;
    const bool slotLeft = m_slot < slots.size();
    const bool otherLeft = m_other != m_index->m_other.end();
    if (slotLeft && (!otherLeft || 2 * static_cast<std::uint64_t>(m_slot) < m_other->first)) {
        m_fromSlot = true;
        m_current = {2 * static_cast<std::uint64_t>(m_slot), slots[m_slot]};
    } else if (otherLeft) {
        m_fromSlot = false;
        m_current = *m_other;
    }
}

BlockIndex::const_iterator& BlockIndex::const_iterator::operator++() {
    if (m_fromSlot)
        ++m_slot;
    else
        ++m_other;
    Settle();
    return *this;
}
