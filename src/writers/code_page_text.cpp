/*
 * Text helpers for the writers: HTML bytes decoded to UTF-8, chosen by a byte-order mark or else
 * by a code page, and control characters blanked out of single header lines.
 */
#include "writers/code_page_text.h"

#include "platform/codepage.h"

std::optional<std::string> HtmlToUtf8(std::int32_t codePage, std::span<const std::uint8_t> html) {
    // The UTF-16 path ignores codePage; it stops at a NUL unit, and a trailing odd byte is
    // dropped.
    if (html.size() >= 2 && html[0] == 0xFF && html[1] == 0xFE) {
        CString text;
        for (std::size_t i = 2; i + 2 <= html.size(); i += 2) {
            const auto c = static_cast<char16_t>(html[i] | (html[i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        return platform::Utf16ToUtf8(text);
    }
    std::string_view bytes(reinterpret_cast<const char*>(html.data()), html.size());
    bytes = bytes.substr(0, bytes.find('\0'));
    // Zero or a negative code page means the ANSI setting; an unsupported one falls back to ANSI
    // below.
    unsigned page = codePage > 0 ? static_cast<unsigned>(codePage) : platform::CP_ACP;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        page = platform::CP_UTF8;
    }
    if (page != platform::CP_ACP && !platform::IsCodePageSupported(page)) page = platform::CP_ACP;
    const std::optional<CString> text = platform::MultiByteToUtf16(page, bytes);
    if (!text) return std::nullopt;
    return platform::Utf16ToUtf8(*text);
}

std::string HeaderText(std::string_view utf8) {
    std::string out(utf8);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

CString OneLine(CString text) {
    for (char16_t& c : text)
        if (c < 0x20 || c == 0x7F) c = u' ';
    return text;
}
