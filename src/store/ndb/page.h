#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/ndb/byte_view.h"

namespace store::ndb {

// Page types, as the type byte and its repeat ([MS-PST] PAGETRAILER.ptype).
inline constexpr std::uint8_t kPageTypeBlockTree = 0x80;
inline constexpr std::uint8_t kPageTypeNodeTree = 0x81;
inline constexpr std::uint8_t kPageTypePageMap = 0x83;
inline constexpr std::uint8_t kPageTypeAllocMap = 0x84;
inline constexpr std::uint8_t kPageTypeDensityList = 0x86;

// The three page formats: where a B-tree page keeps its counts and type, and
// how wide its entries are.
enum class PageFormat { Unicode512, Ansi512, Unicode4K };

struct PageLayout {
    PageFormat format;
    std::size_t pageSize;          // 512 or 4096
    std::size_t entriesEnd;        // entries occupy [0, entriesEnd)
    std::size_t cEntOffset;
    bool cEnt16;                   // cEnt and cEntMax are 16-bit (4096 pages)
    std::size_t cEntMaxOffset;
    std::size_t cLevelOffset;
    std::size_t ptypeOffset;
    bool wideIds;                  // 64-bit ids and offsets
    std::size_t intermediateEntrySize;
    std::size_t nodeLeafEntrySize;
    std::size_t blockLeafEntrySize;
    // The largest cEnt a leaf may declare and still be accepted. On 512-byte
    // pages these are one more than fit; only the entries that fit are read.
    std::size_t nodeLeafMax;
    std::size_t blockLeafMax;

    // Entries of `entrySize` that fit before the page's counts.
    std::size_t Fit(std::size_t entrySize) const { return entriesEnd / entrySize; }
};

const PageLayout& LayoutOf(PageFormat format);
const char* FormatName(PageFormat format);

// The counts and type of one B-tree page.
struct PageTail {
    std::uint16_t cEnt = 0;
    std::uint16_t cEntMax = 0;
    std::uint8_t cLevel = 0;
    std::uint8_t ptype = 0;
    std::uint8_t ptypeRepeat = 0;
    bool complete = false;

    bool IsLeaf() const { return cLevel == 0; }
};

// Reads the tail of a whole page (`page` must hold the full page).
PageTail ParsePageTail(const PageLayout& layout, ByteView page);

// "page type 0x7f at 0x4400, expected 0x80"
std::string DescribePageType(std::uint8_t found, std::uint64_t fileOffset, std::uint8_t expected);

}  // namespace store::ndb
