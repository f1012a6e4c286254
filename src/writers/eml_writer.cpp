#include "writers/eml_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "app/temp_folder.h"
#include "mime/mime_message.h"
#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/messaging/decompress_rtf.h"
#include "store/pst_class.h"
#include "writers/address_list.h"
#include "writers/code_page_text.h"
#include "writers/item_forms.h"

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

class EmlBuilder {
public:
    EmlBuilder(WriteContext& context, const ItemRecord& item) : m_ctx(context), m_item(item) {}

    std::optional<std::string> Build(std::string* error);

private:
    void SetEnvelope();
    std::vector<MailAddress> Recipients(std::int32_t type, const ItemText& display) const;
    bool AddBodyParts();
    bool AddAttachmentPart(const AttachmentRecord& a, std::size_t ordinal);
    bool AddEmbeddedPart(const AttachmentRecord& a, std::size_t ordinal);
    bool AddRtfPart();
    void Note(std::size_t ordinal, const std::string& what) { NoteAttachment(m_ctx, ordinal, what); }

    WriteContext& m_ctx;
    const ItemRecord& m_item;
    mime::MimeMessage m_message;
};

std::vector<MailAddress> EmlBuilder::Recipients(std::int32_t type, const ItemText& display) const {
    std::vector<MailAddress> list;
    if (!m_item.recipients.empty()) {
        for (const RecipientRecord& r : m_item.recipients) {
            // The high bit (MAPI_SUBMITTED) marks a recipient the message was already sent to.
            if ((r.PidTagRecipientType & 0x7FFFFFFF) != type) continue;
            MailAddress entry{m_item.Text8(r.PidTagDisplayName), m_item.Text8(r.PidTagSmtpAddress)};
            if (!IsAddrSpec(entry.address)) entry.address = m_item.Text8(r.PidTagEmailAddress);
            list.push_back(std::move(entry));
        }
        return list;
    }
    // No recipient table: the display text names the recipients, ";" between them.
    const std::string names = m_item.Text8(display);
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        list.push_back({names.substr(start, end - start), {}});
        start = end + 1;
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
        setAddresses("From", {{m_item.Text8(e->PidTagSentRepresentingName),
                               m_item.Text8(e->PidTagSentRepresentingEmailAddress)}});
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
    if (m_item.PidTagCreationTime) {
        const std::int64_t t = platform::FileTimeToLocalTime(*m_item.PidTagCreationTime);
        const std::optional<std::tm> tm = t != 0 ? platform::LocalTime(t) : std::nullopt;
        if (tm)
            m_message.SetDate(tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min,
                              tm->tm_sec);
    }
    if (!m_item.bUnicodeText) m_message.SetFieldValue("X-Priority", "3 (Normal)");
    m_message.SetFieldValue("MIME-Version", "1.0");
    m_message.SetContentType("multipart/mixed");
    m_message.SetBoundary();
}

bool EmlBuilder::AddBodyParts() {
    const EnvelopeRecord* e = m_item.pEnvelope.get();
    const bool hasBody = e && e->PidTagBody;
    const std::string body = hasBody ? m_item.Text8(e->PidTagBody) : std::string();
    if (m_ctx.options.plainTextBody && !FillTextPart(*m_message.CreatePart(), "text/plain", body)) return false;

    std::optional<std::string> html;
    if (e && e->PidTagHtml && !e->PidTagHtml->empty() && e->PidTagHtml->front() != 0)
        html = HtmlToUtf8(e->PidTagInternetCodepage, *e->PidTagHtml);
    mime::MimePart& part = *m_message.CreatePart();
    if (html) return FillTextPart(part, "text/html", *html);
    return FillTextPart(part, "text/plain", body);
}

bool EmlBuilder::AddAttachmentPart(const AttachmentRecord& a, std::size_t ordinal) {
    std::vector<std::uint8_t> loaded;
    std::span<const std::uint8_t> data;
    if (!TakeAttachmentData(m_ctx, a, ordinal, loaded, data)) return true;

    mime::MimePart& part = *m_message.CreatePart();
    part.SetTransferEncoding("base64");
    part.SetContentType("application/octet-stream", kUtf8);
    part.SetName(PartName(AttachmentName(a), u"Unknown", u""));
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
    ++m_ctx.depth;
    m_ctx.embeddingPath.push_back(a.bidAttachData);
    std::string why;
    const std::optional<std::string> bytes = form->write(m_ctx, *inner, &why);
    m_ctx.embeddingPath.pop_back();
    --m_ctx.depth;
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
    part.SetName(PartName(AttachmentName(a), u"unknown", platform::Utf8ToUtf16(form->extension).c_str()));
    return SetContent(part, {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

bool EmlBuilder::AddRtfPart() {
    const EnvelopeRecord* e = m_item.pEnvelope.get();
    if (!e || !e->PidTagRtfCompressed) return true;
    const DecompressedRtf rtf = DecompressRtf(*e->PidTagRtfCompressed);
    if (rtf.rtf.empty()) return true;
    mime::MimePart& part = *m_message.CreatePart();
    part.SetTransferEncoding("base64");
    part.SetContentType("application/rtf");
    part.SetName("rtf-body.rtf");
    return SetContent(part, rtf.rtf);
}

std::optional<std::string> EmlBuilder::Build(std::string* error) {
    auto fail = [&](const char* why) -> std::optional<std::string> {
        if (error) *error = why;
        return std::nullopt;
    };
    SetEnvelope();
    if (!AddBodyParts()) return fail("out of memory for the body");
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

}  // namespace

std::optional<std::string> BuildEml(WriteContext& context, const ItemRecord& item, std::string* error) {
    return BuildWithinMemory(error, [&] { return EmlBuilder(context, item).Build(error); });
}

WriteResult WriteEml(PstClass& reader, const ItemRecord& item, const std::string& path, const WriterOptions& options) {
    return WriteItemFile(&BuildEml, reader, item, path, options);
}
