// The Advanced sweep: the node and block B-tree leaf pages are found by
// reading every page of the file, in place of the header and the tree roots.
#include <algorithm>
#include <exception>
#include <optional>
#include <queue>
#include <unordered_set>
#include <unordered_map>
#include <string>

#include "platform/window_message.h"
#include "store/ndb/btree_entry.h"
#include "store/ndb/encoding.h"
#include "store/ndb/hex_text.h"
#include "store/ndb/ids.h"
#include "store/ndb/page.h"
#include "store/ndb/page_trailer.h"
#include "store/ndb/block_trailer.h"
#include "store/pst_class.h"
#include "store/recovery/chunk_reader.h"

using namespace store::ndb;

namespace {

// Store offsets of the first B-tree page: pages before it are the header and
// the first map pages.
constexpr std::uint64_t kFirstPage512 = 0x4800;
constexpr std::uint64_t kFirstPage4K = 0x21000;

// How many heaps decide the encoding of a 4 KiB store's blocks.
constexpr int kEncodingSamples = 32;

bool IsHeapStart(const std::vector<std::uint8_t>& b) { return b.size() >= 4 && b[2] == 0xEC; }

// The file offset of the first page of the sweep: the first page's store
// offset through the base, moved on by whole pages while it lies before the
// file's start (the store's first bytes lost).
std::uint64_t FirstSweepOffset(std::int64_t base, std::uint64_t firstPage, std::uint64_t pageSize) {
    const std::int64_t at = base + static_cast<std::int64_t>(firstPage);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    const std::uint64_t back = static_cast<std::uint64_t>(-at);
    return (pageSize - back % pageSize) % pageSize;
}

// The id of a B-tree page, from its trailer.
std::uint64_t PageId(const PageLayout& L, const ByteView& page) {
    return page.Id(L.ptypeOffset + (L.wideIds ? 8 : 4), L.wideIds);
}

// The fault of a sound page, as the sweep keeps the faults of failing ones.
constexpr std::uint32_t kSoundPage = UINT32_MAX;

// The node ids a sound node page holds run from `first` to `last`.
struct NodePageRange {
    std::uint64_t first, last, pageId;
};

}  // namespace

void PstClass::SetSweptBlockFormat(std::uint8_t cryptSetting) {
    m_cryptMethod = cryptSetting;
    if (WideIds()) m_b4KPages = cryptSetting == kCrypt4KCompressed ? 1 : 0;
    // No header names the method of a 4096-page store's blocks here: the
    // sweep finds it from the blocks themselves once the index is built.
    m_blockCoding = WideIds() ? UnicodeBlockCoding(m_b4KPages != 0, cryptSetting, m_parsedHeader.bCryptMethod)
                              : BlockCoding{false, cryptSetting};
}

std::uint8_t PstClass::DetectSweptDataEncoding() {
    int votes[3] = {0, 0, 0};
    int samples = 0;
    m_parsedHeader.bCryptMethod = kCryptNone;  // blocks are inflated only, while testing
    m_blockCoding.method = kCryptNone;
    for (std::size_t i = 1; i < m_nodes.size() && samples < kEncodingSamples && Running(); ++i) {
        const int type = NidType(m_nodes[i].nid);
        if (type != 2 && type != 4) continue;
        const BlockRef ref = LookupBlock(m_nodes[i].bidData);
        std::vector<std::uint8_t> bytes;
        if (!ref.found || BlockId{ref.bid}.IsInternal() || !ReadDataBlock(ref, bytes) || bytes.size() < 4) continue;
        ++samples;
        for (std::uint8_t method : {kCryptNone, kCryptPermute, kCryptCyclic}) {
            std::vector<std::uint8_t> copy(bytes.begin(), bytes.begin() + 4);
            DecodeBlock(ref.bid, copy.data(), copy.size(), method);
            if (IsHeapStart(copy)) ++votes[method];
        }
    }
    std::uint8_t best = kCryptNone;
    for (std::uint8_t m : {kCryptPermute, kCryptCyclic})
        if (votes[m] > votes[best]) best = m;
    return best;
}

// A store keeps old copies of its B-tree pages in space it has not reused:
// an old copy maps a node to the blocks it had before it last changed, or a
// block id to a place since reused. Freed pages are also partly overwritten
// by other data while their trailer stays, so a page can pass the type test
// and hold nothing but noise. A block entry of a page whose trailer checks
// out (signature and CRC) outweighs those of pages that fail. The entries
// that name one node, from sound and failing pages alike, are settled once
// the sweep is done, by whether their blocks are there at the places named,
// then by the newest page (page ids only grow as a store is written): the
// current leaf with one byte changed still holds the current entries, where
// an old sound copy names blocks long gone. An entry of a failing page that
// names another node's data block is noise and counts for nothing beside a
// sound rival. Ids keep the place in the node vector and the spill file
// where the sweep first met them; a node named only by failing pages comes
// after the others.
struct PstClass::SweptCandidates {
    // Entries of a failing page keep its fault (kSound for a sound page),
    // as a place in pageFaults.
    static constexpr std::uint32_t kSound = kSoundPage;
    struct Node {
        NodeLeafEntry e;
        std::uint64_t pageId;
        std::uint32_t fault = kSound;
    };
    struct Block {
        BlockEntry e;
        std::uint64_t pageId;
        std::uint32_t fault = kSound;
    };
    std::vector<std::string> pageFaults;
    std::uint32_t pageFault = kSound;  // the fault of the page being swept
    // By node index: the page the entry in the vector came from (all of them
    // are from sound pages). With its sound rivals it also tells the newest
    // sound page that names the id.
    std::vector<std::uint64_t> nodePageIds;
    // By block number (0 unused): the page of the entry taken, and whether
    // that page is sound.
    std::vector<std::uint64_t> blockPageIds;
    std::vector<bool> blockSound;
    std::vector<std::uint32_t> blockFault;  // the failing page's fault
    // Other entries for a node index (of failing pages too) or block number
    // (of the same weight).
    std::unordered_map<std::size_t, std::vector<Node>> nodeRivals;
    std::unordered_map<std::uint64_t, std::vector<Block>> blockRivals;
    std::vector<NodePageRange> soundNodePages;
    // Node ids that only failing pages name, in the order first met.
    std::vector<std::uint64_t> lastResortOrder;
    std::unordered_map<std::uint64_t, std::vector<Node>> lastResort;
};

namespace {

bool SameNode(const NodeLeafEntry& a, const NodeLeafEntry& b) {
    return a.bidData == b.bidData && a.bidSub == b.bidSub && a.nidParent == b.nidParent;
}

// Copies of one block entry differ at most in the reference count.
bool SameBlock(const BlockEntry& a, const BlockEntry& b) { return a.bid == b.bid && a.ib == b.ib && a.cb == b.cb; }

// Of two copies of one entry, a sound page's stands for it, then the newer.
template <class Candidate, class Same>
void AddRival(std::vector<Candidate>& rivals, const Candidate& c, Same same) {
    for (Candidate& r : rivals)
        if (same(r.e, c.e)) {
            const bool sounder = (c.fault == kSoundPage) != (r.fault == kSoundPage);
            if (sounder ? c.fault == kSoundPage : c.pageId > r.pageId) r = c;
            return;
        }
    rivals.push_back(c);
}

// Blocks are checked in the order they lie in the file, through a buffer of
// their own: rival entries are few, and where they are many (a store whose
// pages all fail) they are read front to back. A chunk holds the largest
// block whole, so no block is taken for absent for its size.
constexpr std::size_t kPresenceChunk = kMaxBlockFootprint;

}  // namespace

void PstClass::TakeSweptNode(const NodeLeafEntry& e, std::uint64_t pageId, bool sound, SweptCandidates& c) {
    const auto it = m_nidIndexMap.find(e.nid);
    if (it == m_nidIndexMap.end()) {
        if (!sound) {
            auto [at, added] = c.lastResort.try_emplace(e.nid);
            if (added) c.lastResortOrder.push_back(e.nid);
            AddRival(at->second, SweptCandidates::Node{e, pageId, c.pageFault}, SameNode);
            return;
        }
        if (!AddNode(e)) return;
        c.nodePageIds.resize(m_nodes.size(), pageId);
        // What failing pages named it with before are its rivals now.
        if (const auto met = c.lastResort.find(e.nid); met != c.lastResort.end()) {
            std::vector<SweptCandidates::Node>& rivals = c.nodeRivals[m_nodes.size() - 1];
            for (const SweptCandidates::Node& n : met->second)
                if (!SameNode(n.e, e)) AddRival(rivals, n, SameNode);
            c.lastResort.erase(met);
        }
        return;
    }
    // Only sound entries are in the vector (node 0 aside).
    const std::size_t i = it->second;
    if (i == 0 || i >= m_nodes.size() || i >= c.nodePageIds.size()) return;
    NodeRecord& r = m_nodes[i];
    const NodeLeafEntry current{r.nid, r.bidData, r.bidSub, r.nidParent};
    if (SameNode(current, e)) {
        if (sound) c.nodePageIds[i] = std::max(c.nodePageIds[i], pageId);
        return;
    }
    AddRival(c.nodeRivals[i], SweptCandidates::Node{e, pageId, sound ? SweptCandidates::kSound : c.pageFault},
             SameNode);
}

// Block entries go to the spill file's mirror as they are met, and to the
// file itself once, in large writes, when the sweep is done.
void PstClass::TakeSweptBlock(const BlockLeafEntry& b, std::uint64_t pageId, bool sound, SweptCandidates& c) {
    const BlockEntry e{b.bid, b.ib, b.cb, b.cRef, b.padding};
    const auto [it, added] = m_blockIndexMap.try_emplace(BlockId{b.bid}.Reduced(), m_nBlockCount);
    if (added) {
        m_spillEntries.push_back(e);
        c.blockPageIds.push_back(pageId);
        c.blockSound.push_back(sound);
        c.blockFault.push_back(c.pageFault);
        ++m_nBlockCount;
        return;
    }
    const std::uint64_t n = it->second;
    if (n == 0 || n >= c.blockPageIds.size() || n > m_spillEntries.size()) return;
    if (c.blockSound[n] && !sound) return;
    if (sound && !c.blockSound[n]) {
        // The first sound entry outweighs every entry of a failing page.
        c.blockPageIds[n] = pageId;
        c.blockSound[n] = true;
        c.blockFault[n] = SweptCandidates::kSound;
        m_spillEntries[n - 1] = e;
        c.blockRivals.erase(n);
        return;
    }
    if (SameBlock(m_spillEntries[n - 1], e)) {
        if (pageId > c.blockPageIds[n]) {
            c.blockPageIds[n] = pageId;
            c.blockFault[n] = c.pageFault;
            m_spillEntries[n - 1] = e;
        }
        return;
    }
    AddRival(c.blockRivals[n], SweptCandidates::Block{e, pageId, c.pageFault}, SameBlock);
}

int PstClass::SweptBlockPresence(store::recovery::ChunkReader& reader, const BlockEntry& e) {
    const BlockTrailerLayout& T = BlockTrailerLayoutOf(CurrentFormat());
    if (e.cb > T.maxData) return 0;
    const std::uint64_t footprint = T.Footprint(e.cb);
    std::uint64_t at = 0;
    if (!StoreRange(e.ib, footprint, at)) return 0;
    const ByteView bytes = reader.At(at, static_cast<std::size_t>(footprint));
    if (bytes.size() < footprint) return 0;
    switch (FitOfBlock(T, bytes, e.ib, e.bid, e.cb)) {
        case BlockFit::Sound: return 2;
        case BlockFit::DataChanged: return 1;  // the block is there, its data has changed
        case BlockFit::Foreign: break;
    }
    return 0;
}

namespace {

// The presence of each block (as SweptBlockPresence), read in file order.
template <class Presence>
std::vector<int> PresenceOf(const std::vector<BlockEntry>& blocks, Presence presence) {
    std::vector<std::size_t> order(blocks.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return blocks[a].ib < blocks[b].ib; });
    std::vector<int> found(blocks.size(), 0);
    for (std::size_t k : order) found[k] = presence(blocks[k]);
    return found;
}

}  // namespace

void PstClass::SettleSweptBlocks(SweptCandidates& c) {
    if (c.blockRivals.empty()) return;
    // Every rival with the entry in place, numbered in one list.
    std::vector<BlockEntry> blocks;
    std::vector<std::uint64_t> pageIds, numbers;
    std::vector<std::uint32_t> faults;
    for (const auto& [n, rivals] : c.blockRivals) {
        blocks.push_back(m_spillEntries[n - 1]);
        pageIds.push_back(c.blockPageIds[n]);
        faults.push_back(c.blockFault[n]);
        numbers.push_back(n);
        for (const SweptCandidates::Block& r : rivals) {
            blocks.push_back(r.e);
            pageIds.push_back(r.pageId);
            faults.push_back(r.fault);
            numbers.push_back(n);
        }
    }
    store::recovery::ChunkReader reader(m_storeFile, kPresenceChunk);
    const std::vector<int> presence =
        PresenceOf(blocks, [&](const BlockEntry& e) { return Running() ? SweptBlockPresence(reader, e) : 0; });
    for (std::size_t k = 0; k < blocks.size();) {
        const std::uint64_t n = numbers[k];
        std::size_t best = k;
        for (++k; k < blocks.size() && numbers[k] == n; ++k)
            if (presence[k] > presence[best] || (presence[k] == presence[best] && pageIds[k] > pageIds[best])) best = k;
        m_spillEntries[n - 1] = blocks[best];
        c.blockPageIds[n] = pageIds[best];
        c.blockFault[n] = faults[best];
    }
    c.blockRivals.clear();
}

void PstClass::MarkSweptUnsoundEntries(SweptCandidates& c, const std::vector<std::uint64_t>& nids,
                                       const std::vector<std::uint32_t>& faults) {
    if (c.pageFaults.empty()) return;
    std::vector<std::uint32_t> pageAt(c.pageFaults.size(), UINT32_MAX);  // each page's fault kept once
    auto keep = [&](std::uint32_t fault) {
        if (pageAt[fault] == UINT32_MAX) pageAt[fault] = AddUnsoundPage(c.pageFaults[fault]);
        return pageAt[fault];
    };
    const std::size_t blocks = std::min<std::size_t>(c.blockFault.size(), m_spillEntries.size() + 1);
    for (std::size_t n = 1; n < blocks; ++n)
        if (c.blockFault[n] < c.pageFaults.size())
            m_unsoundBlockEntries.emplace(BlockId{m_spillEntries[n - 1].bid}.Reduced(), keep(c.blockFault[n]));
    for (std::size_t k = 0; k < nids.size(); ++k)
        if (faults[k] < c.pageFaults.size() && FindNodeIndex(nids[k]) >= 0)
            m_unsoundNodeEntries.emplace(nids[k], keep(faults[k]));
}

void PstClass::NoteSweptOlderCopies(const std::vector<std::pair<NodeLeafEntry, NodeLeafEntry>>& taken) {
    if (taken.empty()) return;
    const BlockTrailerLayout& T = BlockTrailerLayoutOf(CurrentFormat());
    store::recovery::ChunkReader reader(m_storeFile, kPresenceChunk);
    // Why a block of the newer entry fails, as the item's blocks are told.
    auto faultOf = [&](std::uint64_t bid) -> std::string {
        if (bid == 0) return {};
        const BlockRef ref = LookupBlock(bid);
        if (!ref.found) return "block " + Hex(bid) + " is not in the block index";
        std::uint64_t at = 0;
        const std::uint64_t footprint = T.Footprint(ref.cb);
        if (ref.cb > T.maxData || !StoreRange(ref.ib, footprint, at))
            return "block " + Hex(bid) + " lies past the end of the file";
        const ByteView bytes = reader.At(at, static_cast<std::size_t>(footprint));
        return BlockTrailerFault(T, bytes, ref.ib, ref.bid, ref.cb);
    };
    for (const auto& [older, newer] : taken) {
        std::string fault = faultOf(newer.bidData);
        if (fault.empty()) fault = faultOf(newer.bidSub);
        if (fault.empty()) fault = "block " + Hex(newer.bidData) + " could not be checked";
        m_olderCopies[older.nid] = {std::move(fault), older.bidData};
    }
}

namespace {

// For each of `count` ids (ascending, id(k) the k-th), the newest of the
// pages whose range holds it, handed to found(k, page id): a node that a
// newer sound page's range holds without naming it had been removed from the
// store when that page was written.
template <class Id, class Found>
void NewestPageHolding(std::vector<NodePageRange> pages, std::size_t count, Id id, Found found) {
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::priority_queue<std::pair<std::uint64_t, std::uint64_t>> open;  // page id, last id of its range
    std::size_t next = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t nid = id(k);
        for (; next < pages.size() && pages[next].first <= nid; ++next) open.emplace(pages[next].pageId, pages[next].last);
        while (!open.empty() && open.top().second < nid) open.pop();
        if (!open.empty()) found(k, open.top().first);
    }
}

}  // namespace

void PstClass::SettleSweptNodes(SweptCandidates& c) {
    // The nodes to weigh: rivals of sound entries, and those only failing
    // pages name.
    struct Weighed {
        NodeLeafEntry e;
        std::uint64_t pageId;
        std::size_t group;
        std::uint32_t fault = SweptCandidates::kSound;
    };
    std::vector<Weighed> nodes;
    std::vector<std::size_t> groupIndex;  // the node index of a rival group, 0 for last resort
    for (const auto& [i, rivals] : c.nodeRivals) {
        const NodeRecord& r = m_nodes[i];
        nodes.push_back({{r.nid, r.bidData, r.bidSub, r.nidParent}, c.nodePageIds[i], groupIndex.size()});
        for (const SweptCandidates::Node& n : rivals) nodes.push_back({n.e, n.pageId, groupIndex.size(), n.fault});
        groupIndex.push_back(i);
    }
    for (const std::uint64_t nid : c.lastResortOrder) {
        const auto it = c.lastResort.find(nid);
        if (it == c.lastResort.end()) continue;
        for (const SweptCandidates::Node& n : it->second) nodes.push_back({n.e, n.pageId, groupIndex.size(), n.fault});
        groupIndex.push_back(0);
    }

    // The blocks they name, each looked up and read once.
    std::vector<BlockEntry> blocks;
    std::unordered_map<std::uint64_t, std::size_t> blockOf;  // bid to its place in `blocks`
    auto note = [&](std::uint64_t bid) {
        if (bid == 0 || blockOf.count(bid)) return;
        const BlockRef ref = LookupBlock(bid);
        if (!ref.found) return;
        blockOf.emplace(bid, blocks.size());
        blocks.push_back({ref.bid, ref.ib, ref.cb, ref.cRef, 0});
    };
    for (const Weighed& w : nodes) {
        note(w.e.bidData);
        note(w.e.bidSub);
    }
    store::recovery::ChunkReader reader(m_storeFile, kPresenceChunk);
    const std::vector<int> presence =
        PresenceOf(blocks, [&](const BlockEntry& e) { return Running() ? SweptBlockPresence(reader, e) : 0; });
    auto presenceOf = [&](std::uint64_t bid) {
        const auto it = blockOf.find(bid);
        return it == blockOf.end() ? 0 : presence[it->second];
    };
    // A node's weight: the lesser presence of its data and subnode blocks,
    // then that of its data block.
    auto weight = [&](const NodeLeafEntry& e) {
        const int data = presenceOf(e.bidData);
        return 3 * (e.bidSub == 0 ? data : std::min(data, presenceOf(e.bidSub))) + data;
    };

    // The data blocks the sound entries name, by node: an entry of a failing
    // page that names another node's data block is noise. Made only when
    // such an entry has a sound rival.
    std::unordered_set<std::uint64_t> soundData;
    auto claimedByAnother = [&](const Weighed& w, std::size_t i) {
        if (w.fault == SweptCandidates::kSound || i == 0 || w.e.bidData == m_nodes[i].bidData) return false;
        if (soundData.empty())
            for (std::size_t n = 1; n < m_nodes.size(); ++n) soundData.insert(m_nodes[n].bidData);
        return soundData.count(w.e.bidData) != 0;
    };

    // Of each group, the entry to take, and the newest sound page that names it.
    struct Chosen {
        NodeLeafEntry e;
        std::uint64_t named;
        std::size_t index;  // 0 for last resort
        std::uint32_t fault;
        // The newest entry, when it lost to an older one for its blocks.
        std::optional<NodeLeafEntry> newer;
    };
    std::vector<Chosen> chosen;
    for (std::size_t k = 0; k < nodes.size();) {
        const std::size_t group = nodes[k].group;
        const std::size_t i = groupIndex[group];
        std::size_t best = k;
        std::optional<std::size_t> newest;
        int bestWeight = -2;
        std::uint64_t named = 0;
        for (; k < nodes.size() && nodes[k].group == group; ++k) {
            const Weighed& n = nodes[k];
            if (n.fault == SweptCandidates::kSound || i == 0) named = std::max(named, n.pageId);
            // An entry of a failing page counts by what its blocks hold
            // alone: with none of them there it yields to a sound one.
            const int held = claimedByAnother(n, i) ? 0 : weight(n.e);
            const int w = held == 0 && n.fault != SweptCandidates::kSound ? -1 : held;
            if (w > bestWeight || (w == bestWeight && n.pageId > nodes[best].pageId)) {
                best = k;
                bestWeight = w;
            }
            // A failing page's entry whose blocks are all gone, or that is
            // noise, tells nothing of what the node is now.
            if ((n.fault == SweptCandidates::kSound || w > 0) && (!newest || n.pageId > nodes[*newest].pageId))
                newest = k;
        }
        // Named by failing pages only: taken when it has a node id (32 bits)
        // and its data block names it at its place, so noise that passed for
        // a page adds no node.
        if (i == 0 && ((nodes[best].e.nid >> 32) != 0 || presenceOf(nodes[best].e.bidData) == 0)) continue;
        Chosen h{nodes[best].e, std::max(named, nodes[best].pageId), i, nodes[best].fault, std::nullopt};
        if (newest && nodes[*newest].pageId > nodes[best].pageId) h.newer = nodes[*newest].e;
        chosen.push_back(std::move(h));
    }
    for (const Chosen& h : chosen) {
        if (h.index == 0) continue;
        NodeRecord& r = m_nodes[h.index];
        r.bidData = h.e.bidData;
        r.bidSub = h.e.bidSub;
        r.nidParent = h.e.nidParent;
    }

    // Old copies of pages also name nodes since removed: a node that a newer
    // sound page's range holds without naming it is left out. The newest
    // page naming each node: the one it was taken from, or of its rivals.
    for (const Chosen& h : chosen)
        if (h.index != 0) c.nodePageIds[h.index] = h.named;
    const std::size_t swept = std::min(m_nodes.size(), c.nodePageIds.size());
    std::vector<std::uint32_t> order;  // node indexes, then last resort ones past them, by node id
    order.reserve(swept + chosen.size());
    for (std::size_t i = 1; i < swept; ++i) order.push_back(static_cast<std::uint32_t>(i));
    for (std::size_t k = 0; k < chosen.size(); ++k)
        if (chosen[k].index == 0) order.push_back(static_cast<std::uint32_t>(swept + k));
    auto nidOf = [&](std::uint32_t k) { return k < swept ? m_nodes[k].nid : chosen[k - swept].e.nid; };
    auto namedOf = [&](std::uint32_t k) { return k < swept ? c.nodePageIds[k] : chosen[k - swept].named; };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return nidOf(a) < nidOf(b); });
    std::unordered_set<std::uint64_t> removed;
    NewestPageHolding(std::move(c.soundNodePages), order.size(), [&](std::size_t k) { return nidOf(order[k]); },
                      [&](std::size_t k, std::uint64_t newest) {
                          if (newest > namedOf(order[k])) removed.insert(nidOf(order[k]));
                      });

    for (const std::uint64_t nid : removed)
        if (NidType(nid) == 2 || NidType(nid) == 3) m_sweptRemovedFolders.insert(nid);
    if (!removed.empty()) {
        // The vector closes up in place; ids keep their order.
        std::size_t to = 1;
        for (std::size_t i = 1; i < m_nodes.size(); ++i) {
            if (removed.count(m_nodes[i].nid)) {
                m_nidIndexMap.erase(m_nodes[i].nid);
                continue;
            }
            m_nidIndexMap[m_nodes[i].nid] = static_cast<std::uint32_t>(to);
            if (to != i) m_nodes[to] = m_nodes[i];
            ++to;
        }
        m_nodes.resize(to);
        m_nNextNodeIndex = m_nodes.size();
    }
    // Those taken from failing pages are marked as such, and those taken in
    // place of a newer entry whose blocks fail as older copies: an item read
    // through one is damaged.
    std::vector<std::uint64_t> unsoundNids;
    std::vector<std::uint32_t> unsoundFaults;
    std::vector<std::pair<NodeLeafEntry, NodeLeafEntry>> older;  // taken, newer
    for (const Chosen& h : chosen) {
        if (removed.count(h.e.nid) || (h.index == 0 && !AddNode(h.e))) continue;
        if (h.fault != SweptCandidates::kSound) {
            unsoundNids.push_back(h.e.nid);
            unsoundFaults.push_back(h.fault);
        }
        if (h.newer) older.emplace_back(h.e, *h.newer);
    }
    MarkSweptUnsoundEntries(c, unsoundNids, unsoundFaults);
    NoteSweptOlderCopies(older);
    c.nodeRivals.clear();
    c.lastResort.clear();
    c.lastResortOrder.clear();
}

bool PstClass::WriteSweptSpill(std::uint64_t first) {
    constexpr std::size_t kBatch = 1 << 15;
    std::vector<std::uint8_t> bytes;
    if (first >= m_nBlockCount) return true;  // no entry to write
    if (!m_spillFile.Seek((first - 1) * BlockEntry::kSize)) return false;
    for (std::uint64_t n = first; n < m_nBlockCount; n += kBatch) {
        const std::uint64_t end = std::min<std::uint64_t>(m_nBlockCount, n + kBatch);
        bytes.resize(static_cast<std::size_t>(end - n) * BlockEntry::kSize);
        for (std::uint64_t k = n; k < end; ++k) m_spillEntries[k - 1].ToBytes(&bytes[(k - n) * BlockEntry::kSize]);
        if (!m_spillFile.Write(bytes.data(), bytes.size())) return false;
    }
    return true;
}

int PstClass::ScanBTreePages(std::uint8_t cryptSetting) {
    try {
        SetSweptBlockFormat(cryptSetting);
        m_nFileSize = m_storeFile.Length();
        const PageLayout& L = LayoutOf(CurrentFormat());
        const std::uint64_t pageSize = L.pageSize;
        const std::uint64_t firstPage = CurrentFormat() == PageFormat::Unicode4K ? kFirstPage4K : kFirstPage512;

        // Node 0 is its own parent here: when no folder root is found, the
        // tree of the Advanced scan starts at it.
        SeedNodeZero();
        m_nodes[0].nidParent = 0;

        using platform::SendMessage;
        SendMessage(m_hProgressWnd, platform::WM_PROGRESS_RANGE, 0, 1000);
        SendMessage(m_hProgressWnd, platform::WM_PROGRESS_POS, 0, 0);
        std::uint64_t shown = 0;

        store::recovery::ChunkReader reader(m_storeFile);
        SweptCandidates candidates;
        candidates.nodePageIds.resize(m_nodes.size());
        candidates.blockPageIds.resize(m_nBlockCount);
        candidates.blockSound.resize(m_nBlockCount);
        candidates.blockFault.resize(m_nBlockCount, SweptCandidates::kSound);
        // The sweep runs on a new reader: every block entry it adds is in the mirror.
        const std::uint64_t firstBlock = m_nBlockCount;
        if (m_spillEntries.size() != m_nBlockCount - 1) {
            AddFault("page sweep on a reader whose block index is not its own");
            return 0;
        }
        const std::uint64_t start = FirstSweepOffset(m_nBaseOffset, firstPage, pageSize);
        // Only whole pages: a short last page is no page.
        for (std::uint64_t pos = start; pos <= m_nFileSize && m_nFileSize - pos >= pageSize && Running();
             pos += pageSize) {
            const std::uint64_t permille = pos * 1000 / m_nFileSize;
            if (permille != shown) {
                shown = permille;
                SendMessage(m_hProgressWnd, platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(permille), 0);
            }
            const ByteView page = reader.At(pos, pageSize);
            if (page.size() < pageSize) break;
            const PageTail tail = ParsePageTail(L, page);
            if (tail.ptype != tail.ptypeRepeat || !tail.IsLeaf()) continue;
            const bool node = tail.ptype == kPageTypeNodeTree && tail.cEnt <= L.nodeLeafMax;
            const bool block = tail.ptype == kPageTypeBlockTree && tail.cEnt <= L.blockLeafMax;
            if (!node && !block) continue;
            const std::uint64_t pageId = PageId(L, page);
            // The page's place in the store, as its signature was made with.
            const std::uint64_t ib = static_cast<std::uint64_t>(static_cast<std::int64_t>(pos) - m_nBaseOffset);
            std::string fault = PageTrailerFault(L, page, ib);
            const bool sound = fault.empty();
            candidates.pageFault = SweptCandidates::kSound;
            if (!sound) {
                candidates.pageFault = static_cast<std::uint32_t>(candidates.pageFaults.size());
                candidates.pageFaults.push_back(std::move(fault));
            }
            const std::size_t size = node ? L.nodeLeafEntrySize : L.blockLeafEntrySize;
            // The stated maxima of 512-byte pages are one more than fit: only
            // the entries before the page's counts are read.
            const std::size_t n = std::min<std::size_t>(tail.cEnt, L.Fit(size));
            if (node && sound && n > 0)
                candidates.soundNodePages.push_back({ParseNodeLeafEntry(page.Sub(0, size), L.wideIds).nid,
                                                     ParseNodeLeafEntry(page.Sub((n - 1) * size, size), L.wideIds).nid,
                                                     pageId});
            for (std::size_t k = 0; k < n; ++k) {
                const ByteView entry = page.Sub(k * size, size);
                if (node)
                    TakeSweptNode(ParseNodeLeafEntry(entry, L.wideIds), pageId, sound, candidates);
                else
                    TakeSweptBlock(ParseBlockLeafEntry(entry, L.wideIds), pageId, sound, candidates);
            }
        }
        SettleSweptBlocks(candidates);
        SettleSweptNodes(candidates);
        if (!WriteSweptSpill(firstBlock)) {
            NoteSpillWriteFailure();
            return 0;
        }
        m_nidIndexMap.emplace(kSentinelKey, kNodeSentinelValue);
        if (CurrentFormat() == PageFormat::Unicode4K)
            m_blockCoding.method = m_parsedHeader.bCryptMethod = DetectSweptDataEncoding();
        return 1;
    } catch (const std::exception& e) {
        AddFault(std::string("page sweep failed: ") + e.what());
        return 0;
    }
}
