/*
 * Locates and checks block trailers for the three page formats. BlockTrailerLayoutOf gives each
 * format's unit, trailer size and field offsets. CheckBlock takes the trailer from the end of the
 * block's footprint and tests in order the size limit, the length, the id, the stored size, the
 * signature and the CRC, stopping at the first that fails. FitOfBlock keeps only its verdict and
 * BlockTrailerFault only its text.
 */
#include "store/ndb/block_trailer.h"

#include "store/ndb/crc.h"
#include "store/ndb/hex_text.h"

namespace store::ndb {

std::uint64_t BlockTrailer4KOffset(std::uint32_t cb) {
    // For cb 100: (100 + 24 + 511) / 512 * 512 = 512, so the trailer is at 488. For cb 500: (524 +
    // 511) / 512 * 512 = 1024, so the trailer is at 1000, inside the second unit.
    const std::uint64_t end = (std::uint64_t(cb) + kBlockTrailer4KSize + 511) / 512 * 512;
    return end - kBlockTrailer4KSize;
}

std::uint16_t ParseInflatedSize(ByteView trailer) {
    return trailer.U16(kBlockTrailer4KInflatedSizeOffset);
}

const BlockTrailerLayout& BlockTrailerLayoutOf(PageFormat format) {
    // Values follow the field order: unit, trailer size, then the cb, sig, bid and CRC offsets,
    // wide ids, maxData. 8176 and 8180 are 8192 less the 16- or 12-byte trailer.
    static constexpr BlockTrailerLayout kUnicode{64, 16, 0, 2, 8, 4, true, 8176};
    static constexpr BlockTrailerLayout kAnsi{64, 12, 0, 2, 4, 8, false, 8180};
    // A 4096-page store's data blocks fill up to 64 KiB with their trailer
    // (65,512 bytes of data), not 8 KiB as with 512-byte pages.
    static constexpr BlockTrailerLayout k4K{512, kBlockTrailer4KSize, 0, 2, 8, 4, true,
                                            kMaxBlockFootprint - kBlockTrailer4KSize};
    switch (format) {
        case PageFormat::Ansi512: return kAnsi;
        case PageFormat::Unicode4K: return k4K;
        case PageFormat::Unicode512: break;
    }
    return kUnicode;
}

// Only bits 0 to 31 of ib ^ bid count; their high and low halves are XORed. For example, ib
// 0x10000 and bid 0 give 0x0001.
std::uint16_t BlockSignature(std::uint64_t ib, std::uint64_t bid) {
    ib ^= bid;
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(ib >> 16) ^ static_cast<std::uint16_t>(ib));
}

namespace {

// The checks of both FitOfBlock and BlockTrailerFault; the text of the first
// that fails goes to *why when asked (the rule is that blocks are sound, so
// it is made only for one that is not).
BlockFit CheckBlock(const BlockTrailerLayout& T, ByteView footprint, std::uint64_t ib, std::uint64_t bid,
                    std::uint32_t cb, std::string* why) {
    auto foreign = [&](auto text) {
        if (why) *why = "block " + Hex(bid) + text();
        return BlockFit::Foreign;
    };
    if (cb > T.maxData)
        return foreign([&] { return ": " + std::to_string(cb) + " bytes, more than a block of this format holds"; });
    if (footprint.size() < T.Footprint(cb)) return foreign([] { return std::string(" is cut short"); });
    const ByteView trailer = footprint.Sub(static_cast<std::size_t>(T.Footprint(cb)) - T.size, T.size);
    // ANSI trailers hold 32-bit ids, so only the low half of bid can match.
    const std::uint64_t want = T.wideBid ? bid : (bid & 0xFFFFFFFFu);
    const std::uint64_t named = trailer.Id(T.bidOffset, T.wideBid);
    if (named != want) return foreign([&] { return ": its trailer names block " + Hex(named); });
    const std::uint16_t size = trailer.U16(T.cbOffset);
    if (size != cb)
        return foreign(
            [&] { return ": its trailer says " + std::to_string(size) + " bytes, not " + std::to_string(cb); });
    const std::uint16_t sig = trailer.U16(T.sigOffset);
    if (sig != 0 && sig != BlockSignature(ib, bid))
        return foreign([&] { return ": its trailer's signature " + Hex(sig) + " does not fit its place"; });
    const std::uint32_t crc = StoreCrc(footprint.data(), cb);
    const std::uint32_t kept = trailer.U32(T.crcOffset);
    // The CRC is tested last, so a mismatch here means id, size and place all fit, and the result
    // is DataChanged rather than Foreign.
    if (crc == kept) return BlockFit::Sound;
    if (why) *why = "block " + Hex(bid) + ": CRC " + Hex(crc) + " of its data, its trailer says " + Hex(kept);
    return BlockFit::DataChanged;
}

}  // namespace

BlockFit FitOfBlock(const BlockTrailerLayout& T, ByteView footprint, std::uint64_t ib, std::uint64_t bid,
                    std::uint32_t cb) {
    return CheckBlock(T, footprint, ib, bid, cb, nullptr);
}

std::string BlockTrailerFault(const BlockTrailerLayout& T, ByteView footprint, std::uint64_t ib, std::uint64_t bid,
                              std::uint32_t cb) {
    std::string why;
    CheckBlock(T, footprint, ib, bid, cb, &why);
    return why;
}

}  // namespace store::ndb
