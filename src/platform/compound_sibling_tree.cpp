/*
 * Rewrites, in a compound file already written, the left and right links and colours of each
 * storage's siblings so that its children form a balanced red-black tree in the format's name
 * order. Balancer reads the header through the caller's CompoundFileAccess and follows the
 * directory's sector chain through the allocation table into one buffer. It rebuilds each
 * storage's sibling tree there, and only then writes the directory sectors back where they were
 * read. The header, allocation tables and streams are read but never changed.
 */
#include "platform/compound_sibling_tree.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/compound_directory.h"
#include "platform/compound_layout.h"

namespace platform {
namespace {

using namespace cfb;

// A directory no file this program writes comes near: 4 Mi entries.
constexpr std::size_t kMaxDirectoryBytes = (std::size_t{4} << 20) * kEntrySize;

enum : std::uint8_t { kRed = 0, kBlack = 1 };
// Byte offsets inside one 128-byte directory entry: the name length, the type, the colour, the
// left and right sibling ids and the first child's id.
enum : std::size_t { kNameLength = 0x40, kType = 0x42, kColour = 0x43, kLeft = 0x44, kRight = 0x48, kChild = 0x4C };

// Little-endian: bytes 01 00 00 00 read as 1; callers keep at+4 within b.
std::uint32_t Get32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
// The inverse of Get32, low byte first; b must already hold at+4 bytes.
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

class Balancer {
public:
    Balancer(const CompoundFileAccess& file, std::string* error) : m_file(file), m_error(error) {}

    bool Run() {
        if (!m_file.read(0, kHeaderSize, m_header)) return Fail("its header cannot be read back");
        // The upper half of the word at 0x1C holds the sector shift; only 9 and 12 (512- and
        // 4096-byte sectors) are accepted.
        const std::uint16_t shift = static_cast<std::uint16_t>(Get32(m_header, 0x1C) >> 16);
        if (shift != 9 && shift != 12) return Fail("its header is not as written");
        m_sectorSize = std::size_t{1} << shift;
        if (!LoadDirectory()) return false;
        const std::size_t count = m_directory.size() / kEntrySize;
        m_placed.assign(count, false);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t type = static_cast<std::uint8_t>(m_directory[i * kEntrySize + kType]);
            // The root has type 5, so entry 0's children are ordered too; a failure in any storage
            // returns before anything is written.
            if ((type == kTypeStorage || type == kTypeRoot) && !Balance(i)) return false;
        }
        // The root stands alone at the top of the directory.
        Link(0, kNoStream, kNoStream, kBlack);
        // m_directory is the chain's sectors joined in order, so its i-th sector-sized slice goes
        // back to m_sectors[i].
        for (std::size_t i = 0; i < m_sectors.size(); ++i)
            if (!m_file.write(Offset(m_sectors[i]),
                              std::string_view(m_directory).substr(i * m_sectorSize, m_sectorSize)))
                return Fail("its directory cannot be written back");
        return true;
    }

private:
    bool Fail(const std::string& why) {
        if (m_error) *m_error = "the compound file's directory could not be ordered: " + why;
        return false;
    }

    // The header takes the first sector-sized slot: with 512-byte sectors, sector 0 starts at 512
    // and sector 3 at 2048.
    std::uint64_t Offset(std::uint32_t sector) const { return (std::uint64_t{sector} + 1) * m_sectorSize; }

    // The allocation table's sector that holds entry `index` of the table.
    std::optional<std::uint32_t> FatSector(std::size_t index) {
        // The header lists the first 109 allocation-table sectors from 0x4C; later ones come from
        // DIFAT sectors chained from 0x44.
        if (index < kHeaderFatSectors) return Get32(m_header, 0x4C + 4 * index);
        // Each DIFAT sector's last word links to the next, leaving 127 slots at 512 bytes: table
        // index 236 is slot 0 of the second DIFAT sector.
        const std::size_t perDifat = m_sectorSize / 4 - 1;
        const std::size_t wanted = (index - kHeaderFatSectors) / perDifat;
        if (m_difatSectors.empty()) m_nextDifat = Get32(m_header, 0x44);
        while (m_difatSectors.size() <= wanted) {
            // A sector id above the regular range, or more DIFAT sectors than the header's count
            // at 0x48, ends the walk, so a looping chain stops; sectors read stay cached.
            if (m_nextDifat > kMaxRegularSector || m_difatSectors.size() >= Get32(m_header, 0x48)) return std::nullopt;
            std::string sector;
            if (!m_file.read(Offset(m_nextDifat), m_sectorSize, sector)) return std::nullopt;
            m_difatSectors.push_back(sector);
            m_nextDifat = Get32(sector, 4 * perDifat);
        }
        return Get32(m_difatSectors[wanted], 4 * ((index - kHeaderFatSectors) % perDifat));
    }

    std::optional<std::uint32_t> Next(std::uint32_t sector) {
        const std::size_t perSector = m_sectorSize / 4;
        const std::size_t index = sector / perSector;
        // The count at 0x2C bounds the table: with 512-byte sectors each table sector covers 128
        // ids, so sector 300 needs table sector 2, slot 44, and fails when the header counts only
        // two.
        if (index >= Get32(m_header, 0x2C)) return std::nullopt;
        // One table sector is cached, so following a chain within it reads nothing more.
        if (m_fatIndex != index) {
            const std::optional<std::uint32_t> fat = FatSector(index);
            if (!fat || *fat > kMaxRegularSector || !m_file.read(Offset(*fat), m_sectorSize, m_fat))
                return std::nullopt;
            m_fatIndex = index;
        }
        return Get32(m_fat, 4 * (sector % perSector));
    }

    bool LoadDirectory() {
        std::unordered_set<std::uint32_t> met;  // a chain that comes back on itself ends here
        for (std::uint32_t s = Get32(m_header, 0x30); s != kEndOfChain;) {
            // Sectors already met catch a cycle, and the cap bounds how much is read.
            if (s > kMaxRegularSector || m_directory.size() >= kMaxDirectoryBytes || !met.insert(s).second)
                return Fail("its directory's chain is not as written");
            std::string sector;
            if (!m_file.read(Offset(s), m_sectorSize, sector)) return Fail("its directory cannot be read back");
            m_sectors.push_back(s);
            m_directory += sector;
            const std::optional<std::uint32_t> next = Next(s);
            if (!next) return Fail("its allocation table cannot be read back");
            s = *next;
        }
        // Entry 0 must be the root, which Balance excludes from every sibling tree and the final
        // Link resets.
        if (m_directory.empty() || static_cast<std::uint8_t>(m_directory[kType]) != kTypeRoot)
            return Fail("it has no root entry");
        return true;
    }

    std::u16string Name(std::uint32_t entry) const {
        const std::size_t at = entry * kEntrySize;
        // The stored length counts bytes with the terminating zero and is capped at the 64-byte
        // field: length 10 gives four characters and a zero, which the trim below drops.
        const std::size_t bytes = std::min<std::size_t>(64, static_cast<std::uint8_t>(m_directory[at + kNameLength]) |
                                                                static_cast<std::uint8_t>(m_directory[at + kNameLength + 1]) << 8);
        std::u16string name;
        for (std::size_t i = 0; i + 1 < bytes; i += 2)
            name.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(m_directory[at + i]) |
                                                 static_cast<std::uint8_t>(m_directory[at + i + 1]) << 8));
        while (!name.empty() && name.back() == 0) name.pop_back();
        return name;
    }

    void Link(std::uint32_t entry, std::uint32_t left, std::uint32_t right, std::uint8_t colour) {
        const std::size_t at = entry * kEntrySize;
        Put32(m_directory, at + kLeft, left);
        Put32(m_directory, at + kRight, right);
        m_directory[at + kColour] = static_cast<char>(colour);
    }

    // The subtree of sorted[lo, hi) with its middle at the top. Halves that
    // differ by at most one fill every level but the last; black down to the
    // last full level and red below it, every path holds the same number of
    // black entries and no red entry has a red child.
    std::uint32_t Build(const std::vector<std::uint32_t>& sorted, std::size_t lo, std::size_t hi, int depth,
                        int fullLevels) {
        if (lo >= hi) return kNoStream;
        // Five sorted children put index 2 at the top, 0 and 1 to its left, 3 and 4 to its right.
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::uint32_t left = Build(sorted, lo, mid, depth + 1, fullLevels);
        const std::uint32_t right = Build(sorted, mid + 1, hi, depth + 1, fullLevels);
        // Every entry in the range gets its left, right and colour overwritten, whatever it held
        // before.
        Link(sorted[mid], left, right, depth < fullLevels ? kBlack : kRed);
        return sorted[mid];
    }

    bool Balance(std::size_t storage) {
        const std::size_t count = m_placed.size();
        std::vector<std::uint32_t> children;
        std::vector<std::uint32_t> pending;
        // The storage's existing sibling tree, walked with an explicit stack, yields the set of
        // its children whatever shape it had.
        if (const std::uint32_t child = Get32(m_directory, storage * kEntrySize + kChild); child != kNoStream)
            pending.push_back(child);
        while (!pending.empty()) {
            const std::uint32_t entry = pending.back();
            pending.pop_back();
            // An id out of range, the root's, or one already met under this or an earlier storage
            // marks a cycle or a shared entry.
            if (entry >= count || entry == 0 || m_placed[entry]) return Fail("its sibling links are not as written");
            m_placed[entry] = true;
            children.push_back(entry);
            for (const std::size_t link : {kLeft, kRight})
                if (const std::uint32_t next = Get32(m_directory, entry * kEntrySize + link); next != kNoStream)
                    pending.push_back(next);
        }
        // Each name's key made once: the shorter name first, names of one
        // length by their upper-case form (as CompoundNameLess orders them).
        std::vector<std::pair<std::u16string, std::uint32_t>> named;
        named.reserve(children.size());
        for (const std::uint32_t c : children) named.emplace_back(CompoundNameKey(Name(c)), c);
        std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
            return a.first < b.first;
        });
        std::vector<std::uint32_t> sorted;
        sorted.reserve(named.size());
        for (const auto& n : named) sorted.push_back(n.second);
        // The number of complete levels: 5 children give bit_width(6) - 1 = 2, so depths 0 and 1
        // are black and depth 2 red; 7 children give 3, all black.
        const int fullLevels = static_cast<int>(std::bit_width(sorted.size() + 1)) - 1;
        Put32(m_directory, storage * kEntrySize + kChild, Build(sorted, 0, sorted.size(), 0, fullLevels));
        return true;
    }

    const CompoundFileAccess& m_file;
    std::string* m_error;
    std::string m_header;
    std::size_t m_sectorSize = 512;
    std::vector<std::string> m_difatSectors;
    std::uint32_t m_nextDifat = kEndOfChain;
    std::string m_fat;
    // SIZE_MAX means no table sector is held in m_fat yet.
    std::size_t m_fatIndex = SIZE_MAX;
    std::vector<std::uint32_t> m_sectors;  // the directory's, in chain order
    std::string m_directory;
    std::vector<bool> m_placed;  // entries already under a storage
};

}  // namespace

bool BalanceSiblingTrees(const CompoundFileAccess& file, std::string* error) { return Balancer(file, error).Run(); }

}  // namespace platform
