// The named-property map for the Deep scan. Carved heaps name their named
// properties by index into the store's map, so without the map those values
// mean nothing. The Deep scan reads no B-tree, but where the header and the
// paths from the tree roots to the map's node and blocks are still sound,
// the map can be read all the same: each block is looked up by a search
// from the block tree's root, and nothing else of the trees is read.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/ndb/btree_entry.h"
#include "store/ndb/ids.h"
#include "store/ndb/page.h"
#include "store/pst_class.h"

using namespace store::ndb;

namespace {

// Real trees are three or four levels deep.
constexpr int kMaxSearchDepth = 16;
// The map's node has a handful of blocks; a subnode tree that names far more
// is damaged or hostile, and its blocks are not looked for.
constexpr std::size_t kMaxLookups = 4096;

// A reader of the same format as the Deep scan's, sharing its store file,
// whose block lookups search the block tree from its root.
template <class Base>
class MapReader final : public Base {
public:
    using Tree = typename Base::Tree;

    // The map of the store `file` holds, or nothing with the reason. The
    // store starts `baseOffset` bytes into the file (the start the scan
    // found in a file whose front has shifted), as the header's offsets and
    // the trees' pages are reckoned from there. `cutShort` gets the fault
    // when the header names more bytes than the file holds: the carving
    // cannot have seen the items that lay past its end.
    std::unique_ptr<store::ltp::NamedPropMap> Load(const platform::StoreFile& file, std::int64_t baseOffset,
                                                   std::uint8_t cryptSetting, std::string& why,
                                                   std::string& cutShort) {
        if (!this->m_storeFile.OpenShared(file, file.Path())) {
            why = "the store file cannot be read again";
            return nullptr;
        }
        this->m_nFileSize = this->m_storeFile.Length();
        this->m_nBaseOffset = baseOffset;
        if (this->ReadHeader(cryptSetting) == 0) {
            why = this->Faults().empty() ? "the header is unreadable" : this->Faults().back();
            return nullptr;
        }
        if (this->NoteStoreCutShort()) cutShort = this->Faults().back();
        const auto node = Search(Tree::Node, kNidNameToIdMap);
        if (!node) {
            why = "its node is not found from the node B-tree's root";
            return nullptr;
        }
        const NodeLeafEntry e = ParseNodeLeafEntry(ByteView(node->data(), node->size()), this->WideIds());
        NodeRecord record;
        record.nid = e.nid;
        record.bidData = e.bidData;
        record.bidSub = e.bidSub;
        record.nidParent = e.nidParent;
        this->m_nodes.push_back(record);
        this->m_nidIndexMap.emplace(record.nid, 0);
        if (this->LoadNamedPropertyMap() != 1 || !this->m_ppNamedProps) {
            why = this->NamedMapFault().empty() ? "its blocks are not found or do not hold a map" : this->NamedMapFault();
            return nullptr;
        }
        // Read from blocks that fail their checks: kept, and told.
        why = this->NamedMapFault();
        return std::move(this->m_ppNamedProps);
    }

    BlockRef LookupBlock(std::uint64_t bid) override {
        const std::uint64_t key = BlockId{bid}.Reduced();
        if (const auto it = m_found.find(key); it != m_found.end()) return it->second;
        BlockRef ref;
        if (m_found.size() >= kMaxLookups) return ref;
        if (const auto entry = Search(Tree::Block, bid & ~1ull)) {
            const BlockLeafEntry b = ParseBlockLeafEntry(ByteView(entry->data(), entry->size()), this->WideIds());
            ref.bid = b.bid;
            ref.ib = b.ib;
            ref.cb = b.cb;
            ref.cRef = b.cRef;
            ref.found = 1;
        }
        m_found.emplace(key, ref);
        return ref;
    }

private:
    // The leaf entry of `key` (a node id, or a block id without its reserved
    // bit), found by going down from the tree's root along the entries whose
    // keys do not pass it; the entry's bytes, or nothing. A block entry is
    // taken by its reduced id, as the block index takes it.
    std::optional<std::vector<std::uint8_t>> Search(Tree tree, std::uint64_t key) {
        const bool node = tree == Tree::Node;
        const PageLayout& L = LayoutOf(this->CurrentFormat());
        const std::uint8_t expected = node ? kPageTypeNodeTree : kPageTypeBlockTree;
        auto keyOf = [node](std::uint64_t k) { return node ? k : k & ~1ull; };
        auto same = [node, key](std::uint64_t id) {
            return node ? id == key : BlockId{id}.Reduced() == BlockId{key}.Reduced();
        };
        std::uint64_t ib = node ? this->m_parsedHeader.nodeRootIb : this->m_parsedHeader.blockRootIb;
        std::vector<std::uint8_t> bytes(L.pageSize);
        for (int depth = 0; depth <= kMaxSearchDepth; ++depth) {
            std::uint64_t at = 0;
            if (!this->StoreRange(ib, L.pageSize, at) || !this->ReadStoreAt(at, bytes.data(), bytes.size()))
                return std::nullopt;
            const ByteView page(bytes.data(), bytes.size());
            const PageTail tail = ParsePageTail(L, page);
            if (tail.ptype != expected) return std::nullopt;
            if (tail.IsLeaf()) {
                const std::size_t size = node ? L.nodeLeafEntrySize : L.blockLeafEntrySize;
                const std::size_t n = std::min<std::size_t>(tail.cEnt, L.Fit(size));
                for (std::size_t k = 0; k < n; ++k) {
                    const ByteView entry = page.Sub(k * size, size);
                    const std::uint64_t id = node ? ParseNodeLeafEntry(entry, L.wideIds).nid
                                                  : ParseBlockLeafEntry(entry, L.wideIds).bid;
                    if (same(id)) return std::vector<std::uint8_t>(entry.data(), entry.data() + entry.size());
                }
                return std::nullopt;
            }
            const std::size_t n = std::min<std::size_t>(tail.cEnt, L.Fit(L.intermediateEntrySize));
            std::optional<std::uint64_t> next;
            for (std::size_t k = 0; k < n; ++k) {
                const IntermediateEntry e =
                    ParseIntermediateEntry(page.Sub(k * L.intermediateEntrySize, L.intermediateEntrySize), L.wideIds);
                if (keyOf(e.key) > key) break;
                next = e.ib;
            }
            if (!next) return std::nullopt;
            ib = *next;
        }
        return std::nullopt;
    }

    std::unordered_map<std::uint64_t, BlockRef> m_found;  // reduced id: what the search gave
};

}  // namespace

int PstClass::LoadCarvingNamedPropertyMap(std::uint8_t cryptSetting) {
    m_ppNamedProps.reset();
    m_namedMapFault.clear();
    m_namedMapOlder = false;
    std::string why, cutShort;
    try {
        if (WideIds())
            m_ppNamedProps = MapReader<PstClass>().Load(m_storeFile, m_nBaseOffset, cryptSetting, why, cutShort);
        else
            m_ppNamedProps = MapReader<Pst32Class>().Load(m_storeFile, m_nBaseOffset, cryptSetting, why, cutShort);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!cutShort.empty()) {
        // As in the other modes: what lay past the file's end is missing
        // from every listing.
        AddFault(cutShort);
        m_nodeIndexIncomplete = true;
    }
    if (m_ppNamedProps) {
        if (!why.empty()) NoteNamedMapFault(why, false, "carved items");
        return 1;
    }
    NoteNamedMapFault(why, true, "carved items");
    return 0;
}
