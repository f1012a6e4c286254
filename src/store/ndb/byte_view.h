#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace store::ndb {

// A read-only window on bytes taken from the store. Every read is checked
// against the window: a field that does not lie wholly inside it reads as 0
// and clears ok(), so a parser can read all its fields and test once.
class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit ByteView(std::span<const std::uint8_t> bytes)
        : m_data(bytes.data()), m_size(bytes.size()) {}

    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_data; }
    bool ok() const { return m_ok; }

    // True when [offset, offset + count) lies inside the view (no wrap-around).
    bool Has(std::size_t offset, std::size_t count) const {
        return offset <= m_size && count <= m_size - offset;
    }

    std::uint8_t U8(std::size_t offset) const { return static_cast<std::uint8_t>(Le(offset, 1)); }
    std::uint16_t U16(std::size_t offset) const { return static_cast<std::uint16_t>(Le(offset, 2)); }
    std::uint32_t U32(std::size_t offset) const { return static_cast<std::uint32_t>(Le(offset, 4)); }
    std::uint64_t U64(std::size_t offset) const { return Le(offset, 8); }
    // An id or offset field that is 8 bytes wide in Unicode stores and 4 in ANSI ones.
    std::uint64_t Id(std::size_t offset, bool wide) const { return wide ? U64(offset) : U32(offset); }

    // The part [offset, offset + count), clipped to the view.
    ByteView Sub(std::size_t offset, std::size_t count) const {
        if (offset > m_size) return ByteView(m_data + m_size, 0);
        if (count > m_size - offset) count = m_size - offset;
        return ByteView(m_data + offset, count);
    }

private:
    std::uint64_t Le(std::size_t offset, std::size_t width) const {
        if (!Has(offset, width)) {
            m_ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t(m_data[offset + i]) << (8 * i);
        return v;
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    mutable bool m_ok = true;
};

}  // namespace store::ndb
