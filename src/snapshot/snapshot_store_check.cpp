#include "snapshot/snapshot_store_check.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "store/ndb/block_trailer.h"
#include "store/ndb/crc.h"
#include "store/ndb/encoding.h"
#include "store/ndb/header.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"

using namespace store::ndb;

namespace {

// Places tried; enough that a real store shows itself, few enough to cost nothing.
constexpr std::size_t kSamples = 16;
// bSig of a heap's header.
constexpr std::uint8_t kHeapSignature = 0xEC;

bool Fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// Indices of up to kSamples items spread evenly over `count`.
std::vector<std::size_t> Spread(std::size_t count) {
    std::vector<std::size_t> at;
    const std::size_t n = std::min(count, kSamples);
    for (std::size_t k = 0; k < n; ++k) at.push_back(k * count / n);
    return at;
}

// Whether the data block the entry names lies where it says: its trailer names
// the same id and size, its signature fits the place, its CRC the bytes.
// -1 when the entry does not lie inside the file (no evidence either way).
int BlockMatches(const PstClass& reader, const BlockEntry& e) {
    const BlockTrailerLayout& T = BlockTrailerLayoutOf(reader.CurrentFormat());
    const std::uint64_t footprint = T.Footprint(e.cb);
    std::uint64_t at = 0;
    if (e.cb > T.maxData || !reader.StoreRange(e.ib, footprint, at)) return -1;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(footprint));
    if (reader.m_storeFile.ReadAt(at, bytes.data(), bytes.size()).bytes != bytes.size()) return -1;
    return FitOfBlock(T, ByteView(bytes.data(), bytes.size()), e.ib, e.bid, e.cb) == BlockFit::Sound;
}

// Whether a carved heap is still a heap of that length where it was found.
int HeapMatches(PstClass& reader, const CarvedItemRef& r) {
    std::vector<std::uint8_t> bytes;
    if (!reader.ReadCarvedBytes(r.fileOffset, r.length, bytes)) return -1;
    return PstClass::CarvedHeapLength(ByteView(bytes.data(), bytes.size())) == r.length;
}

// The region [offset, offset + length) as the file holds it now; nothing
// when it does not lie wholly in the file.
std::optional<StoreRegion> RegionNow(const PstClass& reader, std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t size = reader.m_storeFile.Length();
    if (length == 0 || length > kMaxIdentityRegionLength || offset > size || length > size - offset) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (reader.m_storeFile.ReadAt(offset, bytes.data(), bytes.size()).bytes != bytes.size()) return std::nullopt;
    return StoreRegion{offset, static_cast<std::uint32_t>(length), StoreCrc(bytes.data(), bytes.size())};
}

// Which region differs from what the snapshot kept: -1 when none does.
int DifferingRegion(const PstClass& reader, const std::vector<StoreRegion>& kept) {
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::optional<StoreRegion> now = RegionNow(reader, kept[k].fileOffset, kept[k].length);
        if (!now || *now != kept[k]) return static_cast<int>(k);
    }
    return -1;
}

}  // namespace

std::vector<StoreRegion> StoreIdentity(const PstClass& reader, std::span<const BlockEntry> blocks,
                                       std::span<const CarvedItemRef> carved) {
    std::vector<StoreRegion> out;
    const std::uint64_t size = reader.m_storeFile.Length();
    const std::int64_t base = reader.m_nBaseOffset;
    const std::uint64_t header = base >= 0 && static_cast<std::uint64_t>(base) < size ? static_cast<std::uint64_t>(base) : 0;
    if (auto r = RegionNow(reader, header, std::min<std::uint64_t>(kUnicodeHeaderSize, size - std::min(size, header))))
        out.push_back(*r);
    const BlockTrailerLayout& T = BlockTrailerLayoutOf(reader.CurrentFormat());
    for (std::size_t k : Spread(blocks.size())) {
        const BlockEntry& e = blocks[k];
        std::uint64_t at = 0;
        if (e.cb > T.maxData || !reader.StoreRange(e.ib, T.Footprint(e.cb), at)) continue;
        if (auto r = RegionNow(reader, at, T.Footprint(e.cb))) out.push_back(*r);
    }
    for (std::size_t k : Spread(carved.size()))
        if (auto r = RegionNow(reader, carved[k].fileOffset, carved[k].length)) out.push_back(*r);
    return out;
}

bool CheckSnapshotStore(PstClass& reader, SnapshotData& data, std::string* why) {
    const std::uint64_t size = reader.m_storeFile.Length();
    if (size != data.fileSize)
        return Fail(why, "the store file is " + std::to_string(size) + " bytes long; the snapshot was made of one of " +
                             std::to_string(data.fileSize) + " bytes");
    // Everything below reads the store where the snapshot says it starts; no
    // detection runs that could move that (the fallback search for a store's
    // start finds another place in a damaged file).
    ReaderState& st = data.state;
    reader.m_nBaseOffset = st.baseOffset;
    reader.m_cryptMethod = st.cryptMethod;
    const int mode = data.settings.RecoveryMode();
    const int encryption = data.settings.Encryption();
    if (mode == 1) {
        // The Standard scan read the header there with the snapshot's class
        // and setting; a store it cannot be read from is not the one scanned,
        // nor one whose version names the other format.
        if (reader.ReadHeader(static_cast<std::uint8_t>(encryption & 0xFF)) != 1)
            return Fail(why, "the store file's header cannot be read");
        std::uint8_t head[12] = {};
        const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(st.baseOffset, 0));
        if (reader.m_storeFile.ReadAt(at, head, sizeof head).bytes == sizeof head) {
            const std::uint16_t version = ByteView(head, sizeof head).U16(10);
            const bool ansi = StoreHeader::IsAnsiVersion(version), unicode = version >= 21;
            if ((ansi || unicode) && ansi != (data.settings.FileType() == 1))
                return Fail(why, "the store file is not of the snapshot's file type");
        }
        st.b4KPages = reader.m_b4KPages;
    } else {
        // The Advanced sweep takes the page format from the setting alone.
        st.b4KPages = encryption == kCrypt4KCompressed ? 1 : 0;
        reader.m_b4KPages = st.b4KPages;
        // and the encoding of a 4096-page store's blocks from the blocks.
        st.sweptBlocks = mode == 2;
    }
    reader.m_nBaseOffset = st.baseOffset;
    reader.m_cryptMethod = st.cryptMethod;

    const char* places = mode == 3 ? "items" : "blocks";
    if (!data.identity.empty()) {
        const int differs = DifferingRegion(reader, data.identity);
        if (differs == 0)
            return Fail(why, "the store file's header is not the one the snapshot was made of");
        if (differs > 0)
            return Fail(why, "the store file does not hold the " + std::string(places) + " the snapshot names");
        return true;
    }
    // A snapshot saved before the regions were kept: more than half of the
    // places tried that lie in the file must hold what the snapshot names.
    // Not all: a damaged store has blocks that never matched their entries
    // (a scribbled page, a flipped byte), and the scan read past them. Another
    // store, even one of the same layout and size, matches next to none.
    std::size_t tried = 0, matched = 0;
    auto count = [&](int m) {
        if (m < 0) return;
        ++tried;
        matched += m;
    };
    if (mode == 3) {
        for (std::size_t k : Spread(st.carvedItems.size())) count(HeapMatches(reader, st.carvedItems[k]));
    } else {
        // Data blocks only: internal blocks are stored unencoded, and a copy
        // of the same mailbox written with another encoding shares them.
        std::vector<std::size_t> data;
        for (std::size_t k = 0; k < st.blockEntries.size(); ++k)
            if (!BlockId{st.blockEntries[k].bid}.IsInternal() && st.blockEntries[k].cb > 0) data.push_back(k);
        for (std::size_t k : Spread(data.size())) count(BlockMatches(reader, st.blockEntries[data[k]]));
    }
    if (2 * matched <= tried && tried > 0)
        return Fail(why, "the store file does not hold the " + std::string(places) + " the snapshot names");
    return true;
}

bool CheckRestoredStore(PstClass& reader, std::string* why) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < reader.m_nodes.size(); ++i) {
        const int type = PstClass::NidType(reader.m_nodes[i].nid);
        if ((type == 2 || type == 3 || type == 4) && reader.m_nodes[i].bidData != 0) candidates.push_back(i);
    }
    std::size_t tried = 0, heaps = 0;
    std::vector<std::uint8_t> bytes;
    for (std::size_t k : Spread(candidates.size())) {
        const std::uint64_t bid = reader.m_nodes[candidates[k]].bidData;
        if (BlockId{bid}.IsInternal() || reader.ReadBlockByBid(bid, bytes) < 4) continue;
        ++tried;
        heaps += bytes[2] == kHeapSignature;
    }
    if (tried > 0 && heaps == 0)
        return Fail(why, "no folder or message of the snapshot reads from the store file as it did");
    return true;
}
