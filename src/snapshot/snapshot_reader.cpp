#include "snapshot/snapshot_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/rw_file.h"
#include "snapshot/snapshot_checksum.h"
#include "snapshot/snapshot_store_check.h"
#include "store/ndb/byte_view.h"
#include "store/pst_class.h"

using store::ndb::ByteView;

namespace {

// Records are read in runs of about this many bytes.
constexpr std::size_t kRunBytes = 1 << 20;
// The crypt methods a reader keeps: none, permute, cyclic, 4096-page.
constexpr std::uint8_t kMaxCryptMethod = 3;

// Reads the file front to back; every read is checked against what is left.
class Cursor {
public:
    // Reads the file's first `end` bytes (what precedes its checksum).
    Cursor(const platform::RwFile& file, std::uint64_t end) : m_file(file), m_end(end) {}

    std::uint64_t Left() const { return m_end - m_pos; }
    bool AtEnd() const { return m_pos == m_end; }

    // The next `size` bytes, or false when fewer are left or the read fails.
    bool Take(std::size_t size, std::vector<std::uint8_t>& out) {
        if (size > Left()) return false;
        out.resize(size);
        const platform::ReadResult r = m_file.ReadAt(m_pos, out.data(), size);
        if (r.bytes != size) return false;
        m_pos += size;
        return true;
    }
    bool U32(std::uint32_t& v) { return Number(4, v); }
    bool I32(std::int32_t& v) { return Number(4, v); }
    bool U64(std::uint64_t& v) { return Number(8, v); }
    bool I64(std::int64_t& v) { return Number(8, v); }
    bool U8(std::uint8_t& v) { return Number(1, v); }

    // `count` records of `size` bytes each, handed to `each` one at a time.
    template <class Each>
    bool Records(std::uint64_t count, std::size_t size, Each each) {
        if (count > Left() / size) return false;
        const std::uint64_t perRun = std::max<std::uint64_t>(1, kRunBytes / size);
        std::vector<std::uint8_t> run;
        for (std::uint64_t k = 0; k < count;) {
            const std::uint64_t n = std::min(perRun, count - k);
            if (!Take(static_cast<std::size_t>(n * size), run)) return false;
            for (std::uint64_t j = 0; j < n; ++j, ++k)
                if (!each(ByteView(run.data() + j * size, size), k)) return false;
        }
        return true;
    }

private:
    template <class T>
    bool Number(std::size_t width, T& v) {
        if (!Take(width, m_scratch)) return false;
        std::uint64_t x = 0;
        for (std::size_t i = 0; i < width; ++i) x |= std::uint64_t(m_scratch[i]) << (8 * i);
        v = static_cast<T>(x);
        return true;
    }

    const platform::RwFile& m_file;
    std::uint64_t m_end;
    std::uint64_t m_pos = 0;
    std::vector<std::uint8_t> m_scratch;
};

bool Fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

std::string N(std::uint64_t v) { return std::to_string(v); }

// A length-prefixed, NUL-terminated text; the text is what precedes the first NUL.
bool TakeText(Cursor& in, const char* what, std::string& text, std::string* why) {
    std::uint32_t length = 0;
    if (!in.U32(length)) return Fail(why, std::string("the file ends before the length of the ") + what);
    if (length == 0 || length > kMaxSnapshotPathBytes || length > in.Left())
        return Fail(why, std::string("the ") + what + " is said to be " + N(length) + " bytes long, with " +
                             N(in.Left()) + " bytes left");
    std::vector<std::uint8_t> bytes;
    if (!in.Take(length, bytes)) return Fail(why, std::string("the ") + what + " cannot be read");
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    text.assign(begin, strnlen(begin, bytes.size()));
    return true;
}

// The most entries of one kind a store of `fileSize` bytes can give: every
// node, block and carved heap comes from at least 8 bytes of the store.
std::uint64_t MostEntries(std::uint64_t fileSize) { return fileSize / 8 + 16; }

bool TakeSettings(Cursor& in, RunSettings& s, std::string* why) {
    struct Field {
        const char* name;
        bool (RunSettings::*set)(int);
    };
    static const Field kFields[] = {
        {"file type", &RunSettings::SetFileType},         {"encryption", &RunSettings::SetEncryption},
        {"adjust factor", &RunSettings::SetAdjustFactor}, {"recovery mode", &RunSettings::SetRecoveryMode},
        {"non-English", &RunSettings::SetNonEnglish},     {"plain-text body", &RunSettings::SetPlainTextBody},
    };
    for (const Field& f : kFields) {
        std::int32_t v = 0;
        if (!in.I32(v)) return Fail(why, std::string("the file ends before the ") + f.name + " setting");
        if (!(s.*f.set)(v)) return Fail(why, std::string("the ") + f.name + " setting " + std::to_string(v) + " is out of range");
    }
    return true;
}

bool TakeCarved(Cursor& in, SnapshotData& out, std::string* why) {
    std::uint64_t count = 0;
    if (!in.U64(count)) return Fail(why, "the file ends before the carved item count");
    if (count > in.Left() / CarvedItemRef::kSize || count > MostEntries(out.fileSize) || count > INT_MAX)
        return Fail(why, N(count) + " carved items are more than the file or the store holds");
    out.state.carvedItems.reserve(static_cast<std::size_t>(count));
    std::uint64_t end = 0;  // carved heaps follow one another without overlap
    bool refused = false;
    const bool ok = in.Records(count, CarvedItemRef::kSize, [&](ByteView v, std::uint64_t k) {
        const CarvedItemRef r = CarvedItemRef::FromBytes(v);
        if (r.length == 0 || r.length > PstClass::kMaxCarvedLength || r.fileOffset < end ||
            r.fileOffset > out.fileSize || r.length > out.fileSize - r.fileOffset) {
            refused = true;
            return Fail(why, "carved item " + N(k) + " (" + N(r.length) + " bytes at " + N(r.fileOffset) +
                                 ") lies outside the store or over the one before it");
        }
        end = r.fileOffset + r.length;
        out.state.carvedItems.push_back(r);
        return true;
    });
    return ok || refused ? ok : Fail(why, "the carved items cannot be read");
}

// The base offset lies within the store's size either way; the crypt method
// is one a reader knows.
bool CheckBase(const SnapshotData& out, std::uint8_t crypt, std::string* why) {
    const std::int64_t base = out.state.baseOffset;
    const std::uint64_t magnitude = base < 0 ? 0 - static_cast<std::uint64_t>(base) : static_cast<std::uint64_t>(base);
    if (magnitude > out.fileSize)
        return Fail(why, "the base offset " + std::to_string(base) + " lies outside a store of " + N(out.fileSize) + " bytes");
    if (crypt > kMaxCryptMethod) return Fail(why, "the crypt method " + N(crypt) + " is unknown");
    return true;
}

bool TakeBlocksAndNodes(Cursor& in, SnapshotData& out, std::string* why) {
    if (!TakeText(in, "spill path", out.storedSpillPath, why)) return false;
    std::uint64_t spillLength = 0;
    if (!in.U64(spillLength)) return Fail(why, "the file ends before the spill length");
    const std::uint64_t entries = spillLength / BlockEntry::kSize;
    if (spillLength % BlockEntry::kSize != 0 || spillLength > in.Left() || entries > MostEntries(out.fileSize))
        return Fail(why, "the spill data of " + N(spillLength) + " bytes is no whole number of entries, or more " +
                             "than the file or the store holds");
    ReaderState& st = out.state;
    st.blockEntries.reserve(static_cast<std::size_t>(entries));
    if (!in.Records(entries, BlockEntry::kSize, [&](ByteView v, std::uint64_t) {
            st.blockEntries.push_back(BlockEntry::FromBytes(v));
            return true;
        }))
        return Fail(why, "the spill data cannot be read");

    if (!in.I64(st.baseOffset) || !in.U8(st.cryptMethod)) return Fail(why, "the file ends before the base offset");
    if (!CheckBase(out, st.cryptMethod, why)) return false;

    std::uint64_t nodeCount = 0;
    if (!in.U64(nodeCount)) return Fail(why, "the file ends before the node count");
    if (nodeCount > in.Left() / NodeRecord::kSize || nodeCount > MostEntries(out.fileSize) ||
        nodeCount >= UINT32_MAX)
        return Fail(why, N(nodeCount) + " nodes are more than the file or the store holds");
    st.nodes.reserve(static_cast<std::size_t>(nodeCount));
    if (!in.Records(nodeCount, NodeRecord::kSize, [&](ByteView v, std::uint64_t) {
            st.nodes.push_back(NodeRecord::FromBytes(v));
            return true;
        }))
        return Fail(why, "the nodes cannot be read");
    // The links between the nodes are taken as they are: restoring the reader
    // clamps them to the vector and links the tree again with its loop guard.

    // The block map names each entry by its 1-based number; the sentinel
    // names one past the last.
    std::uint64_t mapCount = 0;
    if (!in.U64(mapCount)) return Fail(why, "the file ends before the block map count");
    if (mapCount > in.Left() / 16 || mapCount > entries + 1)
        return Fail(why, N(mapCount) + " block map entries are more than the file or the spill entries hold");
    bool first = true, refused = false;
    std::uint64_t lastKey = 0;
    auto hint = st.blockIndexMap.end();
    const bool mapOk = in.Records(mapCount, 16, [&](ByteView v, std::uint64_t k) {
        const std::uint64_t key = v.U64(0), value = v.U64(8);
        if ((!first && key <= lastKey) || value == 0 || value > entries + 1) {
            refused = true;
            return Fail(why, "block map entry " + N(k) + " (" + N(key) + " -> " + N(value) +
                                 ") is out of order or names no spill entry");
        }
        first = false;
        lastKey = key;
        hint = st.blockIndexMap.emplace_hint(hint, key, value);
        return true;
    });
    return mapOk || refused ? mapOk : Fail(why, "the block map cannot be read");
}

// The regions that identify the store, when the snapshot keeps them: each
// lies in the store and is no longer than a region is made. Under the second
// mark, which only a snapshot with a checksum has, the store path as the file
// system names it follows.
bool TakeIdentity(Cursor& in, SnapshotData& out, std::string* why) {
    std::vector<std::uint8_t> mark;
    const bool taken = in.Take(sizeof kStoreIdentityMark, mark);
    const bool withPath = taken && std::equal(mark.begin(), mark.end(), std::begin(kStoreIdentityPathMark));
    const bool regionsOnly = taken && std::equal(mark.begin(), mark.end(), std::begin(kStoreIdentityMark));
    if (!(withPath && out.checksummed) && !(regionsOnly && !out.checksummed))
        return Fail(why, N(in.Left() + mark.size()) + " bytes follow the snapshot's end");
    std::uint32_t count = 0;
    if (!in.U32(count) || count > kMaxIdentityRegions || count > in.Left() / 16)
        return Fail(why, "the store's identifying regions are cut short or too many");
    out.identity.reserve(count);
    if (!in.Records(count, 16, [&](ByteView v, std::uint64_t k) {
            const StoreRegion r{v.U64(0), v.U32(8), v.U32(12)};
            if (r.length == 0 || r.length > kMaxIdentityRegionLength || r.fileOffset > out.fileSize ||
                r.length > out.fileSize - r.fileOffset)
                return Fail(why, "identifying region " + N(k) + " lies outside the store");
            out.identity.push_back(r);
            return true;
        }))
        return false;
    if (!withPath) return true;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> bytes;
    if (!in.U32(length) || length == 0 || length > kMaxSnapshotPathBytes || !in.Take(length, bytes))
        return Fail(why, "the store path kept with the identifying regions is cut short or too long");
    if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
        return Fail(why, "the store path kept with the identifying regions holds a NUL");
    out.storeFilePath.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

bool ParseSnapshot(const platform::RwFile& file, SnapshotData& out, std::string* why, bool* damaged) {
    out = SnapshotData{};
    if (damaged) *damaged = false;
    std::uint64_t content = 0;
    switch (CheckSnapshotSum(file, &content)) {
        case SnapshotSumCheck::Fails:
            if (damaged) *damaged = true;
            return Fail(why, "its contents do not match the checksum saved with them: the file was damaged "
                             "after it was saved");
        case SnapshotSumCheck::Matches: out.checksummed = true; break;
        case SnapshotSumCheck::Absent: break;
    }
    Cursor in(file, content);
    std::string path;
    if (!TakeText(in, "store path", path, why)) return false;
    int err = 0;
    const auto storePath = platform::MultiByteToUtf16(platform::CP_ACP, path, &err);
    if (path.empty()) return Fail(why, "the store path is empty");
    if (!storePath)
        return Fail(why, "the store path cannot be converted from the code page " +
                             platform::CodePageName(platform::CP_ACP) + ": " + std::strerror(err));
    out.settings.SetStorePath(*storePath);
    if (!TakeSettings(in, out.settings, why)) return false;
    // Saved without a reader: nothing follows the settings.
    if (in.AtEnd()) return true;
    out.hasResults = true;
    if (!in.U64(out.fileSize)) return Fail(why, "the file ends inside the store size");
    if (out.fileSize == 0) return Fail(why, "the store size is 0");
    out.state.fileSize = out.fileSize;
    if (out.settings.RecoveryMode() == 3) {
        if (!in.I64(out.state.baseOffset) || !in.U8(out.state.cryptMethod))
            return Fail(why, "the file ends before the base offset");
        if (!CheckBase(out, out.state.cryptMethod, why) || !TakeCarved(in, out, why)) return false;
    } else if (!TakeBlocksAndNodes(in, out, why)) {
        return false;
    }
    // A snapshot with a checksum keeps the identifying regions and the path;
    // one without may keep the regions.
    if ((out.checksummed || !in.AtEnd()) && !TakeIdentity(in, out, why)) return false;
    if (!in.AtEnd()) return Fail(why, N(in.Left()) + " bytes follow the snapshot's end");
    // The path exactly as kept wins over the ANSI field, which holds only
    // what its code page can.
    if (!out.storeFilePath.empty()) out.settings.SetStorePath(platform::Utf8ToUtf16(out.storeFilePath));
    return true;
}
