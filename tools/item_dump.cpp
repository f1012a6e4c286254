// One item as the reader loads it, as text.
#include "item_dump.h"

#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/ndb/byte_view.h"

namespace {

// Each value is one tab-separated line, so a tab, CR or LF inside it becomes a blank; a script
// splitting on tabs or line breaks would otherwise misread the fields.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

void Field(std::string& out, const char* name, const std::string& value) {
    out += std::string("field\t") + name + "\t" + OneLine(value) + "\n";
}

// An absent time gives no line. A time that FileTimeToUnixSeconds cannot convert, or that
// FormatUtc turns into an empty text, is printed as "invalid".
void TimeField(std::string& out, const char* name, const ItemTime& t) {
    if (!t) return;
    const auto seconds = platform::FileTimeToUnixSeconds(*t);
    const std::string text = seconds ? platform::FormatUtc(*seconds, "%Y-%m-%dT%H:%M:%SZ") : std::string();
    Field(out, name, text.empty() ? "invalid" : text);
}

// A value that is present but empty still gives a line, with length "0".
void LengthField(std::string& out, const char* name, const std::optional<std::vector<std::uint8_t>>& v) {
    if (v) Field(out, name, std::to_string(v->size()));
}

// Recipient types 1 to 3 are to, cc and bcc; any other value, such as 0 or 4, is "recipient".
const char* KindName(std::int32_t type) {
    switch (type) {
    case 1: return "to";
    case 2: return "cc";
    case 3: return "bcc";
    default: return "recipient";
    }
}

}  // namespace

std::string AttachmentLines(PstClass& reader, ItemRecord& record) {
    std::string out;
    std::size_t index = 0;
    for (const auto& a : record.attachments) {
        // INDEX is raised before it is used, so the first attachment is 1.
        ++index;
        // A stored long file name, else the short one, else the display name.
        const bool stored = a->PidTagAttachLongFilename && !a->bLongFilenameIsDisplayName;
        const ItemWideText& name =
            stored || !a->PidTagAttachFilename ? a->PidTagAttachLongFilename : a->PidTagAttachFilename;
        std::vector<std::uint8_t> data;
        const int read = reader.LoadAttachmentData(reader.m_ppNamedProps.get(), a.get(), &data);
        // A negative result from LoadAttachmentData prints size 0, whatever the buffer holds.
        const std::size_t size = read < 0 ? 0 : data.size();
        out += "attachment\t" + std::to_string(index) + "\t" + OneLine(platform::Utf16ToUtf8(name.value_or(u""))) +
               "\t" + std::to_string(size) + "\t" + std::to_string(a->PidTagAttachMethod) + "\n";
    }
    return out;
}

std::string DumpItem(PstClass& reader, std::uint64_t nid) {
    std::unique_ptr<ItemRecord> r = reader.LoadMessageWithEntryId(nid);
    // A record that cannot be loaded gives an empty string, which callers take as failure.
    return r ? DumpRecord(reader, *r) : std::string();
}

std::string DumpRecord(PstClass& reader, ItemRecord& record) {
    ItemRecord* r = &record;
    std::string out;
    Field(out, "class", r->Text8(r->PidTagMessageClass));
    Field(out, "type", std::to_string(r->nItemType));
    const EnvelopeRecord* e = r->pEnvelope.get();
    if (e && e->PidTagSubject) Field(out, "subject", r->Text8(e->PidTagSubject->text));
    if (e) {
        // One person's name with that person's address: the represented
        // sender's (a delegate or a service sends on a person's behalf),
        // else the sender's own; the sender's address for a represented
        // sender without one only when nothing says they are two people.
        const bool represented = e->PidTagSentRepresentingName || e->PidTagSentRepresentingEmailAddress ||
                                 e->PidTagSentRepresentingSmtpAddress;
        const ItemText& name = represented ? e->PidTagSentRepresentingName : e->PidTagSenderName;
        const ItemText* address = represented ? &(e->PidTagSentRepresentingEmailAddress ? e->PidTagSentRepresentingEmailAddress
                                                                                       : e->PidTagSentRepresentingSmtpAddress)
                                              : &(e->PidTagSenderEmailAddress ? e->PidTagSenderEmailAddress
                                                                             : e->PidTagSenderSmtpAddress);
        // Suppose there is a represented name without an address, and the sender's name is missing
        // or equal to it. The sender's address is then taken, as the same person's. With a
        // different sender name, no address line is printed.
        if (represented && !*address && name && (!e->PidTagSenderName || *name == *e->PidTagSenderName))
            address = e->PidTagSenderEmailAddress ? &e->PidTagSenderEmailAddress : &e->PidTagSenderSmtpAddress;
        if (name) Field(out, "sender_name", r->Text8(name));
        if (*address) Field(out, "sender_address", r->Text8(*address));
    }
    if (r->entryIdHex) Field(out, "entry_id", platform::Utf16ToUtf8(*r->entryIdHex));
    for (const RecipientRecord& rc : r->recipients) {
        // The SMTP address is preferred. With neither address, the line reads "NAME <>".
        const ItemText& address = rc.PidTagSmtpAddress ? rc.PidTagSmtpAddress : rc.PidTagEmailAddress;
        Field(out, KindName(rc.PidTagRecipientType),
              r->Text8(rc.PidTagDisplayName) + " <" + r->Text8(address) + ">");
    }
    if (e) {
        TimeField(out, "delivered", e->PidTagMessageDeliveryTime);
        TimeField(out, "submitted", e->PidTagClientSubmitTime);
    }
    TimeField(out, "created", r->PidTagCreationTime);
    TimeField(out, "modified", r->PidTagLastModificationTime);
    if (e) {
        LengthField(out, "body_length", e->PidTagBody);
        LengthField(out, "html_length", e->PidTagHtml);
        LengthField(out, "rtf_length", e->PidTagRtfCompressed);
        // [MS-OXRTFCP] header: COMPSIZE, then RAWSIZE.
        if (e->PidTagRtfCompressed) {
            const store::ndb::ByteView header(*e->PidTagRtfCompressed);
            // RAWSIZE is the 32-bit value at offset 4, after COMPSIZE at 0. It is printed only
            // when the view still reports ok after the read.
            const std::uint32_t raw = header.U32(4);
            if (header.ok()) Field(out, "rtf_raw_length", std::to_string(raw));
        }
    }
    // Attachment lines always come after every field line.
    out += AttachmentLines(reader, record);
    return out;
}
