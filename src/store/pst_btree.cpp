// The node and block B-tree walks, the block index and the spill file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/ndb/btree_entry.h"
#include "store/ndb/hex_text.h"
#include "store/ndb/ids.h"
#include "store/ndb/page_trailer.h"
#include "store/pst_class.h"

using namespace store::ndb;

namespace {

// Real trees are three or four levels deep; a deeper one loops or is garbage.
constexpr int kMaxBTreeDepth = 16;

const char* TreeName(bool node) { return node ? "node" : "block"; }

}  // namespace

void PstClass::SeedNodeZero() {
    if (!m_nidIndexMap.emplace(0, 0).second) return;
    NodeRecord zero;
    zero.nidParent = 1;
    m_nodes.push_back(zero);
}

bool PstClass::AddNode(const NodeLeafEntry& e) {
    // The first occurrence of a node id wins; later duplicates are dropped.
    const auto index = static_cast<std::uint32_t>(m_nNextNodeIndex);
    if (!m_nidIndexMap.emplace(e.nid, index).second) return false;
    NodeRecord r;
    r.nid = e.nid;
    r.bidData = e.bidData;
    r.bidSub = e.bidSub;
    r.nidParent = e.nidParent;
    m_nodes.push_back(r);
    ++m_nNextNodeIndex;
    return true;
}

bool PstClass::AddBlock(const BlockEntry& e) {
    const std::uint64_t n = m_nBlockCount;
    if (!m_blockIndexMap.Insert(BlockId{e.bid}.Reduced(), n)) return false;
    ++m_nBlockCount;
    // The mirror holds entries 1..n-1 unless the spill file was filled by
    // others (a restored one); then the file alone holds them.
    const bool mirrored = m_spillEntries.size() == n - 1;
    if (mirrored) m_spillEntries.push_back(e);
    if (mirrored && m_spillInChunks) {
        // The block walk: entries go out in chunks, while the walk goes on.
        if (m_spillEntries.size() - m_nSpillWritten >= kSpillChunkEntries) SpillChunks();
        return true;
    }
    // After a failed write the file is no copy of the index any more: the
    // scan fails with the reason, and the entries still to come are not
    // written in vain one by one.
    if (!m_spillWriteFailure.empty()) return true;
    std::uint8_t bytes[BlockEntry::kSize];
    e.ToBytes(bytes);
    if (!m_spillFile.Seek((n - 1) * BlockEntry::kSize) || !m_spillFile.Write(bytes, sizeof bytes))
        NoteSpillWriteFailure();
    return true;
}

void PstClass::NoteSpillWriteFailure() {
    if (!m_spillWriteFailure.empty()) return;
    const int err = m_spillFile.LastError() != 0 ? m_spillFile.LastError() : EIO;
    const std::string path = m_spillFile.Path();
    const std::string why = " cannot be written (" + std::string(std::strerror(err)) + ")";
    // A full folder is the user's to clear; the store is not to blame.
    if (err == ENOSPC || err == EDQUOT)
        m_spillWriteFailure = "the temporary folder " + std::filesystem::path(path).parent_path().string() +
                              " is full: the spill file " + path + why;
    else
        m_spillWriteFailure = "the spill file " + path + why;
}

void PstClass::SpillChunks() {
    while (m_nSpillWritten < m_spillEntries.size()) {
        if (!m_spillWriter) m_spillWriter = std::make_unique<platform::BackgroundWriter>(m_spillFile);
        const std::size_t first = m_nSpillWritten;
        const std::size_t count = std::min<std::size_t>(m_spillEntries.size() - first, kSpillChunkEntries);
        std::vector<std::uint8_t> chunk = m_spillWriter->SpareBuffer();
        chunk.resize(count * BlockEntry::kSize);
        for (std::size_t k = 0; k < count; ++k) m_spillEntries[first + k].ToBytes(&chunk[k * BlockEntry::kSize]);
        m_spillWriter->Write(first * BlockEntry::kSize, std::move(chunk));
        m_nSpillWritten = first + count;
    }
}

bool PstClass::FlushSpillFile() {
    if (m_spillInChunks) SpillChunks();
    if (!m_spillWriter) return true;
    const bool ok = m_spillWriter->Finish();
    m_spillWriter.reset();
    if (!ok) NoteSpillWriteFailure();
    return ok;
}

int PstClass::ReadPageEntries(Tree tree, const PageLayout& L, ByteView page, const PageTail& tail,
                              std::uint64_t fileOffset, int depth, std::size_t* childrenTried) {
    const bool node = tree == Tree::Node;
    // Every leaf page is checked, as its entries become items' node and
    // block entries; of the node B-tree's upper pages, until one fails.
    std::string pageFault;
    if (tail.IsLeaf() || (node && !m_walk.unsound)) {
        const auto ib = static_cast<std::uint64_t>(static_cast<std::int64_t>(fileOffset) - m_nBaseOffset);
        pageFault = PageTrailerFault(L, page, ib);
        if (node && !pageFault.empty()) m_walk.unsound = true;
    }
    if (!tail.IsLeaf()) {
        const std::size_t n = std::min<std::size_t>(tail.cEnt, L.Fit(L.intermediateEntrySize));
        int refused = 0;
        for (std::size_t k = 0; k < n && Running(); ++k) {
            const auto e = ParseIntermediateEntry(
                page.Sub(k * L.intermediateEntrySize, L.intermediateEntrySize), L.wideIds);
            if (childrenTried) ++*childrenTried;
            // A refused child does not end this page: its siblings are still read.
            if (VisitPage(tree, L, e.ib, depth + 1) < 0) {
                ++refused;
                if (tail.cLevel == 1) m_walk.entriesLost = true;
            }
        }
        return refused;
    }
    const std::size_t declaredMax = node ? L.nodeLeafMax : L.blockLeafMax;
    if (tail.cEnt > declaredMax) {
        AddFault(std::string(TreeName(node)) + " leaf at " + Hex(fileOffset) + " declares " +
                 std::to_string(tail.cEnt) + " entries, at most " + std::to_string(declaredMax));
        return -1;
    }
    // The stated maxima of 512-byte pages are one more than fit: read only what fits.
    const std::size_t size = node ? L.nodeLeafEntrySize : L.blockLeafEntrySize;
    const std::size_t n = std::min<std::size_t>(tail.cEnt, L.Fit(size));
    const bool faulty = !pageFault.empty();
    if (node && m_nodeWalkChecksOnly && !faulty) return 0;
    const std::uint32_t unsound = faulty ? AddUnsoundPage(std::move(pageFault)) : 0;
    for (std::size_t k = 0; k < n && Running(); ++k) {
        const ByteView entry = page.Sub(k * size, size);
        if (node) {
            const NodeLeafEntry e = ParseNodeLeafEntry(entry, L.wideIds);
            if (m_nodeWalkChecksOnly)
                m_checkedUnsoundNodes.emplace_back(e, unsound);
            else if (AddNode(e) && faulty)
                m_unsoundNodeEntries.emplace(e.nid, unsound);
        } else {
            const auto b = ParseBlockLeafEntry(entry, L.wideIds);
            if (AddBlock({b.bid, b.ib, b.cb, b.cRef, b.padding}) && faulty)
                m_unsoundBlockEntries.emplace(BlockId{b.bid}.Reduced(), unsound);
        }
    }
    return 0;
}

int PstClass::VisitPage(Tree tree, const PageLayout& L, std::uint64_t ib, int depth) {
    if (!Running()) return 0;
    const bool node = tree == Tree::Node;
    auto refuse = [&](std::string why) {
        m_walk.damaged = true;
        AddFault(std::move(why));
        return -1;
    };
    if (depth > kMaxBTreeDepth)
        return refuse(std::string(TreeName(node)) + " B-tree deeper than " +
                      std::to_string(kMaxBTreeDepth) + " levels at ib " + Hex(ib));
    std::uint64_t at;
    if (!StoreRange(ib, L.pageSize, at)) {
        if (m_walk.cutShort) m_walk.entriesLost = true;
        return refuse(std::string(TreeName(node)) + " page at ib " + Hex(ib) + " lies beyond the file");
    }
    if (!m_walk.visited.insert(at).second)
        return refuse(std::string(TreeName(node)) + " page at " + Hex(at) + " is reached twice");
    std::vector<std::uint8_t> bytes(L.pageSize);
    if (!m_walk.pages.Read(m_storeFile, at, bytes.data(), bytes.size()))
        return refuse("short read of page at " + Hex(at));
    const ByteView page(bytes.data(), bytes.size());
    const PageTail tail = ParsePageTail(L, page);
    const std::uint8_t expected = node ? kPageTypeNodeTree : kPageTypeBlockTree;
    if (tail.ptype != expected) return refuse(DescribePageType(tail.ptype, at, expected));
    const int r = ReadPageEntries(tree, L, page, tail, at, depth, nullptr);
    if (r < 0) {
        m_walk.damaged = true;
        return -1;
    }
    return 0;
}

int PstClass::WalkTree(Tree tree, std::uint64_t rootIb, unsigned maxRootCEntMax, bool cutShort) {
    const bool node = tree == Tree::Node;
    const PageLayout& L = LayoutOf(CurrentFormat());
    m_walk = Walk{};
    m_walk.cutShort = cutShort;
    std::uint64_t at;
    if (!StoreRange(rootIb, L.pageSize, at)) {
        m_walk.entriesLost = cutShort;
        AddFault(std::string(TreeName(node)) + " B-tree root at ib " + Hex(rootIb) +
                 " lies beyond the file");
        return 0;
    }
    std::vector<std::uint8_t> bytes(L.pageSize);
    if (!m_walk.pages.Read(m_storeFile, at, bytes.data(), bytes.size())) {
        AddFault("short read of B-tree root at " + Hex(at));
        return 0;
    }
    const ByteView page(bytes.data(), bytes.size());
    const PageTail tail = ParsePageTail(L, page);
    const std::uint8_t expected = node ? kPageTypeNodeTree : kPageTypeBlockTree;
    // Also at an ANSI root and at the block roots, which a zeroed page would
    // otherwise pass as an empty tree.
    if (tail.ptype != expected) {
        AddFault(DescribePageType(tail.ptype, at, expected));
        return -1;
    }
    if (maxRootCEntMax && tail.cEntMax > maxRootCEntMax) {
        AddFault(std::string(TreeName(node)) + " B-tree root at " + Hex(at) + " has cEntMax " +
                 std::to_string(tail.cEntMax) + ", at most " + std::to_string(maxRootCEntMax));
        return 0;
    }
    m_walk.visited.insert(at);
    // A tree small enough for one page has a leaf as its root.
    std::size_t tried = 0;
    const int refused = ReadPageEntries(tree, L, page, tail, at, 0, &tried);
    m_walk.pages.Clear();
    if (refused < 0) {
        m_walk.entriesLost = true;  // a root that is a leaf
        return 0;
    }
    m_walk.visited.clear();
    if (tried > 0 && static_cast<std::size_t>(refused) == tried) return 0;
    return 1;
}

bool PstClass::NoteStoreCutShort() {
    const std::uint64_t named = m_parsedHeader.fileEofIb;
    // The store's bytes the file holds: from the store's start on (its first
    // bytes count as held when they were lost in front).
    const std::uint64_t base = static_cast<std::uint64_t>(m_nBaseOffset);
    std::uint64_t held;
    if (m_nBaseOffset >= 0)
        held = m_nFileSize > base ? m_nFileSize - base : 0;
    else
        held = m_nFileSize + std::min(0 - base, UINT64_MAX - m_nFileSize);
    if (named <= held) return false;
    AddFault("store cut short: the file holds " + std::to_string(held) + " of the " + std::to_string(named) +
             " bytes its header names");
    return true;
}

void PstClass::NoteNodeWalkEnd(int walked, bool cut) {
    m_nodeTreeFaulted = walked <= 0 || m_walk.damaged || m_walk.unsound || cut;
    m_nodePagesRefused = walked <= 0 || m_walk.damaged || cut;
    // Without a sweep nothing finds the entries of a refused page again,
    // inner or leaf. A file cut short after the last page of the tree
    // lost none of its entries.
    m_nodeIndexIncomplete = walked <= 0 || m_walk.damaged;
    m_nodeEntriesLost = m_walk.entriesLost;
}

int PstClass::LoadNodeTree() {
    m_nFileSize = m_storeFile.Length();
    SeedNodeZero();
    const bool cut = NoteStoreCutShort();
    const int r = WalkTree(Tree::Node, m_parsedHeader.nodeRootIb, 0, cut);
    NoteNodeWalkEnd(r, cut);
    if (r < 0 || m_walk.damaged) ShowCorruptMessage();
    if (r <= 0) return 0;
    m_nidIndexMap.emplace(kSentinelKey, kNodeSentinelValue);
    return 1;
}

int Pst32Class::LoadNodeTree() {
    m_nFileSize = m_storeFile.Length();
    SeedNodeZero();
    // An ANSI intermediate page holds at most 41 entries; more says "not ANSI".
    const bool cut = NoteStoreCutShort();
    const int r = WalkTree(Tree::Node, m_parsedHeader.nodeRootIb, 41, cut);
    NoteNodeWalkEnd(r, cut);
    if (r <= 0) return 0;
    m_nidIndexMap.emplace(kSentinelKey, kNodeSentinelValue);
    return 1;
}

int PstClass::WalkBlockTree() {
    // Entries already in the mirror are in the spill file; the walk's own go
    // out in chunks.
    m_nSpillWritten = m_spillEntries.size();
    m_spillInChunks = true;
    const int r = WalkTree(Tree::Block, m_parsedHeader.blockRootIb, 0);
    const bool written = FlushSpillFile();
    m_spillInChunks = false;
    // A block index the spill file does not hold is none a snapshot can keep.
    return written ? r : 0;
}

int PstClass::LoadBlockTree() {
    if (!m_spillFile.IsOpen()) {
        AddFault("spill file is not open");
        return 0;
    }
    const int r = WalkBlockTree();
    if (r < 0 || m_walk.damaged) ShowCorruptMessage();
    if (r <= 0) return 0;
    m_blockIndexMap.emplace(kSentinelKey, m_nBlockCount);
    return 1;
}

int Pst32Class::LoadBlockTree() {
    if (!m_spillFile.IsOpen()) {
        AddFault("spill file is not open");
        return 0;
    }
    if (WalkBlockTree() <= 0) return 0;
    m_blockIndexMap.emplace(kSentinelKey, m_nBlockCount);
    return 1;
}

// Single pages read from outside a walk start a walk of their own, so pages
// seen by an earlier walk are not taken for a cycle.
int PstClass::ReadNodePage(std::uint64_t ib) {
    m_walk = Walk{};
    return VisitPage(Tree::Node, LayoutOf(PageFormat::Unicode512), ib, 1);
}
int PstClass::ReadNodePage4K(std::uint64_t ib) {
    m_walk = Walk{};
    return VisitPage(Tree::Node, LayoutOf(PageFormat::Unicode4K), ib, 1);
}
int PstClass::ReadBlockPage(std::uint64_t ib) {
    m_walk = Walk{};
    return VisitPage(Tree::Block, LayoutOf(PageFormat::Unicode512), ib, 1);
}
int PstClass::ReadBlockPage4K(std::uint64_t ib) {
    m_walk = Walk{};
    return VisitPage(Tree::Block, LayoutOf(PageFormat::Unicode4K), ib, 1);
}
int Pst32Class::ReadNodePage(std::uint64_t ib) {
    m_walk = Walk{};
    return VisitPage(Tree::Node, LayoutOf(PageFormat::Ansi512), ib, 1);
}
int Pst32Class::ReadBlockPage(std::uint64_t ib) {
    m_walk = Walk{};
    return VisitPage(Tree::Block, LayoutOf(PageFormat::Ansi512), ib, 1);
}

BlockEntry PstClass::ReadSpilledBlockEntry(std::uint64_t n) {
    if (n >= 1 && n <= m_spillEntries.size()) return m_spillEntries[n - 1];
    std::uint8_t bytes[BlockEntry::kSize] = {};
    // A positioned read: lookups may come from several threads at once.
    if (n >= 1 && n <= UINT64_MAX / BlockEntry::kSize)
        m_spillFile.ReadAt((n - 1) * BlockEntry::kSize, bytes, sizeof bytes);  // what a short read misses stays 0
    return BlockEntry::FromBytes(ByteView(bytes, sizeof bytes));
}

BlockRef PstClass::LookupReduced(std::uint64_t key) {
    BlockRef ref;
    const std::uint64_t n = m_blockIndexMap.Get(key);
    // The sentinel's number is one past the last entry: it names no block.
    if (n == 0 || n >= m_nBlockCount) return ref;
    const BlockEntry e = ReadSpilledBlockEntry(n);
    ref.bid = e.bid;
    ref.ib = e.ib;
    ref.cb = e.cb;
    ref.cRef = e.cRef;
    ref.found = 1;
    return ref;
}

BlockRef PstClass::LookupBlock(std::uint64_t bid) {
    BlockRef ref = LookupReduced(bid);
    if (!ref.found) ref = LookupReduced(BlockId{bid}.Reduced());
    return ref;
}

BlockRef Pst32Class::LookupBlock(std::uint64_t bid) { return LookupReduced(BlockId{bid}.Reduced()); }

std::int64_t PstClass::FindNodeIndex(std::uint64_t nid) const {
    const auto it = m_nidIndexMap.find(nid);
    if (it == m_nidIndexMap.end() || it->second >= m_nodes.size() || m_nodes[it->second].nid != nid)
        return -1;
    return it->second;
}
