// The Advanced sweep: the node and block B-tree leaf pages are found by
// reading every page of the file, in place of the header and the tree roots.
#include <algorithm>
#include <exception>
#include <unordered_map>
#include <string>

#include "platform/window_message.h"
#include "store/ndb/btree_entry.h"
#include "store/ndb/encoding.h"
#include "store/ndb/ids.h"
#include "store/ndb/page.h"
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

// A store keeps old copies of its B-tree pages in space it has not reused,
// and an old copy maps a node to the blocks it had before it last changed, or
// a block id to a place since reused. Of the pages that name an id the newest
// wins (page ids only grow as a store is written); ids keep the place in the
// node vector and the spill file where the sweep first met them.
void PstClass::TakeSweptNode(const NodeLeafEntry& e, std::uint64_t pageId, std::vector<std::uint64_t>& pageIds) {
    const auto it = m_nidIndexMap.find(e.nid);
    if (it == m_nidIndexMap.end()) {
        AddNode(e);
        pageIds.resize(m_nodes.size(), pageId);
        return;
    }
    const std::size_t i = it->second;
    if (i == 0 || i >= m_nodes.size() || i >= pageIds.size() || pageId <= pageIds[i]) return;
    pageIds[i] = pageId;
    NodeRecord& r = m_nodes[i];
    r.bidData = e.bidData;
    r.bidSub = e.bidSub;
    r.nidParent = e.nidParent;
}

// Block entries go to the spill file's mirror as they are met, and to the
// file itself once, in large writes, when the sweep is done.
void PstClass::TakeSweptBlock(const BlockLeafEntry& b, std::uint64_t pageId, std::vector<std::uint64_t>& pageIds) {
    const BlockEntry e{b.bid, b.ib, b.cb, b.cRef, b.padding};
    const auto [it, added] = m_blockIndexMap.try_emplace(BlockId{b.bid}.Reduced(), m_nBlockCount);
    if (added) {
        m_spillEntries.push_back(e);
        pageIds.push_back(pageId);
        ++m_nBlockCount;
        return;
    }
    const std::uint64_t n = it->second;
    if (n == 0 || n >= pageIds.size() || n > m_spillEntries.size() || pageId <= pageIds[n]) return;
    pageIds[n] = pageId;
    m_spillEntries[n - 1] = e;
}

bool PstClass::WriteSweptSpill(std::uint64_t first) {
    constexpr std::size_t kBatch = 1 << 15;
    std::vector<std::uint8_t> bytes;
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
        // The page id each node and block entry was taken from.
        std::vector<std::uint64_t> nodePageIds(m_nodes.size(), 0);
        std::vector<std::uint64_t> blockPageIds(m_nBlockCount, 0);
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
            const std::size_t size = node ? L.nodeLeafEntrySize : L.blockLeafEntrySize;
            // The stated maxima of 512-byte pages are one more than fit: only
            // the entries before the page's counts are read.
            const std::size_t n = std::min<std::size_t>(tail.cEnt, L.Fit(size));
            for (std::size_t k = 0; k < n; ++k) {
                const ByteView entry = page.Sub(k * size, size);
                if (node)
                    TakeSweptNode(ParseNodeLeafEntry(entry, L.wideIds), pageId, nodePageIds);
                else
                    TakeSweptBlock(ParseBlockLeafEntry(entry, L.wideIds), pageId, blockPageIds);
            }
        }
        if (!WriteSweptSpill(firstBlock)) AddFault("spill file write failed for the swept block entries");
        m_nidIndexMap.emplace(kSentinelKey, kNodeSentinelValue);
        if (CurrentFormat() == PageFormat::Unicode4K)
            m_blockCoding.method = m_parsedHeader.bCryptMethod = DetectSweptDataEncoding();
        return 1;
    } catch (const std::exception& e) {
        AddFault(std::string("page sweep failed: ") + e.what());
        return 0;
    }
}
