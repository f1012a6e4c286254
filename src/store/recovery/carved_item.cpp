// The full record of a heap found by the Deep scan, and the check of the
// block it was read from.
#include <new>
#include <string>
#include <vector>

#include "store/ndb/block_trailer.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"
#include "store/recovery/chunk_reader.h"

using namespace store::ndb;

namespace {

constexpr std::int32_t kPropIdBody = 0x1000;
constexpr std::int32_t kPropIdRtfCompressed = 0x1009;
constexpr std::int32_t kPropIdHtml = 0x1013;

// The bodies (plain, RTF, HTML) the context names whose values it keeps in
// a subnode: a carved heap comes without its subnodes, so such a value is
// there by name only. A body small enough for the heap was read whole.
ItemRecord::BodiesKeptApart BodiesKeptApart(const PropertyRows& rows) {
    ItemRecord::BodiesKeptApart apart;
    for (const PropertyRow& row : rows)
        for (const PropertyValue& v : row.ppValues) {
            if (v.pData || v.pNamedGuid || v.pszName) continue;
            if (v.nPropId == kPropIdBody) apart.plain = true;
            if (v.nPropId == kPropIdRtfCompressed) apart.rtf = true;
            if (v.nPropId == kPropIdHtml) apart.html = true;
        }
    return apart;
}

}  // namespace

std::string PstClass::CarvedBlockFault(std::uint64_t offset, std::uint64_t length) {
    // A carved heap is the start of a data block: its page map ends where the
    // block's data does, or a little before. The block's trailer ends the
    // unit in which its data ends, so it is looked for at each unit end from
    // the heap's own end on, up to the largest block, and taken where it
    // names a data block whose data ends in that unit and whose signature
    // fits the place. Without the store's start (a shifted file scanned
    // without looking for it) no signature fits and nothing is checked: the
    // block may be sound.
    const BlockTrailerLayout& T = BlockTrailerLayoutOf(CurrentFormat());
    const std::int64_t base = m_nBaseOffset;
    if (length == 0 || (base > 0 && offset < static_cast<std::uint64_t>(base))) return {};
    const std::uint64_t ib = offset - static_cast<std::uint64_t>(base);
    const ByteView bytes = CarvedReads().At(offset, static_cast<std::size_t>(T.MaxFootprint()));
    for (std::uint64_t end = T.Footprint(length); end <= bytes.size(); end += T.unit) {
        const ByteView trailer = bytes.Sub(static_cast<std::size_t>(end) - T.size, T.size);
        const std::uint16_t cb = trailer.U16(T.cbOffset);
        const std::uint64_t bid = trailer.Id(T.bidOffset, T.wideBid);
        const std::uint16_t sig = trailer.U16(T.sigOffset);
        if (!trailer.ok() || cb < length || T.Footprint(cb) != end || bid == 0 || BlockId{bid}.IsInternal() ||
            (sig != 0 && sig != BlockSignature(ib, bid)))
            continue;
        return BlockTrailerFault(T, bytes.Sub(0, static_cast<std::size_t>(end)), ib, bid, cb);
    }
    return {};
}

std::unique_ptr<ItemRecord> PstClass::ReadCarvedItem(std::uint64_t offset, std::uint64_t length) {
    try {
        std::vector<std::uint8_t> bytes;
        if (!ReadCarvedBytes(offset, length, bytes)) return nullptr;
        PropertyRows rows = ParsePropertyBuffer(m_ppNamedProps.get(), std::move(bytes), nullptr);
        if (rows.empty()) return nullptr;
        const ItemRecord::BodiesKeptApart bodiesKeptApart = BodiesKeptApart(rows);
        auto record = std::make_unique<ItemRecord>();
        const int mapped = BuildItemRecord(rows, record.get());
        FreePropertyRows(rows);
        if (mapped != 0) return nullptr;
        // What lies outside the heap (its attachments, recipients, bodies
        // kept apart) is never read: a save names the parts its file lacks
        // by these (CarvedItemLoss).
        record->fromCarvedHeap = true;
        record->bodiesKeptApart = bodiesKeptApart;
        // What another mode would say of the same block: Deep reads the heap
        // bytes as they lie, and noise in them must not pass for the item.
        if (std::string fault = CarvedBlockFault(offset, length); !fault.empty())
            record->damage.push_back(std::move(fault));
        if (std::string lost = NamedMapDamage(*record); !lost.empty() && InternetFormKeepsNamedValues(*record))
            record->damage.push_back(std::move(lost));
        NoteUnrecoveredValues(*record);
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
