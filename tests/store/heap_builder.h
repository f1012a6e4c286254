/*
 * Builds heap-on-node byte buffers for tests. Little-endian writers fill a HeapBlock, which
 * records where each allocation starts and returns its heap id. Finish then writes the header and
 * page map around the allocations. PropertyContext and TableContext add every allocation before
 * calling Finish, and the ids follow the order of the Add calls.
 */
#pragma once
// Small heap-on-node buffers built by hand, for the context parsers' tests.
#include <cstdint>
#include <string>
#include <vector>

namespace ltptest {

using Bytes = std::vector<std::uint8_t>;

// Writes the value little-endian and pads the buffer with zeros when at lies past its end; only
// the low 16 bits of v are kept.
inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
inline void Append16(Bytes& b, std::uint32_t v) { Put16(b, b.size(), v); }
inline void Append32(Bytes& b, std::uint32_t v) { Put32(b, b.size(), v); }
inline void Append64(Bytes& b, std::uint64_t v) {
    Append32(b, static_cast<std::uint32_t>(v));
    Append32(b, static_cast<std::uint32_t>(v >> 32));
}
inline Bytes Utf16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) Append16(b, c);
    return b;
}

// One heap block: the header, the allocations in order, then the page map.
class HeapBlock {
public:
    // Finish fills in the 12 header bytes; bytes 8 to 11 stay zero, so the first allocation starts
    // at offset 12.
    HeapBlock() : m_bytes(12, 0) {}
    // The heap id of the new allocation.
    std::uint32_t Add(const Bytes& data) {
        m_starts.push_back(m_bytes.size());
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        // Ids count allocations from one, shifted left by 5: on a fresh block the first Add
        // returns 0x20 and the second 0x40.
        return static_cast<std::uint32_t>(m_starts.size()) << 5;
    }
    Bytes Finish(std::uint16_t signature, std::uint32_t hidUserRoot) const {
        Bytes b = m_bytes;
        Put16(b, 0, static_cast<std::uint32_t>(b.size()));
        Put16(b, 2, signature);
        Put32(b, 4, hidUserRoot);
        // The page map holds the count, a zero, each start offset and then the end offset, which
        // is also written at offset 0. For one 8-byte allocation it reads 1, 0, 12, 20, and offset
        // 0 holds 20; every offset is cut to 16 bits.
        Append16(b, static_cast<std::uint32_t>(m_starts.size()));
        Append16(b, 0);
        for (std::size_t s : m_starts) Append16(b, static_cast<std::uint32_t>(s));
        Append16(b, static_cast<std::uint32_t>(m_bytes.size()));
        return b;
    }

private:
    Bytes m_bytes;
    std::vector<std::size_t> m_starts;
};

struct PcRecord {
    std::uint16_t id;
    std::uint16_t type;
    std::uint32_t value;  // inline value or HNID
};

// A property context of these records; `heap` may already hold allocations.
inline Bytes PropertyContext(HeapBlock& heap, const std::vector<PcRecord>& records) {
    Bytes recs;
    for (const auto& r : records) {
        Append16(recs, r.id);
        Append16(recs, r.type);
        Append32(recs, r.value);
    }
    const std::uint32_t hidRecords = heap.Add(recs);
    Bytes bth{0xB5, 2, 6, 0};
    Append32(bth, hidRecords);
    const std::uint32_t hidBth = heap.Add(bth);
    return heap.Finish(0xBCEC, hidBth);
}

struct TcColumn {
    std::uint16_t id;
    std::uint16_t type;
    std::uint16_t ibData;
    std::uint8_t cbData;
};

struct TcLayout {
    std::vector<TcColumn> columns;
    std::uint16_t rowSize = 0;
    std::size_t rows = 0;
    std::uint8_t cbEnt = 4;              // 4 Unicode, 2 ANSI
    std::uint16_t rowIndexHeader = 0x04B5;
    bool emptyRowIndex = false;          // hidRoot 0
};

// A table context whose row matrix is `matrix`, in the heap unless
// `hnidRows` is given (a subnode id).
inline Bytes TableContext(HeapBlock& heap, const TcLayout& t, const Bytes& matrix, std::uint32_t hnidRows = 0) {
    // On a fresh heap these records get 0x20, the row index 0x40, an in-heap matrix 0x60, and the
    // info 0x80, which Finish names as root.
    const std::uint32_t hidRecords = heap.Add(Bytes(t.rows * (4u + t.cbEnt), 0));
    Bytes rowIndex;
    Append16(rowIndex, t.rowIndexHeader);
    rowIndex.push_back(t.cbEnt);
    rowIndex.push_back(0);
    Append32(rowIndex, t.emptyRowIndex ? 0 : hidRecords);
    const std::uint32_t hidRowIndex = heap.Add(rowIndex);
    // A nonzero hnidRows is written as given and the matrix bytes are never added.
    if (hnidRows == 0) hnidRows = heap.Add(matrix);
    Bytes info{0x7C, static_cast<std::uint8_t>(t.columns.size())};
    for (int k = 0; k < 3; ++k) Append16(info, 0);
    Append16(info, t.rowSize);
    Append32(info, hidRowIndex);
    Append32(info, hnidRows);
    Append32(info, 0);
    for (const auto& c : t.columns) {
        Append32(info, (std::uint32_t{c.id} << 16) | c.type);
        Append16(info, c.ibData);
        info.push_back(c.cbData);
        info.push_back(0);
    }
    const std::uint32_t hidInfo = heap.Add(info);
    return heap.Finish(0x7CEC, hidInfo);
}

}  // namespace ltptest
