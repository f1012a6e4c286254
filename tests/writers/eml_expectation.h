/*
 * Turns each loaded item record into a JSON object that describes what its saved mail file must
 * hold, then runs a Python script over all of them. AddFile serializes one record through Item,
 * which recurses into embedded messages and uses Mailbox and Recipients for every address. Item
 * writes attachment bytes and decompressed RTF to numbered files in the data directory and puts
 * their paths in the JSON. Every string is hex-encoded, so any byte sequence survives JSON
 * unescaped. Check writes manifest.json from all files added so far, so call it after the last
 * AddFile; the reader and directory are held by reference and must outlive the object.
 */
#pragma once
// What a saved .eml must hold, taken from the item record the reader loads,
// as the manifest tests/writers/eml_check.py reads; and running that check.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "store/messaging/decompress_rtf.h"
#include "store/messaging/one_off_members.h"
#include "store/pst_class.h"
#include "test_support.h"
#include "writers/calendar_time.h"
#include "writers/code_page_text.h"
#include "writers/icalendar_writer.h"
#include "writers/writer_context.h"

namespace emltest {

inline constexpr const char* kPython = "/usr/bin/python3";

// Each byte becomes two lowercase digits, high nibble first: UTF-8 "é" (0xC3 0xA9) gives "c3a9",
// and empty input gives empty output.
inline std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}
// The result is a JSON string made only of hex digits, so it needs no escaping, and the script has
// to decode it back to bytes.
inline std::string Quoted(std::string_view utf8) { return "\"" + Hex(utf8) + "\""; }

class Manifest {
public:
    // Attachment data goes into files in `dataDir`, for the check to hash.
    Manifest(PstClass& reader, const testsupport::TempDir& dataDir) : m_reader(reader), m_dir(dataDir) {}

    // The file path is hex-encoded like every other value, and the item starts at embedding depth
    // 0.
    void AddFile(const std::string& path, const ItemRecord& item) {
        m_files.push_back("{\"path\": " + Quoted(path) + ", \"expect\": " + Item(item, 0) + "}");
    }
    std::size_t Size() const { return m_files.size(); }

    // Runs the check (tests/writers/`script`); its report, empty when
    // everything matched.
    std::string Check(const char* script = "eml_check.py") const {
        // Entries are joined by comma and newline; with no files added the manifest is {"files":
        // []}.
        std::string json = "{\"files\": [";
        for (std::size_t i = 0; i < m_files.size(); ++i) json += (i ? ",\n" : "") + m_files[i];
        json += "]}";
        const std::string manifest = m_dir.write("manifest.json", json);
        int rc = -1;
        const std::string report = testsupport::RunCommand(
            std::string(kPython) + " " OSTR_SOURCE_DIR "/tests/writers/" + script + " '" + manifest + "' 2>&1", &rc);
        // stderr is merged into the captured output, and that text is returned only for a nonzero
        // exit code, so an empty string means the script passed.
        return rc == 0 ? std::string() : report;
    }

private:
    // `more`: where else the store keeps the mailbox's address (a mail
    // file may take it from there; a .msg keeps those properties as they are).
    std::string Mailbox(const std::string& name, const std::vector<std::string>& addresses,
                        const std::vector<std::string>& more = {}) const {
        // Empty strings are dropped before joining, so {"", "a@b"} yields just the one quoted
        // address.
        auto list = [](const std::vector<std::string>& texts) {
            std::string j;
            for (const std::string& a : texts) {
                if (a.empty()) continue;
                j += (j.empty() ? "" : ", ") + Quoted(a);
            }
            return j;
        };
        return "{\"name\": " + Quoted(name) + ", \"addresses\": [" + list(addresses) + "], \"more\": [" +
               list(more) + "]}";
    }

    // Anything that is only spaces once passed through HeaderText, the empty string included,
    // counts as blank.
    static bool Blank(const std::string& s) { return HeaderText(s).find_first_not_of(' ') == std::string::npos; }

    std::string Recipients(const ItemRecord& item, std::int32_t type, const ItemText& display) const {
        std::vector<std::string> list;
        if (!item.recipients.empty()) {
            for (const RecipientRecord& r : item.recipients) {
                // The high bit is masked off, so a recipient type with 0x80000000 set still
                // matches 1, 2 or 3.
                if ((r.PidTagRecipientType & 0x7FFFFFFF) != type) continue;
                const std::string name = item.Text8(r.PidTagDisplayName);
                const std::string smtp = item.Text8(r.PidTagSmtpAddress), email = item.Text8(r.PidTagEmailAddress);
                // A recipient with no name and no address leaves nothing to check, so it is left
                // out of the list.
                if (Blank(name) && Blank(smtp) && Blank(email)) continue;
                // Where else the store keeps the recipient's address: the
                // one-off entry id, the search key after "SMTP:", the
                // name itself.
                std::string oneOff, keyed;
                if (r.PidTagEntryId)
                    if (const auto member = OneOffEntryIdMember(*r.PidTagEntryId))
                        oneOff = platform::Utf16ToUtf8(member->emailAddress);
                if (r.PidTagSearchKey) {
                    const std::string key(r.PidTagSearchKey->begin(), r.PidTagSearchKey->end());
                    // Takes the text after "SMTP:" up to the first NUL: "SMTP:a@b\0" gives "a@b",
                    // and with no NUL find returns npos and substr takes the rest.
                    if (key.rfind("SMTP:", 0) == 0) keyed = key.substr(5, key.find('\0') - 5);
                }
                list.push_back(Mailbox(name, {smtp, email}, {oneOff, keyed, name}));
            }
        } else {
            // With no recipient records, the display string is split at ';' and each name becomes
            // a mailbox whose only alternate address is the name itself.
            const std::string names = item.Text8(display);
            // Using <= lets the piece after a trailing ';' be visited, and blank pieces are
            // skipped; "Ann;b@c" gives "Ann" and "b@c", while leading spaces stay part of a piece.
            for (std::size_t start = 0; start <= names.size();) {
                std::size_t end = names.find(';', start);
                if (end == std::string::npos) end = names.size();
                const std::string name = names.substr(start, end - start);
                // A name that is an address names the address too.
                if (!Blank(name)) list.push_back(Mailbox(name, {}, {name}));
                start = end + 1;
            }
        }
        std::string j = "[";
        for (std::size_t i = 0; i < list.size(); ++i) j += (i ? ", " : "") + list[i];
        return j + "]";
    }

    std::string DataFile(std::span<const std::uint8_t> bytes) {
        // The counter is incremented before use, so names run data-1, data-2, and so on across the
        // whole manifest; the written file's path is returned.
        return m_dir.write("data-" + std::to_string(++m_dataFiles), std::string(bytes.begin(), bytes.end()));
    }

    // Takes the long filename, then the short one, then the fallback; the extension is appended
    // before the name is made valid as a file name.
    static std::string PartName(const AttachmentRecord& a, const char16_t* fallback, const char16_t* extension) {
        CString name;
        if (a.PidTagAttachLongFilename && !a.PidTagAttachLongFilename->empty()) name = *a.PidTagAttachLongFilename;
        else if (a.PidTagAttachFilename && !a.PidTagAttachFilename->empty()) name = *a.PidTagAttachFilename;
        else name = fallback;
        return platform::Utf16ToUtf8(tempfolder::MakeValidFileName(name + extension));
    }

    std::string Item(const ItemRecord& item, int depth) {
        const EnvelopeRecord* e = item.pEnvelope.get();
        std::string j = "{\"subject\": ";
        // Uses the subject if present, otherwise the conversation topic; an absent or empty text
        // is written as null.
        const ItemText* subject = !e ? nullptr
                                  : e->PidTagSubject ? &e->PidTagSubject->text
                                  : e->PidTagConversationTopic ? &e->PidTagConversationTopic
                                                               : nullptr;
        j += subject && *subject ? Quoted(item.Text8(*subject)) : "null";
        j += ", \"from\": ";
        const std::string fromName = e ? item.Text8(e->PidTagSentRepresentingName) : "";
        const std::string fromAddress = e ? item.Text8(e->PidTagSentRepresentingEmailAddress) : "";
        // From is null only when the represented sender's name and address are both blank.
        j += Blank(fromName) && Blank(fromAddress) ? "null" : Mailbox(fromName, {fromAddress});
        // Who sent it, when the store names a sender of its own: a .msg file
        // keeps that name beside the represented sender's, and its readers
        // show it as the From.
        j += ", \"sender\": ";
        // Without a sender address of its own, the represented sender's address stands in.
        if (e && e->PidTagSenderName && !Blank(item.Text8(e->PidTagSenderName))) {
            const ItemText& address = e->PidTagSenderEmailAddress ? e->PidTagSenderEmailAddress
                                                                  : e->PidTagSentRepresentingEmailAddress;
            j += Mailbox(item.Text8(e->PidTagSenderName), {item.Text8(address), item.Text8(e->PidTagSenderSmtpAddress)});
        } else {
            j += "null";
        }
        // The Internet addresses the store holds beside the one above, which
        // a mail file takes when that one is a directory name.
        j += ", \"from_smtp\": [";
        if (e) {
            bool firstSmtp = true;
            std::vector<std::string> more;
            // Candidates are listed in order: represented SMTP, sender SMTP, sender email, one-off
            // member, search-key address, name; blanks are skipped and duplicates are kept.
            for (const ItemText* f : {&e->PidTagSentRepresentingSmtpAddress, &e->PidTagSenderSmtpAddress,
                                      &e->PidTagSenderEmailAddress})
                more.push_back(item.Text8(*f));
            // What else the store keeps of the represented sender's address:
            // its one-off entry id, its search key after "SMTP:", its name.
            if (e->PidTagSentRepresentingEntryId)
                if (const auto member = OneOffEntryIdMember(*e->PidTagSentRepresentingEntryId))
                    more.push_back(platform::Utf16ToUtf8(member->emailAddress));
            if (e->PidTagSentRepresentingSearchKey) {
                const std::string key(e->PidTagSentRepresentingSearchKey->begin(), e->PidTagSentRepresentingSearchKey->end());
                if (key.rfind("SMTP:", 0) == 0) more.push_back(key.substr(5, key.find('\0') - 5));
            }
            more.push_back(fromName);
            for (const std::string& a : more) {
                if (Blank(a)) continue;
                j += (firstSmtp ? "" : ", ") + Quoted(a);
                firstSmtp = false;
            }
        }
        j += "]";
        // When the mail was sent; when it arrived, or was made, only without that.
        const ItemTime* sent = e && e->PidTagClientSubmitTime       ? &e->PidTagClientSubmitTime
                               : e && e->PidTagMessageDeliveryTime ? &e->PidTagMessageDeliveryTime
                                                                   : &item.PidTagCreationTime;
        // Submit time comes first, then delivery time, then creation time; null when the chosen
        // time is unset or UtcDateTimeText gives nothing.
        const std::optional<std::string> date = *sent ? UtcDateTimeText(**sent) : std::nullopt;
        j += ", \"date\": " + (date ? Quoted(*date) : std::string("null"));
        j += ", \"calendar\": ";
        // The method comes from the message class and is null for a class that is no meeting.
        const char* method = MeetingMethodOfClass(item.Text16(item.PidTagMessageClass));
        j += method ? Quoted(method) : "null";
        // Stands in for the display lists when there is no envelope, so the recipient splitting
        // sees empty text.
        const ItemText none;
        j += ", \"to\": " + Recipients(item, 1, e ? e->PidTagDisplayTo : none);
        j += ", \"cc\": " + Recipients(item, 2, e ? e->PidTagDisplayCc : none);
        j += ", \"bcc\": " + Recipients(item, 3, e ? e->PidTagDisplayBcc : none);

        std::optional<std::string> html;
        // HTML counts only when it is non-empty and its first byte is not NUL; otherwise the plain
        // body, or an empty one without an envelope, is expected.
        if (e && e->PidTagHtml && !e->PidTagHtml->empty() && e->PidTagHtml->front() != 0)
            html = HtmlToUtf8(e->PidTagInternetCodepage, *e->PidTagHtml);
        j += ", \"body\": {\"type\": ";
        j += html ? "\"text/html\", \"text\": " + Quoted(*html)
                  : "\"text/plain\", \"text\": " + Quoted(e ? item.Text8(e->PidTagBody) : "");
        j += "}, \"attachments\": [";
        bool first = true;
        for (const auto& a : item.attachments) {
            std::string entry;
            // Method 5 is an embedded message, serialized recursively; it is dropped past
            // kMaxEmbeddingDepth or when it cannot be loaded.
            if (a->PidTagAttachMethod == 5) {
                if (depth >= kMaxEmbeddingDepth) continue;
                const std::unique_ptr<ItemRecord> inner = m_reader.LoadEmbeddedMessage(m_reader.m_ppNamedProps.get(), *a);
                if (!inner) continue;
                entry = "{\"name\": " + Quoted(PartName(*a, u"unknown", u".eml")) + ", \"item\": " +
                        Item(*inner, depth + 1) + "}";
            } else {
                std::vector<std::uint8_t> data;
                // LoadAttachmentData takes a mutable record, so it gets a copy and *a is left
                // unchanged; attachments whose data fails to load are left out.
                AttachmentRecord probe = *a;
                if (m_reader.LoadAttachmentData(m_reader.m_ppNamedProps.get(), &probe, &data) < 0) continue;
                entry = "{\"name\": " + Quoted(PartName(*a, u"Unknown", u"")) + ", \"data\": " +
                        Quoted(DataFile(data)) + ", \"mime_tag\": " +
                        Quoted(platform::Utf16ToUtf8(a->PidTagAttachMimeTag.value_or(u""))) + "}";
            }
            j += (first ? "" : ", ") + entry;
            first = false;
        }
        j += "], \"rtf\": ";
        // The RTF file is null when there is no compressed RTF or it decompresses to nothing.
        const DecompressedRtf rtf = e && e->PidTagRtfCompressed ? DecompressRtf(*e->PidTagRtfCompressed)
                                                                 : DecompressedRtf{};
        j += rtf.rtf.empty() ? "null" : Quoted(DataFile(rtf.rtf));
        // These header fields are empty strings rather than null when the item has no envelope.
        j += ", \"headers\": " + Quoted(e ? item.Text8(e->PidTagTransportMessageHeaders) : "");
        j += ", \"message_id\": " + Quoted(e ? item.Text8(e->PidTagInternetMessageId) : "");
        j += ", \"in_reply_to\": " + Quoted(e ? item.Text8(e->PidTagInReplyToId) : "");
        j += ", \"references\": " + Quoted(e ? item.Text8(e->PidTagInternetReferences) : "");
        return j + "}";
    }

    PstClass& m_reader;
    const testsupport::TempDir& m_dir;
    std::vector<std::string> m_files;
    // One counter shared by every nested Item call, so data files never overwrite each other.
    unsigned m_dataFiles = 0;
};

}  // namespace emltest
