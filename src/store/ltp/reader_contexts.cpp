// The reader's context parsers: which options each one walks with, and where
// its bytes come from.
#include <cstdio>
#include <exception>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "store/ltp/context_walk.h"
#include "store/ltp/heap.h"
#include "store/ndb/block_places.h"
#include "store/ndb/data_tree.h"
#include "store/ndb/hex_text.h"
#include "store/ndb/ids.h"
#include "store/item_damage.h"
#include "store/pst_class.h"

using namespace store::ltp;
using store::ndb::ByteView;

namespace {

constexpr std::uint16_t kXBlockLevel1 = 0x0101;  // btype 1, cLevel 1
// The most blocks a heap id can number (its 16-bit block index).
constexpr std::size_t kMaxHeapBlocks = 65536;
constexpr std::uint16_t kPropIdRecordKey = 0x0FF9;
constexpr std::int32_t kPropIdNameidGuids = 0x0002;
constexpr std::int32_t kPropIdNameidEntries = 0x0003;
constexpr std::int32_t kPropIdNameidStrings = 0x0004;

ByteView ViewOf(const std::vector<std::uint8_t>& bytes) { return ByteView(bytes.data(), bytes.size()); }

// Every context is addressed with 16-bit offsets; bytes beyond them are no
// part of it.
ByteView ContextView(std::span<const std::uint8_t> bytes) {
    return ByteView(bytes.data(), std::min<std::size_t>(bytes.size(), 0xFFFF));
}

}  // namespace

WalkOptions PstClass::ContextOptions(const NamedPropMap* namedProps, const SubnodeList* subnodes) {
    WalkOptions o;
    o.names = namedProps;
    // Every record or cell of a context can name a subnode, and a damaged
    // node can have a subnode list of a million links: a scan of the list per
    // value would take minutes. The list is indexed once per walk instead;
    // the first link of an id wins, as in FindSubnode.
    auto index = std::make_shared<std::unordered_map<std::uint32_t, const BlockRef*>>();
    auto find = [subnodes, index](std::uint32_t nid) -> const BlockRef* {
        if (!subnodes) return nullptr;
        if (index->empty())
            for (const SubnodeLink& link : *subnodes) index->emplace(link.nid, &link.ref);
        const auto it = index->find(nid);
        return it == index->end() ? nullptr : it->second;
    };
    o.readSubnode = [this, find](std::uint32_t nid, std::uint64_t maxBytes) {
        std::vector<std::uint8_t> out;
        const BlockRef* ref = find(nid);
        if (!ref) return out;
        DataSink sink{&out};
        sink.maxBytes = maxBytes;
        ReadNodeData(*ref, &sink);
        return out;
    };
    // Mail clients fill each block of a row matrix with whole rows and pad
    // the rest of it: the rows are taken block by block.
    o.readRowMatrix = [this, find](std::uint32_t nid, std::uint64_t maxBytes, std::size_t rowSize) {
        std::vector<std::uint8_t> out;
        const BlockRef* ref = find(nid);
        if (!ref || rowSize == 0) return out;
        DataSink sink;
        sink.consume = [&](std::span<const std::uint8_t> block) {
            const std::size_t whole = block.size() / rowSize * rowSize;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(whole, maxBytes - out.size()));
            out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
            return out.size() < maxBytes;
        };
        ReadNodeData(*ref, &sink);
        return out;
    };
    return o;
}

bool PstClass::ReadHeapPages(const BlockRef& ref, std::vector<HeapPage>& pages) {
    pages.clear();
    if (!ref.found) return false;
    if (!store::ndb::BlockId{ref.bid}.IsInternal()) {
        HeapPage page;
        if (!ReadDataBlock(ref, page.pData) || page.pData.empty()) return false;
        page.nPageMapOffset = ViewOf(page.pData).U16(0);
        pages.push_back(std::move(page));
        return true;
    }
    // A heap too large for one block: the data blocks of its data tree, one
    // heap block each, in order. A heap id numbers up to 65536 blocks, so
    // the heap of a large folder's table can outgrow an XBLOCK and take an
    // XXBLOCK of them.
    std::vector<std::uint8_t> raw;
    if (!ReadInternalBlock(ref, raw)) return false;
    const auto tree = store::ndb::ParseDataTreeBlock(ViewOf(raw), WideIds());
    if (!tree.valid || tree.cLevel < 1 || tree.cLevel > 2) return false;
    std::vector<std::uint64_t> blocks = tree.children;
    if (tree.cLevel == 2) {
        blocks.clear();
        for (const std::uint64_t x : tree.children) {
            // A lost XBLOCK would renumber every heap block after it: the
            // heap ends before it.
            const BlockRef xref = LookupBlock(x);
            if (!xref.found) NoteMissingBlock(x, "the heap blocks of the context in block " + store::ndb::Hex(ref.bid) + " from there on");
            if (!xref.found || !store::ndb::BlockId{x}.IsInternal() || !ReadInternalBlock(xref, raw)) break;
            const auto level1 = store::ndb::ParseDataTreeBlock(ViewOf(raw), WideIds());
            if (!level1.valid || level1.cLevel != 1) break;
            blocks.insert(blocks.end(), level1.children.begin(), level1.children.end());
            if (blocks.size() >= kMaxHeapBlocks) break;
        }
        if (blocks.size() > kMaxHeapBlocks) blocks.resize(kMaxHeapBlocks);
    }
    store::ndb::BlockPlaces places;
    for (const std::uint64_t child : blocks) {
        HeapPage page;
        ReadHeapPage(child, places, page);
        pages.push_back(std::move(page));
    }
    return !pages.empty() && !pages[0].pData.empty();
}

// Ids that differ but point at the same bytes, or at overlapping bytes, would
// let a small file pose as a heap of thousands of full blocks, so every block
// of one heap must lie in a place of its own.
void PstClass::ReadHeapPage(std::uint64_t bid, store::ndb::BlockPlaces& places, HeapPage& page) {
    const BlockRef ref = LookupBlock(bid);
    if (!ref.found) {
        NoteMissingBlock(bid, "a heap block of a context");
        return;
    }
    if (!places.Take(ref.ib, ref.cb)) {
        char text[96];
        std::snprintf(text, sizeof text, "heap block 0x%llx overlaps another block of the same heap",
                      static_cast<unsigned long long>(bid));
        AddFault(text);
        return;
    }
    if (ReadDataBlock(ref, page.pData) && !page.pData.empty()) page.nPageMapOffset = ViewOf(page.pData).U16(0);
}

unsigned PstClass::HeapBlockShift() const {
    return CurrentFormat() == store::ndb::PageFormat::Unicode4K ? kHeapBlockShift4K : kHeapBlockShift;
}

bool PstClass::WithNodeHeap(const BlockRef& ref, const std::function<void(const HeapSource&)>& use) {
    std::vector<HeapPage> pages;
    if (!ReadHeapPages(ref, pages)) return false;
    if (pages.size() == 1)
        use(SingleBlockHeap(ContextView(pages[0].pData)));
    else
        use(PagedHeap(pages, HeapBlockShift()));
    return true;
}

PropertyRows PstClass::WalkNodeContext(std::uint64_t bid, const WalkOptions& options) {
    PropertyRows rows;
    WithNodeHeap(LookupBlock(bid), [&](const HeapSource& heap) { rows = WalkContext(heap, options); });
    return rows;
}

PropertyRows PstClass::ReadPropertyBlock(const NamedPropMap* namedProps, std::uint64_t bid,
                                         const SubnodeList* subnodes) {
    return WalkNodeContext(bid, ContextOptions(namedProps, subnodes));
}

WalkOptions PstClass::MessageContextOptions(const NamedPropMap* namedProps, const SubnodeList* subnodes) {
    WalkOptions o = ContextOptions(namedProps, subnodes);
    o.multipleStringByHnid = true;
    o.keep807FFromHeap = true;
    o.rowMatrixInSubnode = true;
    return o;
}

WalkOptions Pst32Class::MessageContextOptions(const NamedPropMap* namedProps, const SubnodeList* subnodes) {
    WalkOptions o = ContextOptions(namedProps, subnodes);
    o.rowMatrixInSubnode = true;
    return o;
}

PropertyRows PstClass::ParsePropertyBuffer(const NamedPropMap* namedProps, std::vector<std::uint8_t> buffer,
                                           const SubnodeList* subnodes) {
    return WalkContext(SingleBlockHeap(ContextView(buffer)), MessageContextOptions(namedProps, subnodes));
}

PropertyRows PstClass::ReadMessageContext(const NamedPropMap* namedProps, std::uint64_t bid,
                                          const SubnodeList* subnodes) {
    return WalkNodeContext(bid, MessageContextOptions(namedProps, subnodes));
}

PropertyRows PstClass::ParseEmbeddedPropertyBuffer(const NamedPropMap* namedProps,
                                                   std::span<const std::uint8_t> buffer,
                                                   const SubnodeList* subnodes, BodySubnodeIds* ids) {
    WalkOptions o = ContextOptions(namedProps, subnodes);
    o.bodyIds = ids;
    return WalkContext(SingleBlockHeap(ContextView(buffer)), o);
}

PropertyRows PstClass::ParseSpanningTable(const NamedPropMap* namedProps, std::vector<std::uint8_t> xblock,
                                          const SubnodeList* subnodes) {
    // The format is the reader's own: ANSI row indexes are not read this way.
    if (!WideIds()) return {};
    const ByteView x = ViewOf(xblock);
    std::vector<HeapPage> pages;
    if (x.U16(0) == kXBlockLevel1) {
        const std::size_t declared = x.U16(2);
        store::ndb::BlockPlaces places;
        for (std::size_t i = 0; i < declared && x.Has(8 + 8 * i, 8); ++i) {
            HeapPage page;
            ReadHeapPage(x.U64(8 + 8 * i), places, page);
            pages.push_back(std::move(page));
        }
    } else {
        if (x.U16(0) > x.size()) return {};
        HeapPage page;
        page.pData = std::move(xblock);
        page.nPageMapOffset = ViewOf(page.pData).U16(0);
        pages.push_back(std::move(page));
    }
    const PagedHeap heap(pages, HeapBlockShift());
    if (heap.Header().signature != kSignatureTableContext) return {};
    WalkOptions o = ContextOptions(namedProps, subnodes);
    o.multipleStringByHnid = true;
    o.rowMatrixInSubnode = true;
    o.skipZeroRowLead = true;
    return WalkContext(heap, o);
}

int PstClass::FreePropertyRows(PropertyRows& rows) {
    rows.clear();
    rows.shrink_to_fit();
    return 1;
}

int PstClass::ReadStoreRecordKey(std::uint64_t nid) {
    const BlockRef ref = FindNodeDataBlock(nid);
    if (!ref.found) return 1;
    std::vector<HeapPage> pages;
    if (!ReadHeapPages(ref, pages)) return 0;
    ParseStoreRecordKey(pages[0].pData);
    return 1;
}

const StoreRecordKey* PstClass::ParseStoreRecordKey(std::span<const std::uint8_t> buffer) {
    WalkOptions o;
    o.readSubnodes = false;
    const PropertyRows rows = WalkContext(SingleBlockHeap(ContextView(buffer)), o);
    if (rows.empty()) return nullptr;
    for (const PropertyRow& row : rows) {
        for (const PropertyValue& v : row.ppValues) {
            if (v.nPropId != kPropIdRecordKey || v.nPropType != kPtypBinary || !v.pData) continue;
            const auto bytes = v.Bytes();
            m_storeRecordKey.pData.assign(bytes.begin(), bytes.end());
            m_storeRecordKey.cbData = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
            m_storeRecordKey.pData.resize(m_storeRecordKey.cbData);
            return &m_storeRecordKey;
        }
    }
    return &m_storeRecordKey;
}

void PstClass::NoteNamedMapFault(std::string why, bool lost, const char* whose) {
    m_namedMapLost = lost;
    m_namedMapOlder = false;
    m_namedMapFault = std::move(why);
    // After a Stop the map was not looked for, not lost to damage; the
    // items shown still say what they lack.
    if (!Running()) return;
    AddFault("named-property map: " + m_namedMapFault + "; named values of " + whose +
             (lost ? " are left out" : " may be mistaken for others"));
}

std::string PstClass::NamedMapDamage(const ItemRecord& record) const {
    if (m_namedMapFault.empty() || record.namedValueCount == 0) return {};
    if (m_namedMapOlder)
        return record.unresolvedNamedValueCount == 0
                   ? std::string()
                   : "its named values that the store's named-property map in use does not name are lost: " +
                         m_namedMapFault;
    return (m_namedMapLost ? "its named values are lost with the store's named-property map: "
                           : "its named values come through the store's named-property map, which fails its check: ") +
           m_namedMapFault;
}

int PstClass::LoadNamedPropertyMapOf(bool wideIds) {
    m_ppNamedProps.reset();
    m_namedMapFault.clear();
    m_namedMapOlder = false;
    // Every named value of every item is read through the map: its blocks
    // are checked as an item's are, and a map that is lost, or read from
    // blocks that fail their checks, is told and marks the items it gives
    // values to.
    ItemDamage damage(this);
    const std::uint64_t faultsBefore = FaultCount();
    // Why nothing was read: the fault the block read gave (it does not
    // inflate), else `plain` with the first check the reads failed. Past
    // that first fault the rest is mostly noise read as block ids.
    auto lostBecause = [&](std::string plain) {
        if (FaultCount() > faultsBefore && Faults().size() == FaultCount()) plain = Faults().back();
        else if (!damage.Empty()) plain += " (" + damage.Reasons().front() + ")";
        NoteNamedMapFault(std::move(plain), true, "items");
        return 0;
    };
    try {
        using store::ndb::Hex;
        const std::uint64_t nid = store::ndb::kNidNameToIdMap;
        const std::int64_t index = FindNodeIndex(nid);
        if (index < 0) return lostBecause("its node " + Hex(nid) + " is not in the store's node index");
        // An entry from a page that fails its check may name another block.
        NoteUnsoundNodeEntry(nid);
        SubnodeList subnodes;
        const BlockRef sub = FindNodeSubnodeBlock(nid);
        if (sub.found) ReadSubnodeTree(sub, subnodes);
        const BlockRef data = FindNodeDataBlock(nid);
        if (!data.found) {
            const std::uint64_t bid = m_nodes[static_cast<std::size_t>(index)].bidData;
            return lostBecause(bid == 0 ? "its node " + Hex(nid) + " names no data block"
                                        : "its block " + Hex(bid) + " is not in the block index");
        }
        const PropertyRows rows = ReadPropertyBlock(nullptr, data.bid, &subnodes);
        if (rows.empty()) return lostBecause("its block " + Hex(data.bid) + " holds no property context that can be read");
        const PropertyValue* entries = nullptr;
        const PropertyValue* strings = nullptr;
        const PropertyValue* guids = nullptr;
        for (const PropertyValue& v : rows.front().ppValues) {
            if (v.nPropId == kPropIdNameidGuids && !guids) guids = &v;
            if (v.nPropId == kPropIdNameidEntries && !entries) entries = &v;
            if (v.nPropId == kPropIdNameidStrings && !strings) strings = &v;
        }
        if (!entries || !entries->pData) return lostBecause("its property context holds no entry stream");
        const auto e = entries->Bytes();
        const auto s = strings ? strings->Bytes() : std::span<const std::uint8_t>();
        m_ppNamedProps = std::make_unique<NamedPropMap>(
            ParseNameIdStreams(ByteView(e.data(), e.size()), ByteView(s.data(), s.size()), wideIds));
        if (guids) {
            const auto g = guids->Bytes();
            m_ppNamedProps->SetGuids(ParseNameIdGuids(ByteView(g.data(), g.size())));
        }
        // Read, but from bytes that fail their checks: an entry may be noise
        // that gives a value another property's name.
        if (!damage.Empty()) {
            NoteNamedMapFault(damage.Reasons().front(), false, "items");
        } else if (std::string older = OlderCopyText(nid, "is used"); !older.empty()) {
            // A client only adds names to its map: an older copy names the
            // ids it held then as the newest does, and none past its end.
            m_namedMapFault = std::move(older);
            m_namedMapLost = false;
            m_namedMapOlder = true;
            if (Running())
                AddFault("named-property map: " + m_namedMapFault +
                         "; named values of items that it does not name are left out");
        }
        return 1;
    } catch (const std::exception&) {
        return -1;
    }
}

int PstClass::LoadNamedPropertyMap() { return LoadNamedPropertyMapOf(true); }
int Pst32Class::LoadNamedPropertyMap() { return LoadNamedPropertyMapOf(false); }
