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
constexpr std::int32_t kMsgFlagHasAttach = 0x10;

// Whether the context names a body (plain, RTF or HTML) whose value it keeps
// in a subnode: a carved heap comes without its subnodes, so such a value is
// there by name only. A body small enough for the heap was read whole.
bool BodyKeptApart(const PropertyRows& rows) {
    for (const PropertyRow& row : rows)
        for (const PropertyValue& v : row.ppValues)
            if (!v.pData && !v.pNamedGuid && !v.pszName &&
                (v.nPropId == kPropIdBody || v.nPropId == kPropIdRtfCompressed || v.nPropId == kPropIdHtml))
                return true;
    return false;
}

bool HasText(const ItemRecord& record, const ItemText& field) {
    for (char16_t c : record.Text16(field))
        if (c > u' ') return true;
    return false;
}

// The parts of a message that lie outside its own heap and that the heap
// says it has: its attachments (by its flags), its recipients (by the
// display lists made of their names), its body kept in a subnode. An item
// that has none of them was read whole.
std::vector<std::string> PartsOutsideTheHeap(const ItemRecord& record, bool bodyKeptApart) {
    std::vector<std::string> parts;
    const EnvelopeRecord* e = record.pEnvelope.get();
    if (e && (e->PidTagMessageFlags & kMsgFlagHasAttach) != 0) parts.emplace_back("its attachments");
    if (e && (HasText(record, e->PidTagDisplayTo) || HasText(record, e->PidTagDisplayCc) ||
              HasText(record, e->PidTagDisplayBcc)))
        parts.emplace_back("its recipients");
    if (bodyKeptApart) parts.emplace_back("its body");
    return parts;
}

std::string JoinedParts(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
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
        const bool bodyKeptApart = BodyKeptApart(rows);
        auto record = std::make_unique<ItemRecord>();
        const int mapped = BuildItemRecord(rows, record.get());
        FreePropertyRows(rows);
        if (mapped != 0) return nullptr;
        record->fromCarvedHeap = true;
        // What another mode would say of the same block: Deep reads the heap
        // bytes as they lie, and noise in them must not pass for the item.
        if (std::string fault = CarvedBlockFault(offset, length); !fault.empty())
            record->damage.push_back(std::move(fault));
        if (std::string lost = NamedMapDamage(*record); !lost.empty() && InternetFormKeepsNamedValues(*record))
            record->damage.push_back(std::move(lost));
        // Its file would pass for the whole item without them.
        if (const std::vector<std::string> parts = PartsOutsideTheHeap(*record, bodyKeptApart); !parts.empty())
            record->damage.push_back(kOutsideCarvedHeapReason + JoinedParts(parts));
        NoteUnrecoveredValues(*record);
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
