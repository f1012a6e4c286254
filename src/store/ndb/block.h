#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace store::ndb {

// Data blocks of the 4096-page format are deflated when their stored size
// differs from their inflated size. Returns false when the bytes are no
// complete deflate stream that fits `inflatedSize` bytes; `out` then is empty.
bool InflateBlock(const std::vector<std::uint8_t>& stored, std::size_t inflatedSize,
                  std::vector<std::uint8_t>& out);

}  // namespace store::ndb
