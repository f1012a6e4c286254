/*
 * Builds store images in a std::string for reader tests. The constructor lays down a zeroed
 * 0x4400-byte header holding a signature, a version word and an encoding byte, and SetRoots adds
 * the two tree roots. Intermediate, NodeEntry and BlockEntry produce little-endian entry bytes
 * sized by the format's id width, and Page lays these out with the page tail's counts, level and
 * type. Put and Block4K place raw block bytes. Every writer first grows the image with zeros, so
 * pieces can be placed in any order and at any offset.
 */
#pragma once
// Small hand-laid store images for the reader's edge cases: a header, B-tree
// pages and blocks placed where a test wants them, nothing else.
#include <cstdint>
#include <string>
#include <vector>

#include "store/ndb/page.h"

namespace ministore {

using Bytes = std::vector<std::uint8_t>;
using store::ndb::PageFormat;

// Writes the low `width` bytes of v, low byte first, growing the image first. For example,
// Set(img, 10, 0x0124, 2) puts 0x24 at 10 and 0x01 at 11.
inline void Set(std::string& img, std::uint64_t at, std::uint64_t v, int width) {
    if (img.size() < at + width) img.resize(at + width, '\0');
    for (int i = 0; i < width; ++i) img[at + i] = static_cast<char>(v >> (8 * i));
}

// Same byte order as Set, but appended to the end of b.
inline void Append(Bytes& b, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class MiniStore {
public:
    explicit MiniStore(PageFormat f, std::uint8_t crypt = 0) : m_format(f), m_layout(store::ndb::LayoutOf(f)) {
        m_image.assign(0x4400, '\0');
        Set(m_image, 0, 0x4E444221, 4);
        const bool ansi = f == PageFormat::Ansi512;
        // Version word at offset 10 is 14 for ANSI, 36 for the 4096-page format and 23 otherwise;
        // the reader chooses its page size from this word.
        Set(m_image, 10, ansi ? 14 : (f == PageFormat::Unicode4K ? 36 : 23), 2);
        // The encoding byte sits at 461 in ANSI headers and at 513 in the others.
        Set(m_image, ansi ? 461 : 513, crypt, 1);
    }

    const store::ndb::PageLayout& layout() const { return m_layout; }
    bool wide() const { return m_layout.wideIds; }
    int idWidth() const { return wide() ? 8 : 4; }
    std::string& image() { return m_image; }

    // ANSI roots are 4-byte values at 188 and 196; the other formats use 8-byte values at 224 and
    // 240.
    void SetRoots(std::uint64_t nodeRoot, std::uint64_t blockRoot) {
        const bool ansi = m_format == PageFormat::Ansi512;
        Set(m_image, ansi ? 188 : 224, nodeRoot, ansi ? 4 : 8);
        Set(m_image, ansi ? 196 : 240, blockRoot, ansi ? 4 : 8);
    }

    // The key fills the first two id slots and the page offset fills the third: 24 bytes with wide
    // ids, 12 otherwise.
    Bytes Intermediate(std::uint64_t key, std::uint64_t ib) const {
        Bytes b;
        Append(b, key, idWidth());
        Append(b, key, idWidth());
        Append(b, ib, idWidth());
        return b;
    }
    // 32 bytes with wide ids (three 8-byte ids, the 4-byte parent, 4 zero bytes) or 16 with narrow
    // ids.
    Bytes NodeEntry(std::uint64_t nid, std::uint64_t bidData, std::uint64_t bidSub = 0,
                    std::uint32_t parent = 0) const {
        Bytes b;
        Append(b, nid, idWidth());
        Append(b, bidData, idWidth());
        Append(b, bidSub, idWidth());
        Append(b, parent, 4);
        if (wide()) Append(b, 0, 4);
        return b;
    }
    // bid, ib, the 2-byte size and a 2-byte 1, padded to 24 bytes when wide; 12 bytes when narrow.
    Bytes BlockEntry(std::uint64_t bid, std::uint64_t ib, std::uint16_t cb) const {
        Bytes b;
        Append(b, bid, idWidth());
        Append(b, ib, idWidth());
        Append(b, cb, 2);
        Append(b, 1, 2);
        if (wide()) Append(b, 0, 4);
        return b;
    }

    // A B-tree page with these entries; cEnt is entries.size() unless given.
    void Page(std::uint64_t at, std::uint8_t ptype, std::uint8_t cLevel, const std::vector<Bytes>& entries,
              int cEnt = -1, int cEntMax = -1) {
        std::uint64_t pos = at;
        for (const Bytes& e : entries) {
            Put(pos, e);
            pos += e.size();
        }
        const auto& L = m_layout;
        // An explicit cEnt lets a test declare more entries than it wrote.
        const std::uint64_t n = cEnt < 0 ? entries.size() : static_cast<std::uint64_t>(cEnt);
        Set(m_image, at + L.cEntOffset, n, L.cEnt16 ? 2 : 1);
        // The default assumes every entry has the first one's size; an empty page declares 1.
        const std::uint64_t max = cEntMax >= 0 ? cEntMax : (entries.empty() ? 1 : L.entriesEnd / entries[0].size());
        Set(m_image, at + L.cEntMaxOffset, max, L.cEnt16 ? 2 : 1);
        Set(m_image, at + L.cLevelOffset, cLevel, 1);
        Set(m_image, at + L.ptypeOffset, ptype, 1);
        // The page type is written twice, in two adjacent bytes.
        Set(m_image, at + L.ptypeOffset + 1, ptype, 1);
        // Grows to a full page so the tail lies inside the file even when few entries were
        // written.
        if (m_image.size() < at + L.pageSize) m_image.resize(at + L.pageSize, '\0');
    }

    void Put(std::uint64_t at, const Bytes& b) {
        if (m_image.size() < at + b.size()) m_image.resize(at + b.size(), '\0');
        for (std::size_t i = 0; i < b.size(); ++i) m_image[at + i] = static_cast<char>(b[i]);
    }

    // A block of the 4096-page format: stored bytes and a trailer that gives
    // the inflated size, at the end of the unit where block and trailer end.
    void Block4K(std::uint64_t at, const Bytes& stored, std::uint16_t inflated) {
        Put(at, stored);
        // Rounds block plus 24-byte trailer up to 512: 489 stored bytes need 513, so 1024, with
        // the trailer at 1000.
        const std::uint64_t end = (stored.size() + 24 + 511) / 512 * 512;
        if (m_image.size() < at + end) m_image.resize(at + end, '\0');  // the whole trailer is in the file
        // Trailer starts with the stored size; the inflated size follows 18 bytes in.
        Set(m_image, at + end - 24, stored.size(), 2);
        Set(m_image, at + end - 24 + 18, inflated, 2);
    }

private:
    PageFormat m_format;
    const store::ndb::PageLayout& m_layout;
    std::string m_image;
};

}  // namespace ministore
