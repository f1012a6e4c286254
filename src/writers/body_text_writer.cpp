/*
 * Writes an item's body as a UTF-16 little-endian file: the first non-empty of the plain text, the
 * HTML source decoded from its code page, and the text taken from an RTF-only body.
 */
#include "writers/body_text_writer.h"

#include "platform/codepage.h"
#include "platform/output_folder.h"
#include "store/messaging/item_record.h"
#include "writers/code_page_text.h"
#include "writers/rtf_body.h"

WriteResult WriteBodyText(PstClass& reader, const ItemRecord& item, const std::string& path) {
    WriteResult result;
    if (IsStoreFile(reader, path)) {
        result.reason = "the output is the store itself";
        return result;
    }
    CString text;
    if (const EnvelopeRecord* e = item.pEnvelope.get()) {
        text = item.Text16(e->PidTagBody);
        // A failed HTML conversion counts as empty, so the RTF body is tried next.
        if (text.empty() && e->PidTagHtml && !e->PidTagHtml->empty())
            text = platform::Utf8ToUtf16(HtmlToUtf8(e->PidTagInternetCodepage, *e->PidTagHtml).value_or(""));
        // Only an RTF body: the HTML or text it carries, or its text.
        if (text.empty())
            if (const std::optional<RtfBody> rtf = RtfOnlyBody(item)) text = platform::Utf8ToUtf16(rtf->text);
    }
    // The mark FF FE comes first, then each UTF-16 unit low byte first; an item without an
    // envelope gives just these two bytes.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    for (const char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    if (platform::WriteNewFileAt(path, bytes, &result.reason)) result.path = path;
    return result;
}
