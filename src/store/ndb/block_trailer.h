#pragma once
#include <cstddef>
#include <cstdint>

#include "store/ndb/byte_view.h"

namespace store::ndb {

// The trailer of a block in the 4096-page format: 24 bytes at the end of the
// 512-byte unit in which the block (with its trailer) ends. Only the inflated
// size is used.
inline constexpr std::size_t kBlockTrailer4KSize = 24;
inline constexpr std::size_t kBlockTrailer4KInflatedSizeOffset = 18;

// Offset of the trailer from the block's start. When the stored bytes leave
// fewer than 24 bytes in their last unit, the trailer sits at the end of the
// next unit; both cases are "round cb + 24 up to 512, minus 24".
std::uint64_t BlockTrailer4KOffset(std::uint32_t cb);

std::uint16_t ParseInflatedSize(ByteView trailer);

}  // namespace store::ndb
