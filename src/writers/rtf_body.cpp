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

// Whether a text field is empty as ItemRecord::Text16 reads it (up to its
// first NUL), judged on the stored bytes: a long body need not be converted
// only to learn that it is there.
bool HoldsNoText(const ItemRecord& item, const ItemText& field) {
    if (!field) return true;
    const std::vector<std::uint8_t>& b = *field;
    if (item.bUnicodeText) return b.size() < 2 || (b[0] == 0 && b[1] == 0);
    return b.empty() || b[0] == 0;
}

}  // namespace

std::optional<RtfBody> RtfOnlyBody(const ItemRecord& item) {
    const EnvelopeRecord* e = item.pEnvelope.get();
    if (!e || !e->PidTagRtfCompressed) return std::nullopt;
    if (!HoldsNoText(item, e->PidTagBody)) return std::nullopt;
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
