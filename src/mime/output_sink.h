#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>

namespace mime {

// Where a coder writes: a caller's buffer of fixed capacity, or nowhere at all
// (a counting sink), so that one routine both writes and sizes its output and
// the size can never fall below what is written. Once something does not fit,
// nothing more is written: a cut output has no holes.
class OutputSink {
public:
    OutputSink() = default;  // counts only
    OutputSink(char* buffer, std::uint64_t capacity)
        : m_buffer(buffer), m_capacity(buffer ? capacity : 0) {}

    // All n bytes, or none of them (an encoded unit is never cut).
    bool Put(const char* data, std::size_t n) {
        if (m_full) return false;
        if (n > Room()) {
            m_full = true;
            return false;
        }
        Write(data, n);
        return true;
    }
    bool Put(char c) { return Put(&c, 1); }
    // As many of the n bytes as fit.
    void PutPartial(const char* data, std::size_t n) {
        if (m_full) return;
        if (n > Room()) {
            n = static_cast<std::size_t>(Room());
            m_full = true;
        }
        Write(data, n);
    }

    std::uint64_t Size() const { return m_size; }
    bool Full() const { return m_full; }
    std::uint64_t Room() const { return m_capacity - m_size; }

private:
    void Write(const char* data, std::size_t n) {
        if (m_buffer)
            for (std::size_t i = 0; i < n; ++i) m_buffer[m_size + i] = data[i];
        m_size += n;
    }

    char* m_buffer = nullptr;
    std::uint64_t m_capacity = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t m_size = 0;
    bool m_full = false;
};

}  // namespace mime
