#include "writers/rtf_body.h"

#include <string_view>

#include "platform/codepage.h"
#include "store/messaging/decompress_rtf.h"
#include "store/messaging/item_record.h"
#include "store/messaging/rtf_reader.h"

namespace {

// The reader ends paragraphs with LF; a mail's text lines end in CR LF.
std::string CrLfLines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::optional<RtfBody> RtfOnlyBody(const ItemRecord& item) {
    const EnvelopeRecord* e = item.pEnvelope.get();
    if (!e || !e->PidTagRtfCompressed) return std::nullopt;
    if (!item.Text16(e->PidTagBody).empty()) return std::nullopt;
    // An HTML value whose first byte is NUL holds nothing (as the EML writer reads it).
    if (e->PidTagHtml && !e->PidTagHtml->empty() && e->PidTagHtml->front() != 0) return std::nullopt;
    const DecompressedRtf rtf = DecompressRtf(*e->PidTagRtfCompressed);
    if (rtf.rtf.empty()) return std::nullopt;
    const RtfDocument doc = ReadRtf(std::string_view(reinterpret_cast<const char*>(rtf.rtf.data()), rtf.rtf.size()));
    if (doc.text.empty()) return std::nullopt;
    RtfBody body;
    body.isHtml = doc.isHtml;
    body.text = platform::Utf16ToUtf8(doc.text);
    if (!body.isHtml) body.text = CrLfLines(body.text);
    return body;
}
