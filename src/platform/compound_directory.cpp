// The compound file's header, allocation tables and directory, read by hand
// with explicit work lists: a hostile file nests storages or chains siblings
// as deep as its size allows, and a recursive reader runs out of stack long
// before it reaches a limit it checks afterwards.
#include "platform/compound_directory.h"
#include "platform/compound_layout.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

using namespace cfb;

// Streams smaller than this live in the small-stream container; the header at 0x38 must state
// exactly this value.
constexpr std::uint64_t kMiniStreamCutoff = 4096;
constexpr std::size_t kMiniSectorSize = 64;
// 31 units plus the terminating zero fill the 64-byte field; the limit counts UTF-16 units, so a
// name with surrogate pairs holds fewer characters.
constexpr std::size_t kMaxNameUnits = 31;  // the 64-byte field ends with a zero

// Little-endian reads with no bounds check: the caller keeps at + 1 (at + 3 for Get32) inside b.
// e.g. bytes FE FF read as 0xFFFE.
std::uint16_t Get16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t Get32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(Get16(b, at)) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A name's reason for being refused, or null when it can be stored.
const char* NameFault(std::u16string_view name) {
    if (name.empty()) return "an entry without a name";
    if (name.size() > kMaxNameUnits) return "an entry name longer than 31 characters";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c == 0) return "an entry name with a zero inside";
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return "an entry name with '/', '\\', ':' or '!'";
        // A valid surrogate pair is stepped over as one character; a surrogate alone is refused.
        if (IsHigh(c) && i + 1 < name.size() && IsLow(name[i + 1])) {
            ++i;
        } else if (IsHigh(c) || IsLow(c)) {
            return "an entry name with a lone surrogate";
        }
    }
    return nullptr;
}

// The name as the format compares it: each character of the basic plane in
// upper case, pairs of surrogates as they are.
std::u16string CompareKey(std::u16string_view name) {
    // g_unichar_toupper works on code points, so surrogates are left alone, and an upper case
    // outside the basic plane leaves the character as it is.
    std::u16string key(name);
    for (char16_t& c : key) {
        if (IsHigh(c) || IsLow(c)) continue;
        const gunichar upper = g_unichar_toupper(c);
        if (upper <= 0xFFFF) c = static_cast<char16_t>(upper);
    }
    return key;
}

std::string ToUtf8(std::u16string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::uint32_t c = name[i];
        // A high surrogate is combined with whatever follows; names reach here only after
        // NameFault accepted them, so that unit is its low half.
        if (IsHigh(name[i]) && i + 1 < name.size()) c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 to UTF-16; nothing when the text is not UTF-8.
std::optional<std::u16string> FromUtf8(std::string_view text) {
    glong units = 0;
    // A null result means the text is not valid UTF-8; the converted buffer is copied and then
    // freed with g_free.
    gunichar2* converted = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &units, nullptr);
    if (!converted) return std::nullopt;
    std::u16string out(reinterpret_cast<const char16_t*>(converted), static_cast<std::size_t>(units));
    g_free(converted);
    return out;
}

// A path for a message: names may hold control characters (applications
// start some with \x01 to \x05), shown as \xNN so that none reaches a
// terminal or a log as itself.
std::string Shown(std::string_view path) {
    std::string out;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        // e.g. byte 0x05 becomes the four characters \x05; every other byte, including UTF-8
        // bytes, is kept.
        if (u < 0x20 || u == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Reads the file once through Run: header, allocation table, directory, small-stream table, then
// the tree of entries, each stage using what the earlier ones filled in. m_claimed is shared by
// every sector chain (table index, table, directory, small-stream table and container, large
// streams), so a sector can belong to only one of them. m_miniClaimed does the same for
// small-stream sectors, which keeps every walk finite on a looping file.
class DirectoryWalk {
public:
    DirectoryWalk(std::string_view bytes, int maxDepth, std::size_t maxEntries, std::string* error)
        : m_bytes(bytes), m_maxDepth(maxDepth), m_maxEntries(maxEntries), m_error(error) {}

    std::optional<std::vector<CompoundDirectoryEntry>> Run() {
        // The order is required: LoadMiniFat reads the root entry through Entry, which needs the
        // directory, and Tree needs both tables.
        if (!Header() || !LoadFat() || !LoadDirectory() || !LoadMiniFat() || !Tree()) return std::nullopt;
        return std::move(m_entries);
    }

private:
    bool Fail(const std::string& why) {
        // Fail always returns false, so a stage can return Fail(...); Name calls it only to set
        // the message.
        if (m_error) *m_error = "the compound file cannot be read whole: " + why;
        return false;
    }

    bool Header() {
        static const char kSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
        // The first 8 bytes must match the signature, and the file must be at least a whole header
        // long.
        if (m_bytes.size() < kHeaderSize || std::memcmp(m_bytes.data(), kSignature, 8) != 0)
            return Fail("it is no compound file");
        const std::uint16_t major = Get16(m_bytes, 0x1A);
        const std::uint16_t shift = Get16(m_bytes, 0x1E);
        // Checks the byte order mark (0xFFFE at 0x1C), version 3 with 512-byte sectors or version
        // 4 with 4096-byte ones (shift 9 or 12), and small sectors of 64 bytes (shift 6 at 0x20).
        if (Get16(m_bytes, 0x1C) != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12)) ||
            Get16(m_bytes, 0x20) != 6 || Get32(m_bytes, 0x38) != kMiniStreamCutoff)
            return Fail("its header is damaged");
        m_wideSizes = major == 4;
        m_sectorSize = std::size_t{1} << shift;
        // The header fills the first sector-sized slot, so sector s starts at (s + 1) * size. e.g.
        // 512-byte sectors and 1600 bytes give 1599 / 512 = 3 sectors, and sector 2 has only 64
        // bytes present.
        m_sectorCount = m_bytes.size() > m_sectorSize ? (m_bytes.size() - 1) / m_sectorSize : 0;
        m_claimed.assign(m_sectorCount, false);
        return true;
    }

    // The bytes of sector `s` that are present, at most `length`; empty
    // when fewer are.
    std::string_view Sector(std::uint32_t s, std::size_t length) const {
        if (s >= m_sectorCount) return {};
        // Computed in 64 bits, so at + length cannot wrap for any sector number.
        const std::uint64_t at = (static_cast<std::uint64_t>(s) + 1) * m_sectorSize;
        if (at + length > m_bytes.size()) return {};
        return m_bytes.substr(static_cast<std::size_t>(at), length);
    }

    // Claims sector `s` for one structure: a sector outside the file, or
    // one that another chain holds, fails.
    bool Claim(std::uint32_t s, const char* what) {
        // A number above kMaxRegularSector, or one at or past m_sectorCount, is refused before
        // m_claimed is indexed.
        if (s > kMaxRegularSector || s >= m_sectorCount)
            return Fail(std::string("the chain of ") + what + " leaves the file");
        // A chain that comes back to a sector fails at its second claim, so no walk can take more
        // steps than there are sectors.
        if (m_claimed[s]) return Fail(std::string("the chain of ") + what + " loops or shares sectors");
        m_claimed[s] = true;
        return true;
    }

    bool LoadFat() {
        // The first kHeaderFatSectors table sectors are listed in the header at 0x4C; the rest
        // come from the index chain starting at 0x44.
        const std::uint32_t fatSectors = Get32(m_bytes, 0x2C);
        // Bounding the count by the file's sectors keeps list and m_fat no larger than the file
        // justifies.
        if (fatSectors > m_sectorCount) return Fail("its allocation table is larger than the file");
        std::vector<std::uint32_t> list;
        for (std::size_t i = 0; i < kHeaderFatSectors && list.size() < fatSectors; ++i)
            list.push_back(Get32(m_bytes, 0x4C + 4 * i));
        std::uint32_t difat = Get32(m_bytes, 0x44);
        // Each index sector holds sectorSize / 4 - 1 entries and, in its last 4 bytes, the next
        // index sector, e.g. 127 entries and a link for 512-byte sectors.
        const std::size_t perSector = m_sectorSize / 4 - 1;
        while (list.size() < fatSectors) {
            if (!Claim(difat, "the allocation table's index")) return false;
            const std::string_view sector = Sector(difat, m_sectorSize);
            if (sector.empty()) return Fail("its allocation table's index is cut short");
            for (std::size_t i = 0; i < perSector && list.size() < fatSectors; ++i) list.push_back(Get32(sector, 4 * i));
            difat = Get32(sector, 4 * perSector);
        }
        // Each table sector gives sectorSize / 4 entries, e.g. 128 for 512-byte sectors.
        m_fat.reserve(list.size() * (m_sectorSize / 4));
        for (const std::uint32_t s : list) {
            if (!Claim(s, "the allocation table")) return false;
            const std::string_view sector = Sector(s, m_sectorSize);
            if (sector.empty()) return Fail("its allocation table is cut short");
            for (std::size_t i = 0; i < m_sectorSize; i += 4) m_fat.push_back(Get32(sector, i));
        }
        return true;
    }

    // The sectors of a chain from `start` that holds `length` bytes, each
    // claimed, the last one present as far as the bytes reach.
    bool Chain(std::uint32_t start, std::uint64_t length, const char* what, std::vector<std::uint32_t>* sectors) {
        std::uint32_t s = start;
        // The table is consulted only while bytes remain, so the last sector's next link is never
        // read. A length of 0 visits no sector. e.g. 1000 bytes with 512-byte sectors take two
        // sectors, the second needing only 488 bytes present.
        for (std::uint64_t done = 0; done < length; done += m_sectorSize) {
            if (!Claim(s, what)) return false;
            const std::uint64_t present = std::min<std::uint64_t>(m_sectorSize, length - done);
            if (Sector(s, static_cast<std::size_t>(present)).empty())
                return Fail(std::string("the chain of ") + what + " leaves the file");
            if (sectors) sectors->push_back(s);
            if (done + m_sectorSize < length) {
                if (s >= m_fat.size()) return Fail(std::string("the chain of ") + what + " leaves its table");
                s = m_fat[s];
            }
        }
        return true;
    }

    bool LoadDirectory() {
        std::uint32_t s = Get32(m_bytes, 0x30);
        // The directory has no stated length, so its chain runs until kEndOfChain; Claim bounds
        // the loop.
        while (s != kEndOfChain) {
            if (!Claim(s, "the directory")) return false;
            if (Sector(s, m_sectorSize).empty()) return Fail("its directory is cut short");
            m_directory.push_back(s);
            if (s >= m_fat.size()) return Fail("the chain of the directory leaves its table");
            s = m_fat[s];
        }
        // Every sector of the directory holds sectorSize / kEntrySize entries, whether used or
        // not.
        m_entryCount = m_directory.size() * (m_sectorSize / kEntrySize);
        if (m_entryCount == 0 || Entry(0)[0x42] != kTypeRoot) return Fail("it has no root entry");
        // The root must have neither sibling link (0x44, 0x48); only its child link at 0x4C leads
        // into the tree.
        if (Get32(Entry(0), 0x44) != kNoStream || Get32(Entry(0), 0x48) != kNoStream)
            return Fail("its root entry has siblings");
        m_visited.assign(m_entryCount, false);
        // The root is marked as visited, so a link back to entry 0 is reported as a cycle.
        m_visited[0] = true;
        return true;
    }

    std::string_view Entry(std::size_t index) const {
        const std::size_t perSector = m_sectorSize / kEntrySize;
        // index must be below m_entryCount; LoadDirectory already checked that each directory
        // sector is wholly present.
        return Sector(m_directory[index / perSector], m_sectorSize).substr((index % perSector) * kEntrySize, kEntrySize);
    }

    std::uint64_t StreamSize(std::string_view entry) const {
        const std::uint64_t low = Get32(entry, 0x78);
        // Version 3 files keep 32-bit sizes; the high half may hold anything.
        return m_wideSizes ? low | static_cast<std::uint64_t>(Get32(entry, 0x7C)) << 32 : low;
    }

    bool LoadMiniFat() {
        const std::uint32_t count = Get32(m_bytes, 0x40);
        // The table's sector count is at 0x40 and its chain starts at 0x3C; it is loaded whole
        // from the sectors Chain collected.
        if (count > m_sectorCount) return Fail("its small-stream table is larger than the file");
        std::vector<std::uint32_t> sectors;
        if (count > 0 && !Chain(Get32(m_bytes, 0x3C), static_cast<std::uint64_t>(count) * m_sectorSize,
                                "the small-stream table", &sectors))
            return false;
        for (const std::uint32_t s : sectors) {
            const std::string_view sector = Sector(s, m_sectorSize);
            for (std::size_t i = 0; i < m_sectorSize; i += 4) m_miniFat.push_back(Get32(sector, i));
        }
        // The small streams live in the root entry's stream.
        const std::string_view root = Entry(0);
        m_miniStreamSize = StreamSize(root);
        // The container's size is checked against the file before its chain is walked, and
        // m_miniClaimed gets one flag per 64-byte small sector, rounded up: 200 bytes give 4.
        if (m_miniStreamSize > m_bytes.size()) return Fail("its small-stream container is larger than the file");
        if (!Chain(Get32(root, 0x74), m_miniStreamSize, "the small-stream container", nullptr)) return false;
        m_miniClaimed.assign(static_cast<std::size_t>((m_miniStreamSize + kMiniSectorSize - 1) / kMiniSectorSize),
                             false);
        return true;
    }

    bool MiniChain(std::uint32_t start, std::uint64_t length, const std::string& path) {
        std::uint32_t s = start;
        for (std::uint64_t done = 0; done < length; done += kMiniSectorSize) {
            const std::uint64_t present = std::min<std::uint64_t>(kMiniSectorSize, length - done);
            // The small sector must lie inside the container as far as the stream needs it, e.g. s
            // = 3 with 64 bytes needs a container of at least 256.
            if (s >= m_miniClaimed.size() || static_cast<std::uint64_t>(s) * kMiniSectorSize + present > m_miniStreamSize)
                return Fail("the stream " + Shown(path) + " holds less than its size");
            if (m_miniClaimed[s]) return Fail("the stream " + Shown(path) + " loops or shares sectors");
            m_miniClaimed[s] = true;
            if (done + kMiniSectorSize < length) {
                if (s >= m_miniFat.size()) return Fail("the stream " + Shown(path) + " holds less than its size");
                s = m_miniFat[s];
            }
        }
        return true;
    }

    bool Stream(std::string_view entry, const std::string& path) {
        const std::uint64_t size = StreamSize(entry);
        // m_streamBytes never exceeds the file size, so the subtraction cannot wrap; together all
        // streams may not claim more bytes than the file holds.
        if (size > m_bytes.size() - m_streamBytes) return Fail("its streams hold more than the file");
        m_streamBytes += size;
        const std::uint32_t start = Get32(entry, 0x74);
        // e.g. 4095 bytes go through the small-stream table, 4096 bytes through the main one.
        if (size < kMiniStreamCutoff) return MiniChain(start, size, path);
        std::string what = "the stream " + Shown(path);
        return Chain(start, size, what.c_str(), nullptr);
    }

    // The entry's name, checked; nothing (with the reason) when it cannot
    // be stored.
    std::optional<std::u16string> Name(std::string_view entry) {
        const std::uint16_t length = Get16(entry, 0x40);
        // The field at 0x40 counts bytes including the terminating zero: an even value from 2 to
        // 64.
        if (length < 2 || length > 64 || length % 2 != 0) {
            Fail(length == 0 ? "an entry without a name" : "an entry name whose length is damaged");
            return std::nullopt;
        }
        // e.g. length 12 reads 6 units, and 5 remain once the zero is popped; length 2 leaves an
        // empty name, which NameFault refuses.
        const std::size_t units = length / 2 - 1;
        std::u16string name;
        for (std::size_t i = 0; i <= units; ++i) name.push_back(static_cast<char16_t>(Get16(entry, 2 * i)));
        if (name.back() != 0) {
            Fail("an entry name without its terminating zero");
            return std::nullopt;
        }
        name.pop_back();
        if (const char* fault = NameFault(name)) {
            Fail(fault);
            return std::nullopt;
        }
        return name;
    }

    // A storage still to be walked: its directory index, its nesting depth (the root is 0) and its
    // UTF-8 path (empty for the root).
    struct Storage {
        std::uint32_t index;
        int depth;
        std::string path;
    };

    bool Tree() {
        // Two work lists replace recursion: storages waits for storages still to be walked, and
        // pending for the sibling links under one storage. m_visited spans the whole directory, so
        // no entry is reached twice anywhere.
        std::vector<Storage> storages{{0, 0, {}}};
        while (!storages.empty()) {
            const Storage storage = std::move(storages.back());
            storages.pop_back();
            // Depth is checked when a storage is taken, so one nested too deep fails even when it
            // is empty. e.g. with maxDepth 2, a/b is walked but a/b/c fails.
            if (storage.depth > m_maxDepth)
                return Fail("its storages nest deeper than " + std::to_string(m_maxDepth));
            std::vector<std::u16string> keys;
            std::vector<std::uint32_t> pending;
            if (const std::uint32_t child = Get32(Entry(storage.index), 0x4C); child != kNoStream)
                pending.push_back(child);
            while (!pending.empty()) {
                const std::uint32_t index = pending.back();
                pending.pop_back();
                if (index >= m_entryCount) return Fail("an entry names one outside the directory");
                if (m_visited[index]) return Fail("its entries form a cycle");
                m_visited[index] = true;
                // m_seen counts entries across all storages, bounding the whole walk by
                // maxEntries.
                if (++m_seen > m_maxEntries)
                    return Fail("it holds more than " + std::to_string(m_maxEntries) + " entries");
                const std::string_view entry = Entry(index);
                const std::uint8_t type = static_cast<std::uint8_t>(entry[0x42]);
                if (type != kTypeStorage && type != kTypeStream)
                    return Fail("an entry of unknown type " + std::to_string(type));
                const std::optional<std::u16string> name = Name(entry);
                if (!name) return false;
                keys.push_back(CompareKey(*name));
                for (const std::size_t at : {0x44, 0x48})
                    if (const std::uint32_t sibling = Get32(entry, at); sibling != kNoStream) pending.push_back(sibling);
                // Child names are joined to the storage's path with '/', e.g. "a" and "b" give
                // "a/b".
                const std::string path = storage.path.empty() ? ToUtf8(*name) : storage.path + "/" + ToUtf8(*name);
                if (type == kTypeStorage) {
                    // Storages are listed with size 0 and walked later through the storages list.
                    m_entries.push_back({path, true, 0});
                    storages.push_back({index, storage.depth + 1, path});
                } else {
                    if (!Stream(entry, path)) return false;
                    m_entries.push_back({path, false, StreamSize(entry)});
                }
            }
            // Duplicates are found only after all siblings of one storage are collected, comparing
            // upper-case keys, so "Data" and "DATA" clash.
            std::sort(keys.begin(), keys.end());
            if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
                return Fail("two entries of one storage have the same name");
        }
        return true;
    }

    std::string_view m_bytes;
    int m_maxDepth;
    std::size_t m_maxEntries;
    std::string* m_error;
    // Set for version 4, whose stream sizes are 64-bit.
    bool m_wideSizes = false;
    std::size_t m_sectorSize = 512;
    std::size_t m_sectorCount = 0;
    // One flag per regular sector, shared by every chain.
    std::vector<bool> m_claimed;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_directory;
    std::size_t m_entryCount = 0;
    // One flag per directory entry; set on first visit.
    std::vector<bool> m_visited;
    std::vector<std::uint32_t> m_miniFat;
    std::uint64_t m_miniStreamSize = 0;
    std::vector<bool> m_miniClaimed;
    std::size_t m_seen = 0;
    // The sum of all stream sizes seen so far.
    std::uint64_t m_streamBytes = 0;
    std::vector<CompoundDirectoryEntry> m_entries;
};

}  // namespace

std::optional<std::vector<CompoundDirectoryEntry>> ListCompoundDirectory(std::string_view bytes, int maxDepth,
                                                                         std::size_t maxEntries,
                                                                         std::string* error) {
    // Each call uses a fresh DirectoryWalk; *error is written only on failure.
    return DirectoryWalk(bytes, maxDepth, maxEntries, error).Run();
}

bool IsStorableCompoundName(std::string_view name) {
    // The name must be valid UTF-8 and pass the same checks as names read from a file.
    const std::optional<std::u16string> wide = FromUtf8(name);
    return wide && NameFault(*wide) == nullptr;
}

std::u16string CompoundNameKey(std::string_view name) {
    const std::optional<std::u16string> wide = FromUtf8(name);
    // Text that is not UTF-8 widens each byte to one unit unchanged, so it still yields a key.
    return wide ? CompareKey(*wide) : std::u16string(name.begin(), name.end());
}

std::u16string CompoundNameKey(std::u16string_view name) { return CompareKey(name); }

bool CompoundNameLess(std::u16string_view a, std::u16string_view b) {
    // Shorter names come first, by UTF-16 units, whatever their letters: "Z" sorts before "AB".
    // Names of one length compare by upper-case key, so "abc" comes before "ABD".
    if (a.size() != b.size()) return a.size() < b.size();
    return CompareKey(a) < CompareKey(b);
}

}  // namespace platform
