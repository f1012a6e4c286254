// Restoring a reader from a scan's results kept elsewhere: a snapshot, or the
// Advanced page sweep. Whatever the walks derive from their results is
// derived here the same way, so a restored reader reads like the live one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "store/ndb/header.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"

using namespace store::ndb;

namespace {

// Spill entries go to the file in runs of this many, not one call each.
constexpr std::size_t kSpillRun = 4096;

// An index from saved state points into the node vector or is -1.
void ClampIndex(std::int64_t& index, std::size_t count) {
    if (index < -1 || index >= static_cast<std::int64_t>(count)) index = -1;
}

}  // namespace

int PstClass::WriteSpillFile() {
    // The spill file keeps its format, so a later snapshot copies it whole.
    std::vector<std::uint8_t> run;
    run.reserve(kSpillRun * BlockEntry::kSize);
    bool ok = m_spillFile.Seek(0);
    for (std::size_t k = 0; ok && k < m_spillEntries.size(); k += kSpillRun) {
        const std::size_t end = std::min(m_spillEntries.size(), k + kSpillRun);
        run.resize((end - k) * BlockEntry::kSize);
        for (std::size_t j = k; j < end; ++j) m_spillEntries[j].ToBytes(run.data() + (j - k) * BlockEntry::kSize);
        ok = m_spillFile.Write(run.data(), run.size());
    }
    if (!ok) NoteSpillWriteFailure();
    return ok ? 1 : 0;
}

int PstClass::RestoreState(ReaderState state) {
    if (!m_storeFile.IsOpen()) {
        AddFault("restore: the store file is not open");
        return 0;
    }
    // Node indices are kept in 32 bits; a vector beyond that is no scan's.
    if (state.nodes.size() >= std::numeric_limits<std::uint32_t>::max()) {
        AddFault("restore: " + std::to_string(state.nodes.size()) + " nodes are more than a store holds");
        return 0;
    }
    m_nBaseOffset = state.baseOffset;
    if (state.fileSize) m_nFileSize = state.fileSize;
    m_cryptMethod = state.cryptMethod;
    m_b4KPages = state.b4KPages;
    m_carvedItems = std::move(state.carvedItems);

    // Block coding: only the 4096-page format is deflated, and its blocks
    // are encoded with the method the store header names, as ReadHeader has it.
    m_blockCoding = {WideIds() && m_b4KPages, state.blockMethod.value_or(m_cryptMethod)};
    const bool detectMethod = m_blockCoding.deflated && !state.blockMethod && state.sweptBlocks;
    if (detectMethod) {
        m_blockCoding.method = kCryptNone;  // told from the blocks once the nodes are in
    } else if (m_blockCoding.deflated && !state.blockMethod) {
        const auto at = static_cast<std::uint64_t>(HeaderOffset());
        std::array<std::uint8_t, kUnicodeHeaderSize> bytes{};
        const auto got = m_storeFile.ReadAt(at, bytes.data(), bytes.size());
        const StoreHeader header = ParseUnicodeHeader(ByteView(bytes.data(), got.bytes));
        if (header.MagicOk()) {
            m_header = bytes;
            m_parsedHeader = header;
            m_blockCoding.method = header.bCryptMethod;
        } else {
            AddFault("restore: " + DescribeHeaderFault(header, at) + "; blocks are read unencoded");
            m_blockCoding.method = kCryptNone;
        }
    }

    // Blocks: the entries are the spill file's; the count and the mirror follow.
    m_spillEntries.assign(state.blockEntries.begin(), state.blockEntries.end());
    state.blockEntries = {};
    m_nBlockCount = m_spillEntries.size() + 1;
    if (!state.blockIndexMap.empty()) {
        // Numbers outside the entries name no block; lookups refuse them.
        m_blockIndexMap.clear();
        for (const auto& [key, n] : state.blockIndexMap) m_blockIndexMap.Insert(key, n);
        state.blockIndexMap.clear();
    } else {
        m_blockIndexMap.clear();
        for (std::size_t k = 0; k < m_spillEntries.size(); ++k)
            m_blockIndexMap.emplace(BlockId{m_spillEntries[k].bid}.Reduced(), k + 1);
        if (!m_spillEntries.empty()) m_blockIndexMap.emplace(kSentinelKey, m_nBlockCount);
    }
    if (m_spillFile.IsOpen()) WriteSpillFile();

    // The marks of entries from failing pages were of the entries replaced;
    // the restored ones are marked again by whoever knows their pages.
    m_unsoundPages.clear();
    m_unsoundNodeEntries.clear();
    m_unsoundBlockEntries.clear();
    m_olderCopies.clear();
    m_sweptRemovedFolders.clear();

    // Nodes: the id index keeps the first of each id, as the node walk does.
    m_nodes = std::move(state.nodes);
    m_nidIndexMap.clear();
    m_nDeletedItemsIndex = 0;
    m_nNextNodeIndex = m_nodes.empty() ? 1 : m_nodes.size();
    if (m_nodes.empty()) return 1;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        NodeRecord& n = m_nodes[i];
        ClampIndex(n.iParent, m_nodes.size());
        ClampIndex(n.iFirstChild, m_nodes.size());
        ClampIndex(n.iNextSibling, m_nodes.size());
        m_nidIndexMap.emplace(n.nid, static_cast<std::uint32_t>(i));
    }
    m_nidIndexMap.emplace(kSentinelKey, kNodeSentinelValue);
    // Saved links are input like any other: linking them again through the
    // loop-guarded linker gives the scan's tree for sound ones and a tree
    // without loops for the rest. It also reads the store record key.
    BuildFolderHierarchy();
    if (detectMethod) m_blockCoding.method = m_parsedHeader.bCryptMethod = DetectSweptDataEncoding();
    return 1;
}
