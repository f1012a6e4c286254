#pragma once
// Writes compound files ([MS-CFB], version 3: 512-byte sectors, streams
// below 4096 bytes in the small-stream container) whose every field the
// test chooses, so that a test can make one as a real writer does and then
// break exactly one thing: names, sizes, types, sibling and child links.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/compound_file.h"

namespace cfbtest {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct RawEntry {
    std::u16string name;
    std::uint8_t type = 2;  // 1 storage, 2 stream; entry 0 is the root (5)
    std::uint32_t left = kNone, right = kNone, child = kNone;
    std::string data;                        // a stream's bytes, laid in its chain
    std::optional<std::uint64_t> declared;   // the stored size, when not data's
    std::optional<std::uint16_t> nameBytes;  // the stored name length, when not the name's
    std::array<std::uint8_t, 16> classId{};

    static RawEntry Storage(std::u16string n) {
        RawEntry e;
        e.name = std::move(n);
        e.type = 1;
        return e;
    }
    static RawEntry Stream(std::u16string n, std::string d) {
        RawEntry e;
        e.name = std::move(n);
        e.data = std::move(d);
        return e;
    }
};

// Puts `children` (indices into `entries`) below `parent` as one chain of
// right siblings, as some writers do.
inline void Link(std::vector<RawEntry>& entries, std::uint32_t parent, const std::vector<std::uint32_t>& children) {
    if (children.empty()) return;
    entries[parent].child = children[0];
    for (std::size_t i = 0; i + 1 < children.size(); ++i) entries[children[i]].right = children[i + 1];
}

namespace detail {
inline void Put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline std::size_t Ceil(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit; }
}  // namespace detail

// The file; entries[0] is made the root entry. Streams are placed by their
// stored size (below 4096 bytes in the small-stream container) and their
// chains hold their data, so a stored size larger than the data makes a
// chain too short for it.
inline std::string MakeCompoundFile(std::vector<RawEntry> entries) {
    using namespace detail;
    constexpr std::size_t kSector = 512, kMini = 64, kPerSector = kSector / 4;
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD, kDifatSector = 0xFFFFFFFC;
    entries[0].type = 5;
    auto small = [](const RawEntry& e) { return e.declared.value_or(e.data.size()) < 4096; };

    std::size_t miniSectors = 0, bigSectors = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].type != 2) continue;
        if (small(entries[i])) miniSectors += Ceil(entries[i].data.size(), kMini);
        else bigSectors += Ceil(entries[i].data.size(), kSector);
    }
    const std::size_t dirSectors = Ceil(entries.size() * 128, kSector);
    const std::size_t miniFatSectors = Ceil(miniSectors * 4, kSector);
    const std::size_t rootSectors = Ceil(miniSectors * kMini, kSector);
    const std::size_t other = dirSectors + miniFatSectors + rootSectors + bigSectors;
    std::size_t fat = 1, difat = 0;
    for (;;) {
        difat = fat > 109 ? Ceil(fat - 109, kPerSector - 1) : 0;
        if (fat * kPerSector >= fat + difat + other) break;
        ++fat;
    }
    const std::size_t total = fat + difat + other;
    std::string file(kSector * (1 + total), '\0');
    std::vector<std::uint32_t> table(fat * kPerSector, 0xFFFFFFFF);
    std::vector<std::uint32_t> miniTable(miniFatSectors * kPerSector, 0xFFFFFFFF);
    auto at = [&](std::size_t sector) { return kSector * (sector + 1); };
    // Consecutive sectors from `first`, `count` of them, chained.
    auto chain = [](std::vector<std::uint32_t>& t, std::size_t first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) t[first + i] = i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEnd;
    };
    std::size_t next = 0;
    for (std::size_t i = 0; i < fat; ++i) table[next++] = kFatSector;
    const std::size_t difatFirst = next;
    for (std::size_t i = 0; i < difat; ++i) table[next++] = kDifatSector;
    const std::size_t dirFirst = next;
    chain(table, next, dirSectors);
    next += dirSectors;
    const std::size_t miniFatFirst = next;
    chain(table, next, miniFatSectors);
    next += miniFatSectors;
    const std::size_t rootFirst = next;
    chain(table, next, rootSectors);
    next += rootSectors;

    std::size_t nextMini = 0;
    std::vector<std::uint32_t> starts(entries.size(), kEnd);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        if (e.type != 2 || e.data.empty()) continue;
        if (small(e)) {
            const std::size_t count = Ceil(e.data.size(), kMini);
            chain(miniTable, nextMini, count);
            starts[i] = static_cast<std::uint32_t>(nextMini);
            for (std::size_t k = 0; k < e.data.size(); ++k)
                file[at(rootFirst) + nextMini * kMini + k] = e.data[k];
            nextMini += count;
        } else {
            const std::size_t count = Ceil(e.data.size(), kSector);
            chain(table, next, count);
            starts[i] = static_cast<std::uint32_t>(next);
            file.replace(at(next), e.data.size(), e.data);
            next += count;
        }
    }

    // Header.
    file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    Put16(file, 0x18, 0x3E);
    Put16(file, 0x1A, 3);
    Put16(file, 0x1C, 0xFFFE);
    Put16(file, 0x1E, 9);
    Put16(file, 0x20, 6);
    Put32(file, 0x2C, static_cast<std::uint32_t>(fat));
    Put32(file, 0x30, static_cast<std::uint32_t>(dirFirst));
    Put32(file, 0x38, 4096);
    Put32(file, 0x3C, miniFatSectors ? static_cast<std::uint32_t>(miniFatFirst) : kEnd);
    Put32(file, 0x40, static_cast<std::uint32_t>(miniFatSectors));
    Put32(file, 0x44, difat ? static_cast<std::uint32_t>(difatFirst) : kEnd);
    Put32(file, 0x48, static_cast<std::uint32_t>(difat));
    for (std::size_t i = 0; i < 109; ++i) Put32(file, 0x4C + 4 * i, i < fat ? static_cast<std::uint32_t>(i) : 0xFFFFFFFF);
    // The index of the allocation table past the header's 109 sectors.
    for (std::size_t d = 0; d < difat; ++d) {
        for (std::size_t k = 0; k < kPerSector - 1; ++k) {
            const std::size_t s = 109 + d * (kPerSector - 1) + k;
            Put32(file, at(difatFirst + d) + 4 * k, s < fat ? static_cast<std::uint32_t>(s) : 0xFFFFFFFF);
        }
        Put32(file, at(difatFirst + d) + 4 * (kPerSector - 1), d + 1 < difat ? static_cast<std::uint32_t>(difatFirst + d + 1) : kEnd);
    }
    for (std::size_t i = 0; i < table.size(); ++i) Put32(file, at(0) + 4 * i, table[i]);
    for (std::size_t i = 0; i < miniTable.size(); ++i) Put32(file, at(miniFatFirst) + 4 * i, miniTable[i]);

    // Directory: unused slots keep empty links, as writers leave them.
    for (std::size_t i = 0; i < dirSectors * 4; ++i) {
        const std::size_t e = at(dirFirst) + 128 * i;
        Put32(file, e + 0x44, kNone);
        Put32(file, e + 0x48, kNone);
        Put32(file, e + 0x4C, kNone);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& r = entries[i];
        const std::size_t e = at(dirFirst) + 128 * i;
        for (std::size_t k = 0; k < r.name.size() && k < 32; ++k) Put16(file, e + 2 * k, r.name[k]);
        Put16(file, e + 0x40, r.nameBytes.value_or(static_cast<std::uint16_t>((std::min<std::size_t>(r.name.size(), 31) + 1) * 2)));
        file[e + 0x42] = static_cast<char>(r.type);
        file[e + 0x43] = 1;  // black
        Put32(file, e + 0x44, r.left);
        Put32(file, e + 0x48, r.right);
        Put32(file, e + 0x4C, r.child);
        for (std::size_t k = 0; k < 16; ++k) file[e + 0x50 + k] = static_cast<char>(r.classId[k]);
        if (i == 0) {
            Put32(file, e + 0x74, rootSectors ? static_cast<std::uint32_t>(rootFirst) : kEnd);
            Put32(file, e + 0x78, static_cast<std::uint32_t>(miniSectors * kMini));
        } else if (r.type == 2) {
            Put32(file, e + 0x74, starts[i]);
            Put32(file, e + 0x78, static_cast<std::uint32_t>(r.declared.value_or(r.data.size())));
        }
    }
    return file;
}

// An OLE object as an application stores it: its \x01Ole, \x01CompObj and
// \x03ObjInfo streams, contents past the small-stream limit (entry 4), and
// a storage of its own (entry 5) holding a stream with a name outside ASCII
// (entry 6) and an empty one (entry 7).
inline std::vector<RawEntry> OleObject() {
    std::vector<RawEntry> e;
    e.push_back(RawEntry::Storage(u"Root Entry"));
    e[0].classId = {0x00, 0x09, 0x02, 0x00, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    e.push_back(RawEntry::Stream(u"\x01Ole", std::string("\x01\x00\x00\x02", 4) + std::string(16, '\0')));
    e.push_back(RawEntry::Stream(u"\x01" u"CompObj", std::string(107, 'c')));
    e.push_back(RawEntry::Stream(u"\x03ObjInfo", std::string(6, 'i')));
    std::string contents;
    for (int i = 0; i < 10000; ++i) contents += static_cast<char>(i * 7);
    e.push_back(RawEntry::Stream(u"CONTENTS", contents));
    e.push_back(RawEntry::Storage(u"ObjectPool"));
    e.push_back(RawEntry::Stream(u"Grüße", "inner"));
    e.push_back(RawEntry::Stream(u"Empty", ""));
    Link(e, 0, {1, 2, 3, 4, 5});
    Link(e, 5, {6, 7});
    return e;
}

// `n` storages, each inside the one before.
inline std::vector<RawEntry> Nested(std::size_t n) {
    std::vector<RawEntry> e{RawEntry::Storage(u"Root Entry")};
    for (std::size_t i = 1; i <= n; ++i) {
        e.push_back(RawEntry::Storage(u"S"));
        e[i - 1].child = static_cast<std::uint32_t>(i);
    }
    return e;
}

// `n` empty streams below the root, chained as right siblings, each with a
// name of its own.
inline std::vector<RawEntry> Siblings(std::size_t n) {
    std::vector<RawEntry> e{RawEntry::Storage(u"Root Entry")};
    std::vector<std::uint32_t> children;
    for (std::size_t i = 1; i <= n; ++i) {
        const std::u16string name{u's', static_cast<char16_t>(0x4E00 + i % 0x5000), static_cast<char16_t>(0x4E00 + i / 0x5000)};
        e.push_back(RawEntry::Stream(name, ""));
        children.push_back(static_cast<std::uint32_t>(i));
    }
    Link(e, 0, children);
    return e;
}

// Whole trees equal: names in order, kinds, storages' class ids, bytes.
inline bool SameTree(const platform::CompoundEntry& a, const platform::CompoundEntry& b) {
    if (a.name != b.name || a.isStorage != b.isStorage || a.bytes != b.bytes || a.children.size() != b.children.size())
        return false;
    if (a.isStorage && a.classId != b.classId) return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!SameTree(a.children[i], b.children[i])) return false;
    return true;
}

}  // namespace cfbtest
