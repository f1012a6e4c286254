// Compressed RTF per [MS-OXRTFCP]: a 16-byte header, then either the RTF text
// itself ("MELA") or LZ tokens against a 4096-byte ring ("LZFu").
#include "store/messaging/decompress_rtf.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "store/ndb/byte_view.h"
#include "store/ndb/crc.h"

namespace {

using store::ndb::ByteView;

constexpr std::size_t kHeaderSize = 16;
// COMPSIZE counts the bytes after itself: the rest of the header and the data.
constexpr std::uint32_t kHeaderAfterCompSize = 12;
constexpr std::uint32_t kTypeCompressed = 0x75465A4C;    // "LZFu"
constexpr std::uint32_t kTypeUncompressed = 0x414C454D;  // "MELA"

constexpr std::size_t kRingSize = 4096;
constexpr char kInitialDictionary[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr std::size_t kInitialDictionarySize = sizeof(kInitialDictionary) - 1;
static_assert(kInitialDictionarySize == 207, "the initial dictionary is 207 bytes");

// One control byte with eight tokens, each a 2-byte reference of up to 17
// bytes, is the densest the data gets: 136 bytes out of 17 in.
constexpr std::size_t kMaxExpansion = 8;

std::string Hex32(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string Fault(const std::string& what) { return "compressed RTF: " + what; }

struct Decoded {
    bool reachedEnd = false;   // the end marker was read
    bool overflowed = false;   // the tokens yield more than the limit
    bool cutReference = false; // the data ends inside a reference
};

// Runs the tokens of `data` into `out`, keeping at most `limit` bytes. Reading
// goes on until the end marker (a reference to the ring's write position) or
// the last byte of the data, so no token is left unread.
Decoded DecodeTokens(ByteView data, std::size_t limit, std::vector<std::uint8_t>& out) {
    std::array<std::uint8_t, kRingSize> ring{};
    std::copy_n(kInitialDictionary, kInitialDictionarySize, ring.begin());
    std::size_t writePos = kInitialDictionarySize;
    out.reserve(std::min(limit, data.size() * kMaxExpansion));

    Decoded result;
    std::size_t p = 0;
    while (p < data.size()) {
        const std::uint8_t control = data.U8(p++);
        for (int bit = 0; bit < 8 && p < data.size(); ++bit) {
            if ((control & (1u << bit)) == 0) {
                if (out.size() == limit) {
                    result.overflowed = true;
                    return result;
                }
                const std::uint8_t b = data.U8(p++);
                ring[writePos] = b;
                writePos = (writePos + 1) % kRingSize;
                out.push_back(b);
                continue;
            }
            if (!data.Has(p, 2)) {
                result.cutReference = true;
                return result;
            }
            // Big-endian: the upper 12 bits are the ring offset, the lower 4
            // the length less 2.
            const unsigned ref = (unsigned(data.U8(p)) << 8) | data.U8(p + 1);
            p += 2;
            const std::size_t offset = ref >> 4;
            const std::size_t length = (ref & 0xF) + 2;
            if (offset == writePos) {
                result.reachedEnd = true;
                return result;
            }
            // Byte by byte through the ring: a reference may overlap the
            // bytes it is writing, and both positions wrap.
            for (std::size_t k = 0; k < length; ++k) {
                if (out.size() == limit) {
                    result.overflowed = true;
                    return result;
                }
                const std::uint8_t b = ring[(offset + k) % kRingSize];
                ring[writePos] = b;
                writePos = (writePos + 1) % kRingSize;
                out.push_back(b);
            }
        }
    }
    return result;
}

}  // namespace

DecompressedRtf DecompressRtf(std::span<const std::uint8_t> value) {
    DecompressedRtf result;
    const ByteView v(value);
    if (!v.Has(0, kHeaderSize)) {
        result.faults.push_back(Fault(std::to_string(value.size()) + " bytes, shorter than its 16-byte header"));
        return result;
    }
    result.ok = true;
    const std::uint32_t compSize = v.U32(0);
    const std::uint32_t rawSize = v.U32(4);
    const std::uint32_t compType = v.U32(8);
    const std::uint32_t storedCrc = v.U32(12);

    // The data runs to COMPSIZE, but never past the value's own bytes.
    std::size_t dataSize = v.size() - kHeaderSize;
    if (compSize < kHeaderAfterCompSize) {
        result.faults.push_back(Fault("COMPSIZE " + std::to_string(compSize) + " is smaller than the header"));
        dataSize = 0;
    } else if (compSize - kHeaderAfterCompSize > dataSize) {
        result.faults.push_back(Fault("COMPSIZE " + std::to_string(compSize) + " runs past the value's " +
                                      std::to_string(value.size()) + " bytes"));
    } else {
        dataSize = compSize - kHeaderAfterCompSize;
    }
    const ByteView data = v.Sub(kHeaderSize, dataSize);

    std::size_t limit = rawSize;
    if (rawSize > kMaxRtfSize) {
        result.faults.push_back(Fault("RAWSIZE " + std::to_string(rawSize) + " is above the cap of " +
                                      std::to_string(kMaxRtfSize) + " bytes"));
        limit = kMaxRtfSize;
    }

    if (compType == kTypeUncompressed) {
        const std::size_t n = std::min(limit, data.size());
        result.rtf.assign(data.data(), data.data() + n);
    } else {
        if (compType != kTypeCompressed)
            result.faults.push_back(Fault("type " + Hex32(compType) + " is neither LZFu nor MELA; decoded as LZFu"));
        const std::uint32_t crc = store::ndb::StoreCrc(data.data(), data.size());
        if (crc != storedCrc) {
            result.crcFault = Fault("CRC " + Hex32(crc) + " of the data, " + Hex32(storedCrc) + " stored");
            result.faults.push_back(result.crcFault);
        }
        const Decoded d = DecodeTokens(data, limit, result.rtf);
        if (d.overflowed)
            result.faults.push_back(Fault("the data yields more than " + std::to_string(limit) +
                                          " bytes; the rest is dropped"));
        else if (d.cutReference)
            result.faults.push_back(Fault("the data ends inside a reference"));
        else if (!d.reachedEnd)
            result.faults.push_back(Fault("the data ends without its end marker"));
    }
    if (result.rtf.size() < limit)
        result.faults.push_back(Fault(std::to_string(result.rtf.size()) + " bytes decoded, RAWSIZE says " +
                                      std::to_string(rawSize)));
    result.intact = result.faults.empty();
    return result;
}
