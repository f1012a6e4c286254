#include "store/ltp/context_walk.h"
#include <algorithm>

#include "store/ltp/named_property_map.h"
#include "store/ltp/value_taker.h"

namespace store::ltp {

namespace {
constexpr std::uint16_t kPropIdKeptFromHeap = 0x807F;
constexpr std::uint16_t kFirstNamedPropId = 0x8000;

// The bytes and one zero after them, in one allocation.
std::vector<std::uint8_t> TerminatedCopy(ByteView bytes) {
    std::vector<std::uint8_t> copy;
    copy.reserve(bytes.size() + 1);
    copy.assign(bytes.data(), bytes.data() + bytes.size());
    copy.push_back(0);
    return copy;
}

constexpr std::uint16_t kPropIdBody = 0x1000;
constexpr std::uint16_t kPropIdHtml = 0x1013;
}  // namespace

std::optional<ByteView> SingleBlockHeap::Allocation(std::uint32_t hid, bool clip) const {
    const auto range = ResolveHid(m_block, m_header.ibHnpm, hid);
    if (!range) return std::nullopt;
    if (!clip) return AllocationBytes(m_block, *range);
    if (range->end < range->start || static_cast<std::size_t>(range->start) >= m_block.size())
        return std::nullopt;
    return m_block.Sub(static_cast<std::size_t>(range->start), range->Size());
}

PagedHeap::PagedHeap(const std::vector<HeapPage>& pages, unsigned blockShift)
    : m_pages(pages), m_blockShift(blockShift) {
    if (!pages.empty()) m_header = ParseHeapHeader(ByteView(pages[0].pData.data(), pages[0].pData.size()));
}

std::optional<ByteView> PagedHeap::Allocation(std::uint32_t hid, bool clip) const {
    const std::size_t index = hid >> m_blockShift;
    if (hid == 0 || index >= m_pages.size()) return std::nullopt;
    const HeapPage& page = m_pages[index];
    const ByteView bytes(page.pData.data(), page.pData.size());
    const auto range = LookupHeapAllocation(bytes, page.nPageMapOffset, hid, m_blockShift);
    if (!range) return std::nullopt;
    if (!clip) return AllocationBytes(bytes, *range);
    if (static_cast<std::size_t>(range->start) >= bytes.size()) return std::nullopt;
    return bytes.Sub(static_cast<std::size_t>(range->start), range->Size());
}

std::int32_t TranslatePropId(const NamedPropMap* names, std::uint16_t storedId, const char** name) {
    if (name) *name = nullptr;
    if (storedId < kFirstNamedPropId) return storedId;
    // A stored id from 0x8000 on is only an index into the store's map: one
    // the map does not name (or a store read without its map) stands for no
    // known property, and taking it for a LID would fill some field with
    // another property's value.
    const NamedPropEntry* e = names ? names->Find(storedId) : nullptr;
    if (!e) return kUnresolvedPropId;
    if (e->nKind == 1) return static_cast<std::int32_t>(e->nLid);
    if (name && e->name) *name = e->name->c_str();
    return -1;
}

bool ValueTaker::Keeps(std::uint16_t propId) const {
    return !m_opt.keepId || m_opt.keepId(TranslatePropId(m_opt.names, propId, nullptr));
}

std::uint64_t ValueTaker::Room() const {
    return m_copied < m_opt.maxValueBytes ? m_opt.maxValueBytes - m_copied : 0;
}

std::vector<std::uint8_t> ValueTaker::RowMatrixBytes(std::uint32_t nid, std::uint64_t maxBytes, std::size_t rowSize) {
    if (!WithinBudget()) return {};
    const std::uint64_t room = std::min(maxBytes, Room() + 1);
    std::vector<std::uint8_t> data;
    if (m_opt.readRowMatrix)
        data = m_opt.readRowMatrix(nid, room, rowSize);
    else if (m_opt.readSubnode)
        data = m_opt.readSubnode(nid, room);
    if (!Charge(data.size())) return {};
    return data;
}

PropertyValue ValueTaker::Start(std::uint16_t propId) {
    ++m_values;
    PropertyValue v;
    v.nPropId = TranslatePropId(m_opt.names, propId, &v.pszName);
    v.nNamedId = v.nPropId;
    if (propId >= kFirstNamedPropId && m_opt.names)
        if (const NamedPropEntry* e = m_opt.names->Find(propId); e && (e->nKind == 1 || e->nKind == 2))
            if (const NamedPropMap::Guid* guid = m_opt.names->GuidOf(*e)) v.pNamedGuid = guid->data();
    return v;
}

bool ValueTaker::Charge(std::uint64_t bytes) {
    m_copied += bytes;
    return WithinBudget();
}

bool ValueTaker::FromSubnode(std::uint32_t nid, PropertyValue& v) {
    // A spent budget reads nothing more: one subnode can be as large as the
    // store, and a table row can name it in every cell.
    if (!m_opt.readSubnode || !WithinBudget()) return false;
    // One byte more than the budget holds: a value that does not fit is
    // refused whole, never cut.
    std::vector<std::uint8_t> data = m_opt.readSubnode(nid, Room() + 1);
    if (data.empty() || !Charge(data.size())) return false;
    v.cbData = data.size();
    v.pData = std::move(data);
    return true;
}

std::optional<PropertyValue> ValueTaker::Take(std::uint16_t propId, std::uint16_t type, std::uint32_t raw) {
    PropertyValue v = Start(propId);
    switch (KindOfType(type, m_opt.multipleStringByHnid)) {
    case ValueKind::Bare:
        return v;
    case ValueKind::Inline:
        v.pData = std::vector<std::uint8_t>{static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
                                            static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 24)};
        v.cbData = 4;
        v.nPropType = type;
        return v;
    case ValueKind::ByHnid:
        break;
    }
    const Hnid hnid{raw};
    if (hnid.IsNone()) {
        // No allocation is an empty value. A named one is kept as such: a
        // file that carries the item's named values on (.msg) has it too.
        if (!v.pNamedGuid) return std::nullopt;
        v.pData = std::vector<std::uint8_t>{0};
        v.cbData = 0;
        v.nPropType = type;
        return v;
    }
    if (hnid.IsSubnode()) {
        if (!m_opt.readSubnodes) return std::nullopt;
        if (m_opt.bodyIds && propId == kPropIdBody) m_opt.bodyIds->nidBody = raw;
        if (m_opt.bodyIds && propId == kPropIdHtml) m_opt.bodyIds->nidHtml = raw;
        if (!FromSubnode(raw, v)) {
            v.pData.reset();
            v.cbData = 0;
            v.nPropType = raw;
            return v;
        }
        v.nPropType = type;
        return v;
    }
    // A value whose allocation does not lie wholly in the heap is left out,
    // never read past.
    const auto bytes = m_heap.Allocation(raw, false);
    if (!bytes || !Charge(bytes->size() + 1)) return std::nullopt;
    v.cbData = bytes->size();
    v.pData = TerminatedCopy(*bytes);
    // Only the record's field goes by the stored id: the value keeps the
    // name the map gives it (nNamedId, pszName) for what carries the item's
    // named values on.
    if (m_opt.keep807FFromHeap && propId == kPropIdKeptFromHeap) v.nPropId = kPropIdKeptFromHeap;
    if (type == kPtypObject && m_opt.readSubnodes) {
        // The heap holds the id of the subnode with the object's data.
        const std::uint32_t nid = ByteView(v.Bytes()).U32(0);
        if (!FromSubnode(nid, v)) {
            v.pData.reset();
            v.cbData = 0;
            v.nPropType = nid;
            return v;
        }
    }
    v.nPropType = type;
    return v;
}

PropertyValue ValueTaker::TakeWide(std::uint16_t propId, std::uint16_t type, ByteView cell) {
    PropertyValue v = Start(propId);
    if (KindOfType(type, m_opt.multipleStringByHnid) != ValueKind::ByHnid || !Charge(cell.size() + 1)) return v;
    v.cbData = cell.size();
    v.pData = TerminatedCopy(cell);
    v.nPropType = type;
    return v;
}

PropertyRows WalkContext(const HeapSource& heap, const WalkOptions& options) {
    const HeapHeader& h = heap.Header();
    if (!h.complete) return {};
    ValueTaker taker(heap, options);
    if (h.signature == kSignaturePropertyContext) return WalkPropertyContext(heap, taker);
    if (h.signature == kSignatureTableContext) return WalkTableContext(heap, options, taker);
    return {};
}

}  // namespace store::ltp
