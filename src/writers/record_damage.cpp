#include "writers/record_damage.h"

#include <string_view>

#include "store/messaging/item_record.h"
#include "writers/address_sources.h"
#include "writers/eml_writer.h"
#include "writers/item_forms.h"

namespace {

constexpr std::int32_t kMsgFlagHasAttach = 0x10;

bool HasText(const ItemRecord& record, const ItemText& field) {
    for (char16_t c : record.Text16(field))
        if (c > u' ') return true;
    return false;
}

// Whether every name of a display list (";" between them) is itself an
// address: the file's header then gives each recipient's address as the
// store's recipient table would have.
bool NamesAreAddresses(const ItemRecord& record, const ItemText& field) {
    for (const std::string& name : DisplayListNames(record.Text8(field)))
        if (name.find_first_not_of(" \t\r\n") != std::string::npos && NameAsAddress(name).empty()) return false;
    return true;
}

// Its recipients are lost when its heap names some (its display lists are
// made of their names) and its file cannot give them whole: only a mail's
// header (.eml, and .msg, which keeps the lists) takes them from the
// display lists, and there a name that is not an address loses the
// recipient's address.
bool RecipientsLost(const ItemRecord& item, const EnvelopeRecord& e) {
    const ItemText* const lists[] = {&e.PidTagDisplayTo, &e.PidTagDisplayCc, &e.PidTagDisplayBcc};
    bool named = false;
    for (const ItemText* list : lists) named = named || HasText(item, *list);
    if (!named) return false;
    const ItemForm* form = FindItemForm(SaveFormat::Eml, item.nItemType, item.Text16(item.PidTagMessageClass));
    if (!form || form->write != &BuildEml) return true;
    for (const ItemText* list : lists)
        if (!NamesAreAddresses(item, *list)) return true;
    return false;
}

// The bodies kept apart, named by what the file lacks: the body, when the
// heap held none of the item's bodies; else each one lost beside the ones
// kept (a plain body in the heap, even a blank one, with its formatted body
// kept apart loses only the formatting).
void LostBodies(const ItemRecord& item, const EnvelopeRecord& e, std::vector<std::string>& parts) {
    const ItemRecord::BodiesKeptApart& apart = item.bodiesKeptApart;
    if (!apart.plain && !apart.rtf && !apart.html) return;
    const bool plainKept = !apart.plain && e.PidTagBody.has_value();
    const bool rtfKept = !apart.rtf && e.PidTagRtfCompressed && !e.PidTagRtfCompressed->empty();
    const bool htmlKept = !apart.html && e.PidTagHtml && !e.PidTagHtml->empty();
    if (!plainKept && !rtfKept && !htmlKept) {
        parts.emplace_back("its body");
        return;
    }
    if (apart.plain) parts.emplace_back("its plain-text body");
    if (apart.rtf && apart.html) parts.emplace_back("its formatted body (RTF and HTML)");
    else if (apart.rtf) parts.emplace_back("its formatted body (RTF)");
    else if (apart.html) parts.emplace_back("its formatted body (HTML)");
}

std::string JoinedParts(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

}  // namespace

std::string CarvedItemLoss(const ItemRecord& item) {
    const EnvelopeRecord* e = item.pEnvelope.get();
    if (!item.fromCarvedHeap || !e) return {};
    std::vector<std::string> parts;
    if ((e->PidTagMessageFlags & kMsgFlagHasAttach) != 0) parts.emplace_back("its attachments");
    if (RecipientsLost(item, *e)) parts.emplace_back("its recipients");
    LostBodies(item, *e, parts);
    return parts.empty() ? std::string() : kOutsideCarvedHeapReason + JoinedParts(parts);
}

std::vector<std::string> RecordDamage(const ItemRecord& item) {
    std::vector<std::string> reasons = item.damage;
    if (std::string lost = CarvedItemLoss(item); !lost.empty()) reasons.push_back(std::move(lost));
    return reasons;
}

bool LostOutsideCarvedHeap(const std::vector<std::string>& reasons) {
    for (const std::string& why : reasons)
        if (why.rfind(kOutsideCarvedHeapReason, 0) == 0) return true;
    return false;
}
