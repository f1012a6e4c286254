#include "store/ndb/block_trailer.h"

namespace store::ndb {

std::uint64_t BlockTrailer4KOffset(std::uint32_t cb) {
    const std::uint64_t end = (std::uint64_t(cb) + kBlockTrailer4KSize + 511) / 512 * 512;
    return end - kBlockTrailer4KSize;
}

std::uint16_t ParseInflatedSize(ByteView trailer) {
    return trailer.U16(kBlockTrailer4KInflatedSizeOffset);
}

}  // namespace store::ndb
