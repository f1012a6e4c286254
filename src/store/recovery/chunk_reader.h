#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/ndb/byte_view.h"

namespace platform {
class StoreFile;
}

namespace store::recovery {

// The raw-file sweeps read the store front to back in large chunks, so a
// sweep costs one system call per few megabytes rather than one per page or
// per word. Bytes are handed out as bounded views that never reach past the
// end of the file.
class ChunkReader {
public:
    static constexpr std::size_t kDefaultChunk = 4u << 20;

    explicit ChunkReader(const platform::StoreFile& file, std::size_t chunk = kDefaultChunk);

    std::uint64_t FileSize() const { return m_fileSize; }
    // The bytes [at, at + size), clipped to the end of the file (and to the
    // chunk size). Reads a new chunk starting at `at` when the range is not
    // in the buffer; a failed read gives an empty view.
    store::ndb::ByteView At(std::uint64_t at, std::size_t size);

    // The bytes from `at` to the end of the buffered chunk, reading a new
    // chunk from `at` only when fewer than `atLeast` bytes (or what is left of
    // the file) are buffered there: a forward scan takes what the buffer holds
    // without reading it again.
    store::ndb::ByteView From(std::uint64_t at, std::size_t atLeast);

private:
    const platform::StoreFile& m_file;
    std::uint64_t m_fileSize;
    std::size_t m_chunk;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_start = 0;   // file offset of m_buffer[0]
    std::size_t m_valid = 0;     // bytes of m_buffer that hold file data
};

}  // namespace store::recovery
