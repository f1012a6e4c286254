#pragma once
#include <cstdint>
#include <string>

#include "store/ndb/byte_view.h"
#include "store/ndb/page.h"

namespace store::ndb {

// The trailer that ends every page ([MS-PST] PAGETRAILER): the type and its
// repeat, the signature, the CRC of the bytes before the trailer and the
// page's id. ANSI pages keep the 32-bit id before the CRC, the others the
// CRC before the 64-bit id.
struct PageTrailer {
    std::uint8_t ptype = 0;
    std::uint8_t ptypeRepeat = 0;
    std::uint16_t wSig = 0;
    std::uint32_t dwCRC = 0;
    std::uint64_t bid = 0;
};

// Reads the trailer of a whole page (`page` must hold the full page).
PageTrailer ParsePageTrailer(const PageLayout& layout, ByteView page);

// Why the B-tree page at store offset ib is not sound ("page 0x.. at 0x..:
// CRC 0x.. of its data, its trailer says 0x.."); empty when its type and
// repeat agree, its signature is 0 or the one of its id and place, and its
// CRC is that of the bytes before the trailer. A page that fails may be an old copy
// since partly overwritten, or other data that merely looks like a page.
std::string PageTrailerFault(const PageLayout& layout, ByteView page, std::uint64_t ib);

}  // namespace store::ndb
