/*
 * Holds the fixed layouts of the three page formats and reads a B-tree page's counts and type
 * through them. The layout decides every offset and whether the counts take one byte or two.
 */
#include "store/ndb/page.h"

#include <cstdio>

namespace store::ndb {
namespace {

// Values follow PageLayout's field order. For the leaf limits, Fit(32) = 488 / 32 = 15, so 16 is
// one more than fits, and Fit(24) = 20 gives 21. With 4096-byte pages, 4056 / 32 = 126 and 4056 /
// 24 = 169 equal the fit.
constexpr PageLayout kUnicode512{PageFormat::Unicode512, 512, 488, 488, false, 489, 491, 496,
                                 true, 24, 32, 24, 16, 21};
constexpr PageLayout kAnsi512{PageFormat::Ansi512, 512, 496, 496, false, 497, 499, 500,
                              false, 12, 16, 12, 32, 42};
constexpr PageLayout kUnicode4K{PageFormat::Unicode4K, 4096, 4056, 4056, true, 4058, 4061, 4072,
                                true, 24, 32, 24, 126, 169};

}  // namespace

const PageLayout& LayoutOf(PageFormat format) {
    switch (format) {
        case PageFormat::Ansi512: return kAnsi512;
        case PageFormat::Unicode4K: return kUnicode4K;
        case PageFormat::Unicode512: break;
    }
    return kUnicode512;
}

const char* FormatName(PageFormat format) {
    switch (format) {
        case PageFormat::Ansi512: return "ansi";
        case PageFormat::Unicode4K: return "4k";
        case PageFormat::Unicode512: break;
    }
    return "unicode";
}

PageTail ParsePageTail(const PageLayout& layout, ByteView page) {
    PageTail t;
    // Only 4096-byte pages keep 16-bit counts. The others use one byte each, with cEntMax in the
    // byte right after cEnt.
    if (layout.cEnt16) {
        t.cEnt = page.U16(layout.cEntOffset);
        t.cEntMax = page.U16(layout.cEntMaxOffset);
    } else {
        t.cEnt = page.U8(layout.cEntOffset);
        t.cEntMax = page.U8(layout.cEntMaxOffset);
    }
    t.cLevel = page.U8(layout.cLevelOffset);
    t.ptype = page.U8(layout.ptypeOffset);
    t.ptypeRepeat = page.U8(layout.ptypeOffset + 1);
    // complete is false when the page is shorter than the layout's offsets need; the fields that
    // lay outside then read as 0.
    t.complete = page.ok();
    return t;
}

std::string DescribePageType(std::uint8_t found, std::uint64_t fileOffset, std::uint8_t expected) {
    char text[96];
    std::snprintf(text, sizeof text, "page type 0x%02x at 0x%llx, expected 0x%02x", found,
                  static_cast<unsigned long long>(fileOffset), expected);
    return text;
}

}  // namespace store::ndb
