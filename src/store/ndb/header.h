#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/ndb/byte_view.h"

namespace store::ndb {

inline constexpr std::uint32_t kHeaderMagic = 0x4E444221;  // "!BDN"
inline constexpr std::size_t kUnicodeHeaderSize = 564;
inline constexpr std::size_t kAnsiHeaderSize = 512;

// The fields of the store header that the reader uses ([MS-PST] HEADER).
struct StoreHeader {
    std::uint32_t dwMagic = 0;
    std::uint16_t wVer = 0;
    std::uint64_t nodeRootIb = 0;   // BREFNBT.ib, store-relative
    std::uint64_t blockRootIb = 0;  // BREFBBT.ib, store-relative
    std::uint64_t fileEofIb = 0;    // ROOT.ibFileEof: the store's size as last written
    std::uint8_t bCryptMethod = 0;
    bool complete = false;          // every field lay inside the bytes given

    bool MagicOk() const { return complete && dwMagic == kHeaderMagic; }
    // wVer 14 and 15 mark the ANSI format.
    static bool IsAnsiVersion(std::uint16_t ver) { return ver == 14 || ver == 15; }
};

StoreHeader ParseUnicodeHeader(ByteView bytes);
StoreHeader ParseAnsiHeader(ByteView bytes);

// Why a header was refused, for logs and tests; empty when it is usable.
std::string DescribeHeaderFault(const StoreHeader& header, std::uint64_t fileOffset);

}  // namespace store::ndb
