#include "store/ndb/block_trailer.h"

namespace store::ndb {

std::uint64_t BlockTrailer4KOffset(std::uint32_t cb) {
    const std::uint64_t end = (std::uint64_t(cb) + kBlockTrailer4KSize + 511) / 512 * 512;
    return end - kBlockTrailer4KSize;
}

std::uint16_t ParseInflatedSize(ByteView trailer) {
    return trailer.U16(kBlockTrailer4KInflatedSizeOffset);
}

const BlockTrailerLayout& BlockTrailerLayoutOf(PageFormat format) {
    static constexpr BlockTrailerLayout kUnicode{64, 16, 0, 2, 8, 4, true, 8176};
    static constexpr BlockTrailerLayout kAnsi{64, 12, 0, 2, 4, 8, false, 8180};
    static constexpr BlockTrailerLayout k4K{512, kBlockTrailer4KSize, 0, 2, 8, 4, true, 8192 - kBlockTrailer4KSize};
    switch (format) {
        case PageFormat::Ansi512: return kAnsi;
        case PageFormat::Unicode4K: return k4K;
        case PageFormat::Unicode512: break;
    }
    return kUnicode;
}

std::uint16_t BlockSignature(std::uint64_t ib, std::uint64_t bid) {
    ib ^= bid;
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(ib >> 16) ^ static_cast<std::uint16_t>(ib));
}

}  // namespace store::ndb
