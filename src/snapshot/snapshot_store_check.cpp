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

SnapshotStoreFit CheckSnapshotStore(PstClass& reader, SnapshotData& data, std::string* why) {
    // How the store in place differs from the one the snapshot was made of.
    std::vector<std::string> changes;
    const std::uint64_t size = reader.m_storeFile.Length();
    if (size != data.fileSize)
        changes.push_back("the store file is " + std::to_string(size) + " bytes long; the snapshot was made of one of " +
                          std::to_string(data.fileSize) + " bytes");
    // Everything below reads the store where the snapshot says it starts; no
    // detection runs that could move that (the fallback search for a store's
    // start finds another place in a damaged file).
    ReaderState& st = data.state;
    reader.m_nBaseOffset = st.baseOffset;
    reader.m_cryptMethod = st.cryptMethod;
    const int mode = data.settings.RecoveryMode();
    const int encryption = data.settings.Encryption();
    bool headerRead = true;
    if (mode == 1) {
        // The Standard scan read the header there with the snapshot's class
        // and setting; a store it cannot be read from has changed or is
        // another, as is one whose version names the other format.
        if (reader.ReadHeader(static_cast<std::uint8_t>(encryption & 0xFF)) != 1) {
            headerRead = false;
            changes.push_back("the store file's header cannot be read");
            reader.m_b4KPages = encryption == kCrypt4KCompressed ? 1 : 0;
        } else {
            std::uint8_t head[12] = {};
            const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(st.baseOffset, 0));
            if (reader.m_storeFile.ReadAt(at, head, sizeof head).bytes == sizeof head) {
                const std::uint16_t version = ByteView(head, sizeof head).U16(10);
                const bool ansi = StoreHeader::IsAnsiVersion(version), unicode = version >= 21;
                if ((ansi || unicode) && ansi != (data.settings.FileType() == 1)) {
                    headerRead = false;
                    changes.push_back("the store file is not of the snapshot's file type");
                }
            }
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

    // Whether it is the same store at all rests on the blocks (or carved
    // items) the snapshot names, at places spread over the store: the same
    // store, grown, cut, or written to since, still holds most of them;
    // another store holds next to none, even one of the same layout and
    // size. Only the places that lie in the file now count.
    const std::string places = mode == 3 ? "items" : "blocks";
    std::size_t tried = 0, held = 0;
    bool headerHolds = headerRead;
    if (!data.identity.empty()) {
        // The regions: the header first (it always lies in a store), then
        // the blocks or items; each must hold the very bytes it held.
        for (std::size_t k = 0; k < data.identity.size(); ++k) {
            const StoreRegion& kept = data.identity[k];
            const std::optional<StoreRegion> now = RegionNow(reader, kept.fileOffset, kept.length);
            if (k == 0) {
                if (headerRead && (!now || *now != kept)) {
                    headerHolds = false;
                    changes.push_back("the store file's header is not the one the snapshot was made of");
                }
                continue;
            }
            if (!now) continue;
            ++tried;
            held += *now == kept;
        }
    } else {
        // A snapshot saved before the regions were kept: the places are
        // tried for what the snapshot says lies there. Not all need to hold:
        // a damaged store has blocks that never matched their entries (a
        // scribbled page, a flipped byte), and the scan read past them.
        auto count = [&](int m) {
            if (m < 0) return;
            ++tried;
            held += m;
        };
        if (mode == 3) {
            for (std::size_t k : Spread(st.carvedItems.size())) count(HeapMatches(reader, st.carvedItems[k]));
        } else {
            // Data blocks only: internal blocks are stored unencoded, and a
            // copy of the same mailbox written with another encoding shares
            // them.
            std::vector<std::size_t> data;
            for (std::size_t k = 0; k < st.blockEntries.size(); ++k)
                if (!BlockId{st.blockEntries[k].bid}.IsInternal() && st.blockEntries[k].cb > 0) data.push_back(k);
            for (std::size_t k : Spread(data.size())) count(BlockMatches(reader, st.blockEntries[data[k]]));
        }
    }
    const bool sameStore = tried > 0 ? 2 * held > tried : headerHolds;
    if (!sameStore && tried > 0) changes.push_back("the store file does not hold the " + places + " the snapshot names");
    // The regions hold the bytes as the scan read them, a damaged block's
    // too: one that differs was written since.
    if (sameStore && !data.identity.empty() && held < tried)
        changes.push_back(std::to_string(tried - held) + " of the " + std::to_string(tried) + " " + places +
                          " of the store file that the snapshot names hold other bytes");
    if (changes.empty()) return SnapshotStoreFit::Same;
    std::string text;
    for (const std::string& change : changes) text += (text.empty() ? "" : "; ") + change;
    Fail(why, text);
    return sameStore ? SnapshotStoreFit::Changed : SnapshotStoreFit::Other;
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
