#include "store/ndb/page_trailer.h"

#include "store/ndb/block_trailer.h"
#include "store/ndb/crc.h"
#include "store/ndb/hex_text.h"

namespace store::ndb {

PageTrailer ParsePageTrailer(const PageLayout& L, ByteView page) {
    const std::size_t at = L.ptypeOffset;
    PageTrailer t;
    t.ptype = page.U8(at);
    t.ptypeRepeat = page.U8(at + 1);
    t.wSig = page.U16(at + 2);
    if (L.wideIds) {
        t.dwCRC = page.U32(at + 4);
        t.bid = page.U64(at + 8);
    } else {
        t.bid = page.U32(at + 4);
        t.dwCRC = page.U32(at + 8);
    }
    return t;
}

std::string PageTrailerFault(const PageLayout& L, ByteView page, std::uint64_t ib) {
    if (page.size() < L.pageSize) return "page at " + Hex(ib) + " is cut short";
    const PageTrailer t = ParsePageTrailer(L, page);
    // Sound pages are the rule: the text is made only for a page that fails.
    auto what = [&] { return "page " + Hex(t.bid) + " at " + Hex(ib); };
    if (t.ptype != t.ptypeRepeat) return what() + ": type " + Hex(t.ptype) + ", repeated as " + Hex(t.ptypeRepeat);
    // B-tree pages are signed with their id and place, as blocks are; as for
    // blocks, a signature of 0 is no signature.
    if (t.wSig != 0 && t.wSig != BlockSignature(ib, t.bid))
        return what() + ": its signature " + Hex(t.wSig) + " does not fit its place";
    const std::uint32_t crc = StoreCrc(page.data(), L.ptypeOffset);
    if (crc != t.dwCRC) return what() + ": CRC " + Hex(crc) + " of its data, its trailer says " + Hex(t.dwCRC);
    return {};
}

}  // namespace store::ndb
