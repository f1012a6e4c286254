#include "model/item_preview.h"

#include <algorithm>
#include <span>

#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/item_damage.h"
#include "store/messaging/decompress_rtf.h"
#include "store/messaging/item_record.h"
#include "store/pst_class.h"
#include "writers/attachment_extractor.h"
#include "writers/calendar_time.h"
#include "writers/code_page_text.h"
#include "writers/record_damage.h"
#include "writers/writer_context.h"

namespace {

// The attached items of one item whose type the preview reads, so that each
// is offered for saving in its own form; past these, as mail.
constexpr std::size_t kMaxTypedAttachedItems = 32;

CString U16(const char* ascii) { return platform::Utf8ToUtf16(ascii); }

CString Decimal(std::int64_t n) { return U16(std::to_string(n).c_str()); }

// Text a reader would see: not only blanks, control characters (a body
// often ends in a NUL) and the invisible spaces and marks of Unicode.
bool HasVisibleText(const CString& s) {
    for (char16_t c : s) {
        const bool invisible = c <= 0x20 || c == 0x7F || c == 0xA0 || (c >= 0x2000 && c <= 0x200F) ||
                               c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
                               c == 0xFEFF;
        if (!invisible) return true;
    }
    return false;
}

PreviewKind KindOf(const ItemRecord& item, const CString& messageClass) {
    const bool distList = messageClass == u"IPM.DistList";
    // A meeting request, response or cancellation (item type 13, not a
    // distribution list) is mail: its page is its message text, as the
    // sender wrote it, like any other mail's.
    switch (item.nItemType) {
        case ITEM_TYPE_CONTACT: return PreviewKind::Contact;
        case ITEM_TYPE_APPOINTMENT: return PreviewKind::Appointment;
        case ITEM_TYPE_OTHER: return distList ? PreviewKind::DistList : PreviewKind::MailPage;
        case ITEM_TYPE_NOTE:
        case ITEM_TYPE_ACTIVITY:
        case ITEM_TYPE_STICKY_NOTE:
        case ITEM_TYPE_TASK:
        case ITEM_TYPE_REPORT: return distList ? PreviewKind::None : PreviewKind::MailPage;
        default: return PreviewKind::None;
    }
}

CString AttachmentName(const AttachmentRecord& a) {
    if (a.PidTagAttachLongFilename) return *a.PidTagAttachLongFilename;
    if (a.PidTagAttachFilename) return *a.PidTagAttachFilename;
    return {};
}

// A stored calendar date (birthday, anniversary) as "1955,03,04": the date
// itself, whatever year, never a clamped 1970.
std::optional<CString> CalendarDate(const ItemTime& t) {
    if (!t) return std::nullopt;
    std::optional<std::string> iso = IsoDateText(*t);
    if (!iso) return std::nullopt;
    for (char& c : *iso)
        if (c == '-') c = ',';
    return platform::Utf8ToUtf16(*iso);
}

// A store time broken down by `breakDown` (local time or UTC) over the whole
// range a date can hold, no clamping to 1970; empty when it has no date.
CString Stamp(const ItemTime& t, std::optional<std::tm> (*breakDown)(std::int64_t), const char* pattern) {
    if (!t) return {};
    const std::optional<std::int64_t> seconds = platform::FileTimeToUnixSeconds(*t);
    const std::optional<std::tm> tm = seconds ? breakDown(*seconds) : std::nullopt;
    return tm ? platform::Utf8ToUtf16(platform::FormatTime(*tm, pattern)) : CString();
}
CString LocalStamp(const ItemTime& t) { return Stamp(t, platform::LocalTime, "%Y%m%dT%H%M%S"); }
// The trailing Z says UTC, so the time is given in UTC.
CString UtcStamp(const ItemTime& t) { return Stamp(t, platform::UtcTime, "%Y%m%dT%H%MZ"); }

// The key a cid: address names a part by: the content id without its angle
// brackets and surrounding blanks.
std::string CidKey(const CString& contentId) {
    std::string id = platform::Utf16ToUtf8(contentId);
    const auto first = id.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    id = id.substr(first, id.find_last_not_of(" \t\r\n") - first + 1);
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    return id;
}

// The parts of an item that an HTML body can embed: every attachment with a
// content id and data, up to the bound for one preview.
void CollectCidParts(PstClass& reader, const ItemRecord& item, std::map<std::string, PreviewCidPart>& parts) {
    std::uint64_t left = kMaxCidPartBytes;
    for (const auto& a : item.attachments) {
        if (!a || !a->PidTagAttachContentId || a->PidTagAttachMethod == 5) continue;
        const std::string key = CidKey(*a->PidTagAttachContentId);
        if (key.empty() || parts.count(key)) continue;
        std::vector<std::uint8_t> loaded;
        std::span<const std::uint8_t> data;
        // Read no further than the bound: a larger attachment is not embedded.
        const int read = ReadAttachmentData(reader, *a, loaded, data, left);
        if (read < 0 || read == PstClass::kAttachmentDataTooLarge) continue;
        left -= data.size();
        PreviewCidPart part;
        if (a->PidTagAttachMimeTag) part.mimeType = platform::Utf16ToUtf8(*a->PidTagAttachMimeTag);
        part.bytes.assign(data.begin(), data.end());
        parts.emplace(key, std::move(part));
    }
}

// What CheckAttachmentData may still read of one item and the items
// attached to it, as a save of it is bounded.
struct CheckBudget {
    std::uint64_t bytesLeft = kMaxCheckedAttachmentBytes;
    unsigned attachedItemsLeft = kMaxEmbeddedItems;
    std::vector<std::uint64_t> path;  // the attached items' data blocks, outermost first
    std::vector<std::string> names;   // and their names, as a save's reasons give them
};

// Reads the data of the item's attachments, and the items attached to it
// with theirs, as a save of it would (within the budget), only to learn
// whether it is damaged: the faults of the blocks read reach the caller's
// ItemDamage (an attached item's are its carrier's), and data cut short, an
// RTF body that fails its check or attached items a save leaves out at its
// bounds are named as a save names them, inside the attached item named.
void CheckAttachmentData(PstClass& reader, const ItemRecord& item, std::vector<std::string>& damage,
                         CheckBudget& budget, int depth = 0) {
    const std::string where = AttachedItemPlace(budget.names);
    if (depth > 0 && item.pEnvelope && item.pEnvelope->PidTagRtfCompressed) {
        const DecompressedRtf rtf = DecompressRtf(*item.pEnvelope->PidTagRtfCompressed);
        if (!rtf.crcFault.empty()) MergeDamage(damage, {where + "the RTF body, " + rtf.crcFault});
    }
    for (std::size_t i = 0; i < item.attachments.size(); ++i) {
        const AttachmentRecord* a = item.attachments[i].get();
        if (!a) continue;
        if (a->PidTagAttachMethod == kAttachMethodEmbedded) {
            const AttachedItemBound bound =
                AttachedItemBoundFor(*a, depth + 1, budget.attachedItemsLeft, budget.path);
            if (bound != AttachedItemBound::None) {
                MergeDamage(damage, {AttachedItemBoundReason(bound)});
                continue;
            }
            --budget.attachedItemsLeft;
            budget.path.push_back(a->bidAttachData);
            budget.names.push_back(AttachedItemName(*a, i + 1));
            {
                // The faults of its blocks are told as inside it.
                const ItemDamage placed(&reader, AttachedItemPlace(budget.names));
                const std::unique_ptr<ItemRecord> inner =
                    reader.LoadEmbeddedMessage(reader.m_ppNamedProps.get(), *a);
                if (inner) CheckAttachmentData(reader, *inner, damage, budget, depth + 1);
            }
            budget.names.pop_back();
            budget.path.pop_back();
            continue;
        }
        if (a->PidTagAttachDataBinary || budget.bytesLeft == 0) continue;
        std::vector<std::uint8_t> loaded;
        std::span<const std::uint8_t> data;
        const int read = ReadAttachmentData(reader, *a, loaded, data, budget.bytesLeft);
        if (read < 0 || read == PstClass::kAttachmentDataTooLarge) continue;
        budget.bytesLeft -= std::min<std::uint64_t>(budget.bytesLeft, data.size());
        if (read == 0)
            MergeDamage(damage, {where + "attachment " + std::to_string(i + 1) +
                                 ": its data is cut short by a damaged block"});
    }
}

void Add(std::vector<PreviewProperty>& rows, const char* name, CString value = {}) {
    rows.push_back({U16(name), std::move(value)});
}

}  // namespace

std::vector<PreviewProperty> ContactProperties(const ItemRecord& item) {
    std::vector<PreviewProperty> rows;
    const ContactRecord* c = item.pContact.get();
    if (!c) return rows;
    auto text = [&](const ItemText& field) { return item.Text16(field); };

    CString fullName;
    for (const ItemText* part : {&c->PidTagDisplayNamePrefix, &c->PidTagGivenName, &c->PidTagMiddleName,
                                 &c->PidTagSurname, &c->PidTagGeneration})
        if (*part) fullName += text(*part) + u" ";
    Add(rows, "Full Name", fullName);
    Add(rows, "Company", text(c->PidTagCompanyName));
    Add(rows, "Job Title", text(c->PidTagTitle));
    Add(rows, "Email Address1",
        text(c->PidLidEmail1OriginalDisplayName ? c->PidLidEmail1OriginalDisplayName : c->Property8011));
    Add(rows, "Email Address2", text(c->PidLidEmail2OriginalDisplayName));
    Add(rows, "Email Address3", text(c->PidLidEmail3OriginalDisplayName));
    Add(rows, "Home Page", text(c->PidTagBusinessHomePage));
    Add(rows, "Note", item.pEnvelope ? text(item.pEnvelope->PidTagBody) : CString());

    static const struct {
        const char* name;
        ItemText ContactRecord::*field;
    } kTexts[] = {
        {"Business Fax Number", &ContactRecord::PidTagBusinessFaxNumber},
        {"Business Phone Number", &ContactRecord::PidTagBusinessTelephoneNumber},
        {"Business Phone Number 2", &ContactRecord::PidTagBusiness2TelephoneNumber},
        {"Car Phone Number", &ContactRecord::PidTagCarTelephoneNumber},
        {"Home Fax Number", &ContactRecord::PidTagHomeFaxNumber},
        {"Home Phone Number", &ContactRecord::PidTagHomeTelephoneNumber},
        {"Home Phone Number 2", &ContactRecord::PidTagHome2TelephoneNumber},
        {"ISDN Phone Number", &ContactRecord::PidTagIsdnNumber},
        {"Mobile Phone Number", &ContactRecord::PidTagMobileTelephoneNumber},
        {"Other Phone Number", &ContactRecord::PidTagOtherTelephoneNumber},
        {"Pager phone Number", &ContactRecord::PidTagPagerTelephoneNumber},
        {"Primary Fax Number", &ContactRecord::PidTagPrimaryFaxNumber},
        {"Primary Phone Number", &ContactRecord::PidTagPrimaryTelephoneNumber},
        {"Radio Phone Number", &ContactRecord::PidTagRadioTelephoneNumber},
        {"Telex Number", &ContactRecord::PidTagTelexNumber},
        {"TTY/TDD Number", &ContactRecord::PidTagTelecommunicationsDeviceForDeafTelephoneNumber},
        {"Callback Number", &ContactRecord::PidTagCallbackTelephoneNumber},
        {"Company Main Phone Number", &ContactRecord::PidTagCompanyMainTelephoneNumber},
        {"Assistant Phone Number", &ContactRecord::PidTagAssistantTelephoneNumber},
        {"Home Street", &ContactRecord::PidTagHomeAddressStreet},
        {"Home City", &ContactRecord::PidTagHomeAddressCity},
        {"Home State", &ContactRecord::PidTagHomeAddressStateOrProvince},
        {"Home Postal Code", &ContactRecord::PidTagHomeAddressPostalCode},
        {"Home Country", &ContactRecord::PidTagHomeAddressCountry},
        {"Business Street", &ContactRecord::PidTagStreetAddress},
        {"Business City", &ContactRecord::PidTagLocality},
        {"Business State", &ContactRecord::PidTagStateOrProvince},
        {"Business Postal Code", &ContactRecord::PidTagPostalCode},
        {"Business Country", &ContactRecord::PidTagCountry},
        {"Other Street", &ContactRecord::PidTagOtherAddressStreet},
        {"Other City", &ContactRecord::PidTagOtherAddressCity},
        {"Other State", &ContactRecord::PidTagOtherAddressStateOrProvince},
        {"Other Postal Code", &ContactRecord::PidTagOtherAddressPostalCode},
        {"Other Country", &ContactRecord::PidTagOtherAddressCountry},
        {"Department", &ContactRecord::PidTagDepartmentName},
        {"Manager Name", &ContactRecord::PidTagManagerName},
        {"Assistant Name", &ContactRecord::PidTagAssistant},
        {"Office Location", &ContactRecord::PidTagOfficeLocation},
        {"Profession", &ContactRecord::PidTagProfession},
        {"NickName", &ContactRecord::PidTagNickname},
        {"Spouse/Partner Name", &ContactRecord::PidTagSpouseName},
        {"Display Name prefix", &ContactRecord::PidTagDisplayNamePrefix},
        {"Display Name Suffix", &ContactRecord::PidTagGeneration},
    };
    for (const auto& row : kTexts) Add(rows, row.name, text(c->*row.field));

    CString birthday;
    if (c->PidTagBirthday) birthday = CalendarDate(c->PidTagBirthday).value_or(U16("Unknown"));
    Add(rows, "Birthday", birthday);
    Add(rows, "Wedding Anniversary", CalendarDate(c->PidTagWeddingAnniversary).value_or(CString()));
    Add(rows, "Internet Free Busy Address", text(c->PidLidFreeBusyLocation));
    return rows;
}

std::vector<PreviewProperty> AppointmentProperties(const ItemRecord& item) {
    std::vector<PreviewProperty> rows;
    auto text = [&](const ItemText& field) { return item.Text16(field); };
    if (const ScheduleRecord* s = item.pSchedule.get()) {
        Add(rows, "Time Zone String", text(s->PidLidTimeZoneDescription));
        Add(rows, "Appointment Start", LocalStamp(s->PidLidAppointmentStartWhole));
        Add(rows, "Appointment End", LocalStamp(s->PidLidAppointmentEndWhole));
        Add(rows, "Location", text(s->PidLidLocation));
        static const char* const kShowAs[] = {"TRANSP:TRANSPARENT", "STATUS:TENTATIVE", "STATUS:CONFIRMED",
                                              "STATUS:CONFIRMED"};
        const std::int32_t busy = s->PidLidBusyStatus;
        Add(rows, "Show As", busy >= 0 && busy <= 3 ? U16(kShowAs[busy]) : CString());
        static const char* const kLabels[] = {
            "CATEGORIES:NONE",     "CATEGORIES:IMPORTANT",      "CATEGORIES:BUSINESS",
            "CATEGORIES:PERSONAL", "CATEGORIES:VACATION",       "CATEGORIES:MUST-ATTEND",
            "CATEGORIES:TRAVEL-REQUIRED", "CATEGORIES:NEEDS-PREPARATION", "CATEGORIES:BIRTHDAY",
            "CATEGORIES:ANNIVERSARY", "CATEGORIES:PHONE-CALL"};
        const std::int32_t color = s->PidLidAppointmentColor;
        Add(rows, "Label", color >= 0 && color <= 10 ? U16(kLabels[color]) : CString());
        Add(rows, "Alarm Minutes",
            s->PidLidReminderSet == 1 && s->PidLidReminderDelta != 0 ? Decimal(s->PidLidReminderDelta) : CString());
    }
    const EnvelopeRecord* e = item.pEnvelope.get();
    Add(rows, "Importance", e && e->PidTagImportance != 0 ? Decimal(e->PidTagImportance) : CString());
    Add(rows, "Summary", e && e->PidTagSubject ? text(e->PidTagSubject->text) : CString());
    Add(rows, "Description", e ? text(e->PidTagBody) : CString());
    Add(rows, "Date Created", UtcStamp(item.PidTagCreationTime));
    Add(rows, "Modify date", UtcStamp(item.PidTagLastModificationTime));
    return rows;
}

std::vector<PreviewProperty> DistListMembers(const ItemRecord& item) {
    std::vector<PreviewProperty> rows;
    for (const OneOffMember& m : item.PidLidDistributionListOneOffMembers)
        rows.push_back({m.displayName, m.addressType + u" " + m.emailAddress + u" " + m.memberTag});
    return rows;
}

std::string DamageText(const std::vector<std::string>& damage) {
    std::string text;
    for (const std::string& why : damage) text += (text.empty() ? "" : "; ") + why;
    return text;
}

void NoteItemDamage(ItemPreviewContent& content, const std::vector<std::string>& more) {
    MergeDamage(content.damage, more);
    MergeDamage(content.damage, content.checkDamage);
    content.checkDamage.clear();
    if (content.damage.empty() || !content.hasEnvelope) return;
    content.notes.insert(content.notes.begin(), kDamagedItemNote + platform::Utf8ToUtf16(DamageText(content.damage)) + u".");
}

ItemPreviewContent UnreadableItemPreview(const PreviewRowTexts& row) {
    ItemPreviewContent out;
    out.from = row.from;
    out.subject = row.subject;
    out.date = row.date;
    out.notes.push_back(kUnreadableItemNote);
    return out;
}

ItemPreviewContent BuildItemPreview(PstClass& reader, const ItemRecord& item, const PreviewRowTexts& row,
                                    bool carved) {
    const EnvelopeRecord* e = item.pEnvelope.get();
    if (!e) return UnreadableItemPreview(row);
    ItemPreviewContent out;
    out.hasEnvelope = true;
    const CString messageClass = item.Text16(item.PidTagMessageClass);
    out.kind = KindOf(item, messageClass);

    out.from = row.from;
    out.subject = row.subject;
    out.date = row.date;
    out.to = item.Text16(e->PidTagDisplayTo);

    // Sticky notes list no attachments.
    if (item.nItemType != ITEM_TYPE_STICKY_NOTE) {
        std::size_t typed = 0;
        for (std::size_t i = 0; i < item.attachments.size(); ++i) {
            const AttachmentRecord* a = item.attachments[i].get();
            const CString name = a ? AttachmentName(*a) : CString();
            out.attachLabel = u"Attachments: ";
            if (name.empty()) continue;
            PreviewAttachment listed{name, i + 1, a && a->PidTagAttachMethod == kAttachMethodEmbedded, {}};
            if (listed.embedded) {
                // Its type decides the form it is saved in; each is read for
                // it, so only so many of them.
                const char* extension = nullptr;
                if (typed++ < kMaxTypedAttachedItems) {
                    const ItemDamage placed(&reader, AttachedItemPlace({AttachedItemName(*a, i + 1)}));
                    extension = AttachedItemExtension(reader, *a);
                }
                listed.itemExtension = extension ? extension : ".eml";
            }
            out.attachments.push_back(std::move(listed));
        }
    }
    // As a save gives them: a carved item's parts that lie outside its heap
    // (attachments, recipients, a body kept apart) are among them, named as
    // its file lacks them.
    out.damage = RecordDamage(item);
    if (!carved) {
        CheckBudget budget;
        CheckAttachmentData(reader, item, out.checkDamage, budget);
    }
    if (out.kind == PreviewKind::None) return out;

    // The RTF body is decompressed and read here, off the UI thread: a large
    // body takes a while to parse. Only the bytes the value yields are read.
    if (out.kind != PreviewKind::DistList && e->PidTagRtfCompressed) {
        const DecompressedRtf rtf = DecompressRtf(*e->PidTagRtfCompressed);
        // As a save marks it: the text decoded from data that fails its CRC
        // may not be what was written.
        if (!rtf.crcFault.empty()) MergeDamage(out.checkDamage, {"the RTF body, " + rtf.crcFault});
        if (rtf.ok && !rtf.rtf.empty())
            out.rtf = ReadRtf(std::string_view(reinterpret_cast<const char*>(rtf.rtf.data()), rtf.rtf.size()));
    }

    switch (out.kind) {
        case PreviewKind::MailPage:
            if (e->PidTagHtml) {
                out.hasHtml = true;
                out.html = HtmlToUtf8(e->PidTagInternetCodepage, *e->PidTagHtml);
                // An HTML value with nothing in it (a carved item whose data
                // was lost) gives way to the item's other bodies.
                if (out.html && out.html->find_first_not_of(" \t\r\n") == std::string::npos) out.html.reset();
                if (out.html) CollectCidParts(reader, item, out.cidParts);
            }
            out.plainText = item.Text16(e->PidTagBody);
            break;
        case PreviewKind::Contact:
            out.properties = ContactProperties(item);
            if (out.properties.empty()) {
                // A contact whose contact properties are lost still has its
                // name (the subject) and its note: an empty list would tell
                // the user nothing at all.
                Add(out.properties, "Full Name", e->PidTagSubject ? item.Text16(e->PidTagSubject->text) : CString());
                Add(out.properties, "Note", item.Text16(e->PidTagBody));
            }
            break;
        case PreviewKind::Appointment: out.properties = AppointmentProperties(item); break;
        case PreviewKind::DistList:
            out.properties = DistListMembers(item);
            if (out.properties.empty()) {
                // No member could be read (a carved list keeps its name but
                // may lose them): say so rather than show an empty list.
                Add(out.properties, "Distribution List", e->PidTagSubject ? item.Text16(e->PidTagSubject->text) : CString());
                Add(out.properties, "Members", U16("none could be read"));
            }
            break;
        case PreviewKind::None: break;
    }
    const bool rtfHtml = out.rtf && out.rtf->isHtml;
    const bool rtfText = out.rtf && !out.rtf->isHtml && HasVisibleText(out.rtf->text);
    if (out.kind == PreviewKind::MailPage) {
        const bool plain = HasVisibleText(out.plainText);
        if (out.html || rtfHtml) out.body = PreviewBody::Page;
        else if (rtfText) out.body = plain ? PreviewBody::RichAndText : PreviewBody::Rich;
        else out.body = PreviewBody::Text;
    } else {
        out.body = rtfText ? PreviewBody::RichAndList : PreviewBody::List;
    }
    if (out.kind != PreviewKind::MailPage) {
        for (const PreviewAttachment& a : out.attachments)
            if (a.name == u"ContactPicture.jpg") {
                out.contactPictureOrdinal = a.ordinal;
                break;
            }
    }
    return out;
}
