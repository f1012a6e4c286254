// Finding the store's start in a shifted file, and telling its format and
// encoding from the raw bytes.
#include <algorithm>

#include "store/ndb/encoding.h"
#include "store/ndb/header.h"
#include "store/ndb/page.h"
#include "store/pst_class.h"

using namespace store::ndb;

namespace {

// Files are searched only in their first 5 MiB, read at once.
constexpr std::uint64_t kSearchWindow = 0x500000;

// Where the page-type words of the first allocation-map pages lie in an
// intact store: the type byte and its repeat, read as one 16-bit word.
constexpr std::uint64_t kAMapWordUnicode = 0x45F0;
constexpr std::uint64_t kAMapWordAnsi = 0x45F4;
constexpr std::uint64_t kDensityListWord4K = 0x21FE8;
constexpr std::uint16_t kWordAMap = 0x8484;
constexpr std::uint16_t kWordPMap = 0x8383;
constexpr std::uint16_t kWordDensityList = 0x8686;

// The word at `at`, or nothing when it does not lie inside the window.
bool WordAt(const std::vector<std::uint8_t>& w, std::uint64_t at, std::uint16_t& word) {
    if (at > w.size() || w.size() - at < 2) return false;
    word = static_cast<std::uint16_t>(w[at] | (w[at + 1] << 8));
    return true;
}

bool WordIs(const std::vector<std::uint8_t>& w, std::uint64_t at, std::uint16_t expected) {
    std::uint16_t word;
    return WordAt(w, at, word) && word == expected;
}

// The store's first allocation map, with its page map right after it. The page
// after those is often a B-tree page, but not always: real offline stores put
// data blocks there, and insisting on it would skip the store's true start
// and find a later map pair deep inside the file.
bool MapPairAt(const std::vector<std::uint8_t>& w, std::uint64_t i) {
    return WordIs(w, i, kWordAMap) && WordIs(w, i + 512, kWordPMap);
}

// With 4096-byte pages: the density list, and the first allocation map a page on.
bool DensityListAt(const std::vector<std::uint8_t>& w, std::uint64_t i) {
    return WordIs(w, i, kWordDensityList) && WordIs(w, i + 4096, kWordAMap);
}

// How far the search stops short of a full window's end, for each pattern.
constexpr std::uint64_t kMapPairSpan = 0x400;
constexpr std::uint64_t kDensityListSpan = 0x1000;

}  // namespace

std::vector<std::uint8_t> PstClass::ReadSearchWindow() const {
    const std::uint64_t n = std::min<std::uint64_t>(m_storeFile.Length(), kSearchWindow);
    std::vector<std::uint8_t> w(static_cast<std::size_t>(n));
    const auto got = m_storeFile.ReadAt(0, w.data(), w.size());
    w.resize(got.bytes);
    return w;
}

std::uint64_t PstClass::SearchLimit(std::uint64_t patternSpan) const {
    const std::uint64_t length = m_storeFile.Length();
    return length >= kSearchWindow ? kSearchWindow - patternSpan : length;
}

bool PstClass::FindPattern(const std::vector<std::uint8_t>& w, std::uint64_t limit, PatternTest test,
                           std::uint64_t& at) const {
    for (std::uint64_t i = 0; i < limit; ++i) {
        if ((i & 0xFFFF) == 0 && !Running()) return false;
        if (test(w, i)) {
            at = i;
            return true;
        }
    }
    return false;
}

bool PstClass::FindBaseByPattern(const std::vector<std::uint8_t>& w, std::uint64_t intactOffset, PatternTest test,
                                 std::uint64_t patternSpan) {
    if (test(w, intactOffset)) {
        m_nBaseOffset = 0;
        return true;
    }
    std::uint64_t i;
    if (!FindPattern(w, SearchLimit(patternSpan), test, i)) return false;
    m_nBaseOffset = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(intactOffset);
    return true;
}

std::int64_t PstClass::FindStoreBase(int encryptionSetting) {
    // The setting, not the header, decides which layout is looked for first:
    // the header may be what moved. When that layout's pages are nowhere, the
    // other one's are looked for, so a store of 4096-byte pages is found
    // whatever the setting said.
    const auto w = ReadSearchWindow();
    const bool fourK = encryptionSetting == kCrypt4KCompressed;
    for (const bool pages4K : {fourK, !fourK}) {
        if (pages4K && FindBaseByPattern(w, kDensityListWord4K, DensityListAt, kDensityListSpan)) break;
        if (!pages4K && FindBaseByPattern(w, kAMapWordUnicode, MapPairAt, kMapPairSpan)) {
            // An ANSI store's map words lie 4 bytes further in: its header
            // then starts 4 bytes before the Unicode base.
            const std::int64_t ansiBase = m_nBaseOffset - (kAMapWordAnsi - kAMapWordUnicode);
            if (!MagicAt(m_nBaseOffset) && MagicAt(ansiBase)) m_nBaseOffset = ansiBase;
            break;
        }
    }
    return m_nBaseOffset;
}

bool PstClass::MagicAt(std::int64_t offset) const {
    std::uint8_t b[4];
    return offset >= 0 && ReadStoreAt(static_cast<std::uint64_t>(offset), b, 4) &&
           ByteView(b, 4).U32(0) == kHeaderMagic;
}

std::int64_t Pst32Class::FindStoreBase(int) {
    FindBaseByPattern(ReadSearchWindow(), kAMapWordAnsi, MapPairAt, kMapPairSpan);
    return m_nBaseOffset;
}

int PstClass::DetectFileType() {
    // The header where the store starts: at the base FindStoreBase found in a
    // shifted file, else at offset 0.
    const auto at = static_cast<std::uint64_t>(HeaderOffset());
    m_header.fill(0);
    const auto got = m_storeFile.ReadAt(at, m_header.data(), m_header.size());
    const StoreHeader h = ParseUnicodeHeader(ByteView(m_header.data(), got.bytes));
    if (h.dwMagic != kHeaderMagic || got.bytes < 12) {
        AddFault(DescribeHeaderFault(h, at));
        return -1;
    }
    const std::uint8_t v = m_header[10];
    const bool ansi = v == 14 || v == 15;
    // The direct test, at the store's own positions.
    auto wordIs = [&](std::uint64_t offset, std::uint16_t expected) {
        std::uint8_t b[2];
        return ReadStoreAt(at + offset, b, 2) && static_cast<std::uint16_t>(b[0] | (b[1] << 8)) == expected;
    };
    const std::uint64_t amap = ansi ? kAMapWordAnsi : kAMapWordUnicode;
    if (wordIs(amap, kWordAMap) && wordIs(amap + 512, kWordPMap)) return ansi ? 0 : 1;
    if (!ansi && h.wVer >= 36 && wordIs(kDensityListWord4K, kWordDensityList) &&
        wordIs(kDensityListWord4K + 4096, kWordAMap))
        return 1;
    if (at > 0) return -1;  // the base was found, but what lies there is no store
    const auto w = ReadSearchWindow();

    std::uint64_t i;
    if (!FindPattern(w, SearchLimit(kMapPairSpan), MapPairAt, i)) return 1;
    const std::int64_t delta = StoreHeader::IsAnsiVersion(h.wVer) ? 17908 : 17904;
    const std::int64_t base = static_cast<std::int64_t>(i) - delta;
    m_nBaseOffset = base;
    if (base == 4) {
        m_nBaseOffset = 0;  // the ANSI signatures sit 4 bytes after the Unicode ones
        return 0;
    }
    if (base == 0) return 1;
    if (base < 0) return ansi ? 0 : 1;

    // A store that starts further in: look at its own header and signatures.
    std::uint8_t head[12] = {};
    if (!ReadStoreAt(static_cast<std::uint64_t>(base), head, sizeof head)) return -1;
    const ByteView hv(head, sizeof head);
    if (hv.U32(0) != kHeaderMagic) return -1;
    const std::uint8_t v2 = head[10];
    const bool ansi2 = v2 == 14 || v2 == 15;
    const std::uint64_t first = static_cast<std::uint64_t>(base) + 0x4400 + (ansi2 ? 500 : 496);
    auto wordAt = [&](std::uint64_t at, std::uint16_t& word) {
        std::uint8_t b[2];
        if (!ReadStoreAt(at, b, 2)) return false;
        word = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        return true;
    };
    std::uint16_t a, p;
    if (wordAt(first, a) && wordAt(first + 512, p) && a == kWordAMap && p == kWordPMap)
        return ansi2 ? 0 : 1;
    return -1;
}

std::uint8_t PstClass::DetectCryptMethod(int isUnicode) {
    const auto at = static_cast<std::uint64_t>(HeaderOffset());
    if (isUnicode == 1) {
        m_header.fill(0);
        const auto got = m_storeFile.ReadAt(at, m_header.data(), m_header.size());
        const StoreHeader h = ParseUnicodeHeader(ByteView(m_header.data(), got.bytes));
        m_cryptMethod = m_header[513];
        if (h.wVer >= 36) return kCrypt4KCompressed;
        return m_cryptMethod;
    }
    if (isUnicode == 0) {
        std::array<std::uint8_t, kAnsiHeaderSize> ansi{};
        m_storeFile.ReadAt(at, ansi.data(), ansi.size());
        m_cryptMethod = ansi[461];
        return m_cryptMethod;
    }
    return 4;
}
