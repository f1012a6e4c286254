#include "store/ndb/crc.h"

#include <zlib.h>

namespace store::ndb {

std::uint32_t StoreCrc(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    // zlib runs the same table but inverts the register before and after;
    // undoing both leaves the store's plain register value.
    uLong z = ~static_cast<uLong>(crc) & 0xFFFFFFFFu;
    while (size > 0) {
        const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        z = crc32(z, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(~z & 0xFFFFFFFFu);
}

}  // namespace store::ndb
