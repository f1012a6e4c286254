#include "writers/html_charset.h"

#include <string_view>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The position of `word` (lower case) in `text` from `from` on, ASCII
// case-insensitive; npos when it is not there.
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && Lower(text[i + k]) == word[k]) ++k;
        if (k == word.size()) return i;
    }
    return std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// A charset name's characters (the names the IANA registry holds).
bool IsCharsetChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.:+()").find(c) != std::string_view::npos;
}

}  // namespace

std::string DeclareUtf8Charset(std::string html) {
    static constexpr std::string_view kUtf8 = "utf-8";
    std::size_t at = 0;
    while ((at = FindNoCase(html, "<meta", at)) != std::string::npos) {
        const std::size_t end = html.find('>', at);
        if (end == std::string::npos) break;
        // Each "charset" in the tag that is followed by "=" and a name: the
        // attribute of the short form, or the parameter inside the content
        // attribute of the http-equiv form.
        std::size_t pos = at + 5;
        std::size_t tagEnd = end;
        while ((pos = FindNoCase(std::string_view(html).substr(0, tagEnd), "charset", pos)) != std::string::npos) {
            std::size_t value = pos + 7;
            while (value < tagEnd && IsBlank(html[value])) ++value;
            if (value >= tagEnd || html[value] != '=') {
                pos += 7;
                continue;
            }
            ++value;
            while (value < tagEnd && IsBlank(html[value])) ++value;
            if (value < tagEnd && (html[value] == '"' || html[value] == '\'')) ++value;
            std::size_t valueEnd = value;
            while (valueEnd < tagEnd && IsCharsetChar(html[valueEnd])) ++valueEnd;
            if (valueEnd > value) {
                html.replace(value, valueEnd - value, kUtf8);
                tagEnd = tagEnd - (valueEnd - value) + kUtf8.size();
            }
            pos = value + kUtf8.size();
        }
        at = tagEnd + 1;
    }
    return html;
}
