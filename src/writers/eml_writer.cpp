#include "writers/eml_writer.h"

#include <algorithm>
#include <random>
#include <cstring>
#include <new>
#include <span>

#include "app/temp_folder.h"
#include "mime/mime_message.h"
#include "platform/codepage.h"
#include "platform/file_writer.h"
#include "platform/filetime.h"
#include "store/messaging/decompress_rtf.h"
#include "store/pst_class.h"
#include "writers/address_list.h"
#include "writers/address_sources.h"
#include "writers/attachment_media_type.h"
#include "writers/base64_text.h"
#include "writers/code_page_text.h"
#include "writers/html_charset.h"
#include "writers/icalendar_writer.h"
#include "writers/item_forms.h"
#include "writers/message_ids.h"
#include "writers/rtf_body.h"
#include "writers/transport_sender.h"

namespace {

constexpr const char* kUtf8 = "UTF-8";

// Quoted-printable keeps mostly-ASCII text readable; base64 is the smaller
// form once more than a sixth of the bytes would need an escape.
const char* TextTransferEncoding(std::string_view text) {
    std::size_t escaped = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c == '=' || (c < 0x20 && c != '\r' && c != '\n' && c != '\t')) ++escaped;
    }
    return escaped * 6 > text.size() ? "base64" : "quoted-printable";
}

// Text that a message/rfc822 part may carry as "7bit" (RFC 2046 5.2.1):
// ASCII without NUL, CR LF line ends only, lines of at most 998 octets.
bool IsSevenBitText(std::string_view text) {
    std::size_t line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0 || c >= 0x80) return false;
        if (c == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
            ++i;
            line = 0;
        } else if (c == '\n') {
            return false;
        } else if (++line > 998) {
            return false;
        }
    }
    return true;
}

bool SetContent(mime::MimePart& part, std::span<const std::uint8_t> data) {
    if (!part.AllocateContent(data.size())) return false;
    if (!data.empty()) std::memcpy(part.GetContentBuffer(), data.data(), data.size());
    return true;
}

bool FillTextPart(mime::MimePart& part, const char* mediaType, const std::string& text) {
    part.SetContentType(mediaType);
    part.SetCharset(kUtf8);
    part.SetTransferEncoding(TextTransferEncoding(text));
    return SetContent(part, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A store name for a part's "name" parameter: no path in it, never empty.
std::string PartName(CString name, const char16_t* fallback, const char16_t* extension) {
    if (name.empty()) name = fallback;
    return platform::Utf16ToUtf8(tempfolder::MakeValidFileName(name + extension));
}

CString AttachmentName(const AttachmentRecord& a) {
    if (a.PidTagAttachLongFilename && !a.PidTagAttachLongFilename->empty()) return *a.PidTagAttachLongFilename;
    if (a.PidTagAttachFilename && !a.PidTagAttachFilename->empty()) return *a.PidTagAttachFilename;
    return {};
}

// A part that is a file: its name in Content-Type (for older readers) and in
// Content-Disposition (RFC 2183), "inline" for an image the HTML shows, else
// "attachment". A name that is not ASCII is written in the form of RFC 2231.
void NameFilePart(mime::MimePart& part, const std::string& fileName, bool inlined) {
    part.SetName(fileName);
    part.SetFieldValue("Content-Disposition", inlined ? "inline" : "attachment", kUtf8);
    if (mime::MimeField* disposition = part.FindField("Content-Disposition"))
        disposition->SetParameter("filename", fileName);
}

// "<id>" for a stored content id. cid: references are URLs ([RFC 2392]),
// whose %-escapes stand for the bytes a header cannot hold.
std::string ContentIdText(const CString& stored) {
    std::string id = HeaderText(platform::Utf16ToUtf8(stored));
    id.erase(0, id.find_first_not_of(' '));
    id.erase(id.find_last_not_of(' ') + 1);
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    if (id.empty()) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "<";
    for (const char ch : id) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || std::strchr("<>\"\\()[],;:%", c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out + ">";
}

// A stand-in for the data of an attachment streamed from the store: random
// bytes whose base64 line the message's text holds where that data's lines go.
std::vector<std::uint8_t> NewPlaceholder() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::vector<std::uint8_t> bytes(45);  // one base64 line of 60 characters, no padding
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The id of a stored content id as the HTML's cid: URLs name it: no angle
// brackets, no blanks at the ends, lower case for comparing (RFC 2392 ids
// are compared as URLs, and clients match them case-insensitively).
std::string CidKey(const CString& stored) {
    std::string id = platform::Utf16ToUtf8(stored);
    id.erase(0, id.find_first_not_of(' '));
    id.erase(id.find_last_not_of(' ') + 1);
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    for (char& c : id)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return id;
}

// The mail's date: when it was sent, else when it arrived; the creation
// time only for an item that never went anywhere. A copied or imported item
// was created when it was copied.
const ItemTime& MailTime(const ItemRecord& item) {
    if (const EnvelopeRecord* e = item.pEnvelope.get()) {
        if (e->PidTagClientSubmitTime) return e->PidTagClientSubmitTime;
        if (e->PidTagMessageDeliveryTime) return e->PidTagMessageDeliveryTime;
    }
    return item.PidTagCreationTime;
}

class EmlBuilder {
public:
    EmlBuilder(WriteContext& context, const ItemRecord& item) : m_ctx(context), m_item(item) {}

    std::optional<std::string> Build(std::string* error);
    // The message into `fd`, the data of the attachments too large to hold
    // read from the store into their place as it is written.
    bool WriteTo(int fd, std::string* error);

private:
    void SetEnvelope();
    std::string SenderAddress(const EnvelopeRecord& e) const;
    std::vector<MailAddress> Recipients(std::int32_t type, const ItemText& display) const;
    bool AddBodyParts();
    bool AddCalendarPart();
    bool ReferencedByHtml(const CString& contentId) const;
    bool AddAttachmentPart(const AttachmentRecord& a, std::size_t ordinal);
    bool AddEmbeddedPart(const AttachmentRecord& a, std::size_t ordinal);
    bool AddRtfPart();
    void Note(std::size_t ordinal, const std::string& what) { NoteAttachment(m_ctx, ordinal, what); }

    // An attachment whose part holds a placeholder line for its data.
    struct Streamed {
        const AttachmentRecord* attachment;
        std::size_t ordinal;
        std::string placeholderLine;  // the placeholder's base64 line, CR LF included
    };

    WriteContext& m_ctx;
    const ItemRecord& m_item;
    mime::MimeMessage m_message;
    std::string m_htmlLower;  // the HTML body in lower case, for its cid: references
    std::vector<Streamed> m_streamed;
};

// The sender's Internet address: the first plain one the store holds (the
// address it was sent for, else that one's SMTP address, else the sending
// account's SMTP address, else the sending account's own address); else the
// From of the transport headers a received mail keeps; else what else the
// store keeps of the represented sender (the address in its one-off entry
// id, its search key "SMTP:...", a name that is itself an address); else
// the first of those stored addresses that can stand with its local part
// quoted ("First Last/Unit/Org"@Org). Empty when none of them is one (an
// X.500 name alone): the name then stands by itself.
std::string EmlBuilder::SenderAddress(const EnvelopeRecord& e) const {
    const ItemText* const fields[] = {&e.PidTagSentRepresentingEmailAddress, &e.PidTagSentRepresentingSmtpAddress,
                                      &e.PidTagSenderSmtpAddress, &e.PidTagSenderEmailAddress};
    for (const ItemText* field : fields) {
        std::string address = m_item.Text8(*field);
        address.erase(0, address.find_first_not_of(' '));
        address.erase(address.find_last_not_of(' ') + 1);
        if (IsAddrSpec(address)) return address;
    }
    if (e.PidTagTransportMessageHeaders) {
        const std::string fromHeaders =
            AddrSpecText(TransportSenderAddress(m_item.Text8(e.PidTagTransportMessageHeaders)));
        if (!fromHeaders.empty()) return fromHeaders;
    }
    if (e.PidTagSentRepresentingEntryId)
        if (std::string a = OneOffSmtpAddress(*e.PidTagSentRepresentingEntryId); !a.empty()) return a;
    if (e.PidTagSentRepresentingSearchKey)
        if (std::string a = SearchKeySmtpAddress(*e.PidTagSentRepresentingSearchKey); !a.empty()) return a;
    if (std::string a = NameAsAddress(m_item.Text8(e.PidTagSentRepresentingName)); !a.empty()) return a;
    for (const ItemText* field : fields) {
        const std::string quoted = AddrSpecText(m_item.Text8(*field));
        if (!quoted.empty()) return quoted;
    }
    return {};
}

std::vector<MailAddress> EmlBuilder::Recipients(std::int32_t type, const ItemText& display) const {
    std::vector<MailAddress> list;
    if (!m_item.recipients.empty()) {
        for (const RecipientRecord& r : m_item.recipients) {
            // The high bit (MAPI_SUBMITTED) marks a recipient the message was already sent to.
            if ((r.PidTagRecipientType & 0x7FFFFFFF) != type) continue;
            // The row's address when it is an Internet one; else its SMTP
            // address (an Exchange user's row holds a directory name
            // first); else the address its one-off entry id or its search
            // key carries, or its name when that is an address; else
            // whichever of the two stored ones can stand quoted.
            MailAddress entry{m_item.Text8(r.PidTagDisplayName), m_item.Text8(r.PidTagEmailAddress)};
            if (!IsAddrSpec(entry.address)) {
                const std::string smtp = m_item.Text8(r.PidTagSmtpAddress);
                std::string found = IsAddrSpec(smtp) ? smtp : std::string();
                if (found.empty() && r.PidTagEntryId) found = OneOffSmtpAddress(*r.PidTagEntryId);
                if (found.empty() && r.PidTagSearchKey) found = SearchKeySmtpAddress(*r.PidTagSearchKey);
                if (found.empty()) found = NameAsAddress(entry.name);
                if (!found.empty()) entry.address = std::move(found);
                else if (AddrSpecText(entry.address).empty() && !AddrSpecText(smtp).empty()) entry.address = smtp;
            }
            list.push_back(std::move(entry));
        }
        return list;
    }
    // No recipient table: the display text names the recipients, ";" between them.
    for (std::string& name : DisplayListNames(m_item.Text8(display))) {
        // A name that is an address is the recipient's address too.
        std::string address = NameAsAddress(name);
        list.push_back({std::move(name), std::move(address)});
    }
    return list;
}

void EmlBuilder::SetEnvelope() {
    const EnvelopeRecord* e = m_item.pEnvelope.get();
    auto setAddresses = [&](const char* field, const std::vector<MailAddress>& list) {
        const std::string value = AddressListText(list);
        if (!value.empty()) m_message.SetFieldValue(field, value);
    };
    if (e) {
        std::string address = SenderAddress(*e);
        // Without an Internet address, the stored one still names a sender
        // who has no name.
        if (address.empty()) address = m_item.Text8(e->PidTagSentRepresentingEmailAddress);
        setAddresses("From", {{m_item.Text8(e->PidTagSentRepresentingName), address}});
        setAddresses("To", Recipients(1, e->PidTagDisplayTo));
        setAddresses("CC", Recipients(2, e->PidTagDisplayCc));
        setAddresses("BCC", Recipients(3, e->PidTagDisplayBcc));
        // The subject as stored (its reply or forward prefix kept); the
        // conversation topic only when there is no subject at all.
        const ItemText* subject = nullptr;
        if (e->PidTagSubject) subject = &e->PidTagSubject->text;
        else if (e->PidTagConversationTopic) subject = &e->PidTagConversationTopic;
        if (subject && *subject) m_message.SetSubject(HeaderText(m_item.Text8(*subject)), kUtf8);
    }
    if (const ItemTime& sent = MailTime(m_item)) {
        const std::int64_t t = platform::FileTimeToLocalTime(*sent);
        const std::optional<std::tm> tm = t != 0 ? platform::LocalTime(t) : std::nullopt;
        if (tm)
            m_message.SetDate(tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min,
                              tm->tm_sec);
    }
    if (e) {
        // The mail's identity and its place in a thread, where the store kept
        // them; an id that a reader would refuse is left out.
        auto setIds = [&](const char* field, const ItemText& stored, bool firstOnly) {
            if (!stored) return;
            const std::string ids = MsgIdListText(m_item.Text8(stored), firstOnly);
            if (!ids.empty()) m_message.SetFieldValue(field, ids);
        };
        setIds("Message-ID", e->PidTagInternetMessageId, true);
        setIds("In-Reply-To", e->PidTagInReplyToId, false);
        setIds("References", e->PidTagInternetReferences, false);
    }
    if (!m_item.bUnicodeText) m_message.SetFieldValue("X-Priority", "3 (Normal)");
    m_message.SetFieldValue("MIME-Version", "1.0");
    m_message.SetContentType("multipart/mixed");
    m_message.SetBoundary();
}

bool EmlBuilder::AddBodyParts() {
    const EnvelopeRecord* e = m_item.pEnvelope.get();
    const bool hasBody = e && e->PidTagBody;
    std::string body = hasBody ? m_item.Text8(e->PidTagBody) : std::string();
    std::optional<std::string> html;
    // An HTML value whose first byte is NUL holds nothing.
    const bool hasHtml = e && e->PidTagHtml && !e->PidTagHtml->empty() && e->PidTagHtml->front() != 0;
    if (hasHtml) html = HtmlToUtf8(e->PidTagInternetCodepage, *e->PidTagHtml);
    // A mail whose only body is its RTF: the HTML or text the RTF carries,
    // or the text of RTF of its own (whose formatting the RTF part keeps).
    if (body.empty() && !hasHtml) {
        if (std::optional<RtfBody> rtf = RtfOnlyBody(m_item)) {
            if (rtf->isHtml) html = std::move(rtf->text);
            else body = std::move(rtf->text);
        }
    }
    if (m_ctx.options.plainTextBody && !FillTextPart(*m_message.CreatePart(), "text/plain", body)) return false;

    mime::MimePart& part = *m_message.CreatePart();
    if (html) {
        *html = DeclareUtf8Charset(std::move(*html));
        m_htmlLower = *html;
        for (char& c : m_htmlLower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return FillTextPart(part, "text/html", *html);
    }
    return FillTextPart(part, "text/plain", body);
}

// A meeting request, response or cancellation travels as mail with its
// event in a text/calendar part whose "method" parameter repeats the
// calendar's METHOD (RFC 6047 2.4), so the receiving client offers to accept,
// records the answer or removes the event.
bool EmlBuilder::AddCalendarPart() {
    const char* method = MeetingMethodOfClass(m_item.Text16(m_item.PidTagMessageClass));
    if (!method) return true;
    // The event builder fails only for want of memory.
    const std::optional<std::string> calendar = BuildMeetingCalendar(m_ctx, m_item, method, nullptr);
    if (!calendar) return false;
    mime::MimePart& part = *m_message.CreatePart();
    part.SetContentType("text/calendar");
    part.SetCharset(kUtf8);
    if (mime::MimeField* type = part.FindField("Content-Type")) type->SetParameter("method", method);
    part.SetTransferEncoding(TextTransferEncoding(*calendar));
    return SetContent(part, {reinterpret_cast<const std::uint8_t*>(calendar->data()), calendar->size()});
}

bool EmlBuilder::ReferencedByHtml(const CString& contentId) const {
    const std::string key = CidKey(contentId);
    return !key.empty() && !m_htmlLower.empty() && m_htmlLower.find("cid:" + key) != std::string::npos;
}

bool EmlBuilder::AddAttachmentPart(const AttachmentRecord& a, std::size_t ordinal) {
    std::vector<std::uint8_t> loaded;
    std::span<const std::uint8_t> data;
    // Only the file's own attachments can be streamed: an attached item's
    // text is made whole before it becomes a part.
    const bool streamable = m_ctx.streamLargeData && m_ctx.depth == 0;
    const TakenData taken = TakeAttachmentData(m_ctx, a, ordinal, streamable, loaded, data);
    if (taken == TakenData::LeftOut) return true;
    if (taken == TakenData::Large) {
        loaded = NewPlaceholder();
        data = loaded;
        m_streamed.push_back({&a, ordinal, Base64EncodeAlloc(data) + "\r\n"});
    }

    const CString name = AttachmentName(a);
    const std::string fileName = PartName(name, u"Unknown", u"");
    const CString mimeTag = a.PidTagAttachMimeTag.value_or(CString());
    mime::MimePart& part = *m_message.CreatePart();
    // A delivery or read report keeps its type, which a reader can only
    // parse from the data as it stands: it goes in as its bytes are, every
    // one of them (a blank line at its end too: the line break before the
    // boundary belongs to the delimiter, so the data's own last one stays).
    // A report that cannot stand so (8-bit bytes, bare line ends, overlong
    // lines) goes in base64 as other data does.
    const std::string report = taken == TakenData::Held ? ReportMediaType(mimeTag) : std::string();
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (!report.empty() && !text.empty() && IsSevenBitText(text)) {
        part.SetTransferEncoding("7bit");
        part.SetContentType(report, kUtf8);
        NameFilePart(part, fileName, false);
        return SetContent(part, data);
    }
    part.SetTransferEncoding("base64");
    part.SetContentType(AttachmentMediaType(mimeTag, name), kUtf8);
    const bool inlined = a.PidTagAttachContentId && ReferencedByHtml(*a.PidTagAttachContentId);
    NameFilePart(part, fileName, inlined);
    if (a.PidTagAttachContentId) {
        const std::string id = ContentIdText(*a.PidTagAttachContentId);
        if (!id.empty()) part.SetContentId(id);
    }
    return SetContent(part, data);
}

bool EmlBuilder::AddEmbeddedPart(const AttachmentRecord& a, std::size_t ordinal) {
    const std::unique_ptr<ItemRecord> inner = TakeAttachedItem(m_ctx, a, ordinal);
    if (!inner) return true;
    const ItemForm* form = FindItemForm(SaveFormat::Eml, inner->nItemType);
    if (!form) {
        Note(ordinal, "no writer for an attached item of type " + std::to_string(inner->nItemType));
        return true;
    }
    std::string why;
    std::optional<std::string> bytes;
    {
        const AttachedItemScope within(m_ctx, a, ordinal);
        bytes = form->write(m_ctx, *inner, &why);
    }
    if (!bytes) {
        Note(ordinal, "the attached item could not be written: " + why);
        return true;
    }

    mime::MimePart& part = *m_message.CreatePart();
    const bool isMessage = std::strncmp(form->mediaType, "message/", 8) == 0;
    const bool sevenBitMessage = isMessage && IsSevenBitText(*bytes);
    if (sevenBitMessage) {
        part.SetTransferEncoding("7bit");
    } else if (!isMessage && std::strncmp(form->mediaType, "text/", 5) == 0) {
        part.SetTransferEncoding(TextTransferEncoding(*bytes));
    } else {
        part.SetTransferEncoding("base64");
    }
    part.SetContentType(isMessage && !sevenBitMessage ? "application/octet-stream" : form->mediaType, kUtf8);
    NameFilePart(part, PartName(AttachmentName(a), u"unknown", platform::Utf8ToUtf16(form->extension).c_str()), false);
    return SetContent(part, {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

bool EmlBuilder::AddRtfPart() {
    const EnvelopeRecord* e = m_item.pEnvelope.get();
    if (!e || !e->PidTagRtfCompressed) return true;
    const DecompressedRtf rtf = DecompressRtf(*e->PidTagRtfCompressed);
    // The text is kept as far as it decodes, but data that fails its CRC
    // may decode to other text than was written.
    if (!rtf.crcFault.empty()) NoteDamage(m_ctx, "the RTF body, " + rtf.crcFault);
    if (rtf.rtf.empty()) return true;
    mime::MimePart& part = *m_message.CreatePart();
    part.SetTransferEncoding("base64");
    part.SetContentType("application/rtf");
    NameFilePart(part, "rtf-body.rtf", false);
    return SetContent(part, rtf.rtf);
}

std::optional<std::string> EmlBuilder::Build(std::string* error) {
    auto fail = [&](const char* why) -> std::optional<std::string> {
        if (error) *error = why;
        return std::nullopt;
    };
    SetEnvelope();
    if (!AddBodyParts()) return fail("out of memory for the body");
    if (!AddCalendarPart()) return fail("out of memory for the calendar");
    std::size_t ordinal = 0;
    for (const auto& a : m_item.attachments) {
        ++ordinal;
        if (!a) continue;
        const bool done = a->PidTagAttachMethod == kAttachMethodEmbedded ? AddEmbeddedPart(*a, ordinal)
                                                                         : AddAttachmentPart(*a, ordinal);
        if (!done) return fail("out of memory for an attachment");
    }
    if (!AddRtfPart()) return fail("out of memory for the RTF body");

    const mime::PreparedPart prepared = m_message.Prepare();
    std::string out;
    out.resize(static_cast<std::size_t>(prepared.Length()));
    const mime::StoreResult stored = prepared.Store(out.data(), out.size());
    if (!stored.ok()) return fail("the message could not be serialised");
    out.resize(static_cast<std::size_t>(stored.size));
    return out;
}

bool EmlBuilder::WriteTo(int fd, std::string* error) {
    const std::optional<std::string> text = Build(error);
    if (!text) return false;
    platform::FileWriter out(fd);
    auto failed = [&] {
        if (error && (error->empty() || !out.Error().empty())) *error = out.Error();
        return false;
    };
    const std::string_view all = *text;
    std::size_t pos = 0;
    for (const Streamed& s : m_streamed) {
        const std::size_t at = all.find(s.placeholderLine, pos);
        if (at == std::string_view::npos) {
            if (error) *error = "the message could not be serialised";
            return false;
        }
        if (!out.Put(all.substr(pos, at - pos))) return failed();
        Base64LineStream base64([&](std::string_view lines) { return out.Put(lines); });
        std::uint64_t bytes = 0;
        if (!StreamAttachment(m_ctx, *s.attachment, s.ordinal,
                              [&](std::span<const std::uint8_t> piece) { return base64.Put(piece); }, &bytes, error))
            return out.Error().empty() ? false : failed();
        if (!base64.Finish()) return failed();
        pos = at + s.placeholderLine.size();
    }
    if (!out.Put(all.substr(pos)) || !out.Flush()) return failed();
    return true;
}

}  // namespace

bool StreamEml(WriteContext& context, const ItemRecord& item, int fd, std::string* error) {
    context.streamLargeData = true;
    const std::optional<std::string> done = BuildWithinMemory(error, [&]() -> std::optional<std::string> {
        if (!EmlBuilder(context, item).WriteTo(fd, error)) return std::nullopt;
        return std::string();
    });
    return done.has_value();
}

std::optional<std::string> BuildEml(WriteContext& context, const ItemRecord& item, std::string* error) {
    return BuildWithinMemory(error, [&] { return EmlBuilder(context, item).Build(error); });
}

WriteResult WriteEml(PstClass& reader, const ItemRecord& item, const std::string& path, const WriterOptions& options) {
    return WriteItemFile(&BuildEml, reader, item, path, options);
}
