/*
 * Reads the header fields the reader uses, at offsets that differ between the Unicode and ANSI
 * layouts, and turns a refused header into log text.
 */
#include "store/ndb/header.h"

#include <cstdio>

namespace store::ndb {

StoreHeader ParseUnicodeHeader(ByteView v) {
    StoreHeader h;
    h.dwMagic = v.U32(0);
    h.wVer = v.U16(10);
    h.fileEofIb = v.U64(184);
    h.nodeRootIb = v.U64(224);
    h.blockRootIb = v.U64(240);
    h.bCryptMethod = v.U8(513);
    // complete is false when any field lay outside the bytes; the last one read is byte 513, so
    // fewer than 514 bytes leave the header incomplete.
    h.complete = v.ok();
    return h;
}

StoreHeader ParseAnsiHeader(ByteView v) {
    StoreHeader h;
    h.dwMagic = v.U32(0);
    h.wVer = v.U16(10);
    h.fileEofIb = v.U32(168);
    h.nodeRootIb = v.U32(188);
    h.blockRootIb = v.U32(196);
    // The ANSI crypt byte sits at 461, so an ANSI header needs at least 462 bytes to be complete.
    h.bCryptMethod = v.U8(461);
    h.complete = v.ok();
    return h;
}

std::string DescribeHeaderFault(const StoreHeader& h, std::uint64_t fileOffset) {
    char text[128];
    // The length is checked before the magic, because a field outside the bytes reads as 0 and
    // would otherwise be reported as a wrong magic.
    if (!h.complete) {
        std::snprintf(text, sizeof text, "header at 0x%llx is cut short",
                      static_cast<unsigned long long>(fileOffset));
        return text;
    }
    if (h.dwMagic != kHeaderMagic) {
        std::snprintf(text, sizeof text, "header magic 0x%08x at 0x%llx, expected 0x%08x", h.dwMagic,
                      static_cast<unsigned long long>(fileOffset), kHeaderMagic);
        return text;
    }
    return {};
}

}  // namespace store::ndb
