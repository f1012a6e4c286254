#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

// The block index: reduced block id to the 1-based number of its entry in the
// spill file. A store numbers its blocks upward from small ids, so the ids of
// one store lie close together: they index an array of entry numbers
// directly, and a lookup is one array read, with no allocation per entry.
// Keys that would spread the array thin (a damaged or hostile store), odd
// keys, keys beyond 32 bits and values that do not fit the array go to an
// ordered map instead, so the array never grows much beyond what the entries
// need. Iteration visits every key once, in ascending order, as the ordered
// map that this replaces did.
class BlockIndex {
public:
    using value_type = std::pair<std::uint64_t, std::uint64_t>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = BlockIndex::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const value_type& operator*() const { return m_current; }
        const value_type* operator->() const { return &m_current; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return m_slot == other.m_slot && m_other == other.m_other;
        }

    private:
        friend class BlockIndex;
        const_iterator(const BlockIndex& index, std::size_t slot, std::map<std::uint64_t, std::uint64_t>::const_iterator other);
        // Moves to the smaller of the next array key and the next map key.
        void Settle();

        const BlockIndex* m_index;
        std::size_t m_slot;  // next array slot to consider
        std::map<std::uint64_t, std::uint64_t>::const_iterator m_other;
        bool m_fromSlot = false;
        value_type m_current;
    };
    using iterator = const_iterator;

    // Adds key -> value unless the key is present; true when added.
    bool Insert(std::uint64_t key, std::uint64_t value);
    // The value of key, 0 when absent (no entry is numbered 0).
    std::uint64_t Get(std::uint64_t key) const;

    // The ordered map's interface, for callers that walk or copy the index.
    std::pair<const_iterator, bool> emplace(std::uint64_t key, std::uint64_t value);
    std::pair<const_iterator, bool> try_emplace(std::uint64_t key, std::uint64_t value) { return emplace(key, value); }
    const_iterator find(std::uint64_t key) const;
    bool contains(std::uint64_t key) const;
    const_iterator begin() const { return const_iterator(*this, 0, m_other.begin()); }
    const_iterator end() const { return const_iterator(*this, m_slots.size(), m_other.end()); }
    std::size_t size() const { return m_inSlots + m_other.size(); }
    bool empty() const { return size() == 0; }
    void clear();

private:
    // The array slot of a key, or none.
    bool SlotOf(std::uint64_t key, std::size_t& slot) const;

    std::vector<std::uint32_t> m_slots;  // value of key 2 * i, 0 for none
    std::size_t m_inSlots = 0;
    std::map<std::uint64_t, std::uint64_t> m_other;
};
