/*
 * Decides how a body's content must travel. One pass over the content records five conditions, and
 * those are tested in priority order: base64 for what a plain copy cannot carry, quoted-printable
 * or base64 for overlong lines, and 8bit for high octets. For long text lines, the
 * quoted-printable output is itself encoded and scanned again, because its soft breaks can create
 * a delimiter line.
 */
#include "mime/transfer_encoding_choice.h"

#include "mime/content_coder.h"
#include "mime/header_folding.h"
#include "mime/mime_field.h"

namespace mime {
namespace {

struct ContentScan {
    bool bareLineEnd = false;
    bool nul = false;
    bool longLine = false;
    bool eightBit = false;
    bool delimiterLine = false;
};

// Only a prefix is matched, so with boundary "xyz" both "--xyz" and "--xyz--extra" count. The
// first compare succeeds only when two octets remain, so lineStart + 2 never passes the end.
bool IsDelimiterLine(std::string_view text, std::size_t lineStart, std::span<const std::string> boundaries) {
    if (text.compare(lineStart, 2, "--") != 0) return false;
    for (const std::string& b : boundaries)
        if (!b.empty() && text.compare(lineStart + 2, b.size(), b) == 0) return true;
    return false;
}

ContentScan Scan(std::string_view text, std::span<const std::string> boundaries) {
    ContentScan s;
    std::size_t lineStart = 0;
    // The length excludes the line break. With kMaxLineLength at 998, a 999-octet line followed by
    // CRLF sets longLine.
    auto endLine = [&](std::size_t end) {
        if (end - lineStart > kMaxLineLength) s.longLine = true;
        if (IsDelimiterLine(text, lineStart, boundaries)) s.delimiterLine = true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            endLine(i);
            // A CRLF is consumed as one break; a lone CR or LF sets bareLineEnd. In "\r\r\n", the
            // first CR is bare and the second pairs with the LF.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            else
                s.bareLineEnd = true;
            lineStart = i + 1;
            continue;
        }
        if (c == '\0') s.nul = true;
        if (static_cast<unsigned char>(c) >= 0x80) s.eightBit = true;
    }
    // The text after the last break counts as a line too, so unterminated text is still checked.
    // Empty content checks one empty line and sets nothing.
    endLine(text.size());
    return s;
}

// Case-insensitive, so "7BIT" counts; a declared "8bit" or "binary" already allows high octets.
bool MayLackEightBit(std::string_view declared) { return declared.empty() || EqualsNoCase(declared, "7bit"); }

}  // namespace

std::string ChooseTransferEncoding(std::string_view declared, std::string_view content, ContentTraits traits,
                                   std::span<const std::string> boundaries) {
    // Containers are returned before any scan, so their content is never inspected.
    if (traits.container) return {};
    const ContentScan s = Scan(content, boundaries);
    if (s.bareLineEnd || s.nul || s.delimiterLine) return "base64";
    if (s.longLine) {
        if (!traits.text) return "base64";
        // A soft break may start a line with a delimiter of the caller's own
        // choosing; base64 cannot hold one.
        QuotedPrintableCoder qp;
        // The buffer is sized from the coder's length and then trimmed to what GetOutput actually
        // wrote.
        qp.SetInput(content.data(), content.size(), CoderDirection::Encode);
        std::string coded(static_cast<std::size_t>(qp.GetOutputLength()), '\0');
        coded.resize(static_cast<std::size_t>(qp.GetOutput(coded.data(), coded.size())));
        return Scan(coded, boundaries).delimiterLine ? "base64" : "quoted-printable";
    }
    // Reached only without a bare break, NUL, delimiter or long line.
    if (s.eightBit && MayLackEightBit(declared)) return "8bit";
    return {};
}

}  // namespace mime
