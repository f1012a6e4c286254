/*
 * Serves views of a store file from one reusable buffer, refilled by a single ReadAt from the
 * requested offset whenever a range is not already buffered. At clips each request to the file's
 * end and the chunk size; From calls At, then widens its view to the rest of the buffered chunk.
 */
#include "store/recovery/chunk_reader.h"

#include <algorithm>

#include "platform/store_file.h"

namespace store::recovery {

ChunkReader::ChunkReader(const platform::StoreFile& file, std::size_t chunk)
    : m_file(file), m_fileSize(file.Length()), m_chunk(std::max<std::size_t>(chunk, 4096)) {}

store::ndb::ByteView ChunkReader::At(std::uint64_t at, std::size_t size) {
    if (at >= m_fileSize) return {};
    size = static_cast<std::size_t>(std::min<std::uint64_t>({size, m_fileSize - at, m_chunk}));
    // Refills when the range starts before the buffer, past its valid bytes, or would overrun
    // them; subtracting first keeps the sums from overflowing.
    if (at < m_start || at - m_start > m_valid || size > m_valid - (at - m_start)) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_chunk, m_fileSize - at));
        if (m_buffer.size() < want) m_buffer.resize(want);
        const auto got = m_file.ReadAt(at, m_buffer.data(), want);
        m_start = at;
        // After a failed read m_valid is 0, so the view is empty and the next call reads again.
        m_valid = got.ok() ? got.bytes : 0;
        if (size > m_valid) size = m_valid;
    }
    return store::ndb::ByteView(m_buffer.data() + (at - m_start), size);
}

store::ndb::ByteView ChunkReader::From(std::uint64_t at, std::size_t atLeast) {
    if (at >= m_fileSize) return {};
    const std::size_t need = static_cast<std::size_t>(std::min<std::uint64_t>({atLeast, m_fileSize - at, m_chunk}));
    const store::ndb::ByteView first = At(at, need);
    if (first.size() < need) return first;
    // With a chunk read at 1000, From(1500, 64 KiB) returns m_valid - 500 bytes.
    return store::ndb::ByteView(first.data(), m_valid - static_cast<std::size_t>(at - m_start));
}

}  // namespace store::recovery
