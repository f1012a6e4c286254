/*
 * Builds iCalendar and vCard content lines. Text values are escaped, parameter values are quoted,
 * and each name:value line loses its control characters and is folded at 75 octets without
 * splitting a UTF-8 character. Callers must escape values with EscapeText before Add, since Add
 * drops line breaks.
 */
#include "writers/content_lines.h"

namespace {

// RFC 5545 section 3.1: lines SHOULD NOT be longer than 75 octets, excluding
// the line break; a continuation line starts with one space.
constexpr std::size_t kLineOctets = 75;

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

void AppendFolded(std::string& out, std::string_view line) {
    std::size_t pos = 0;
    std::size_t room = kLineOctets;
    // A 200-octet line gives 75 octets, then 74 after each continuation's leading space (75 + 74 =
    // 149), and a last part of 51.
    while (line.size() - pos > room) {
        std::size_t cut = pos + room;
        while (cut > pos && IsContinuationByte(static_cast<unsigned char>(line[cut]))) --cut;
        if (cut == pos) cut = pos + room;  // no character start in reach: not UTF-8, cut anyway
        out.append(line.substr(pos, cut - pos));
        out.append("\r\n ");
        pos = cut;
        room = kLineOctets - 1;
    }
    out.append(line.substr(pos));
    out.append("\r\n");
}

}  // namespace

std::string EscapeText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case ',': out += "\\,"; break;
            case ';': out += "\\;"; break;
            case '\r':
                // CR LF becomes one "\n", and a lone CR also becomes "\n".
                if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
                out += "\\n";
                break;
            case '\n': out += "\\n"; break;
            default:
                // Other control characters are dropped; tab is kept, because IsControl excludes
                // it.
                if (!IsControl(static_cast<unsigned char>(c))) out.push_back(c);
                break;
        }
    }
    return out;
}

std::string QuotedParam(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8)
        if (c != '"' && !IsControl(static_cast<unsigned char>(c))) out.push_back(c);
    out.push_back('"');
    return out;
}

// Control characters are removed from both the name and the value, so a raw newline vanishes here
// without becoming "\n".
void ContentLines::Add(std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    for (const char c : name)
        if (!IsControl(static_cast<unsigned char>(c))) line.push_back(c);
    line.push_back(':');
    for (const char c : value)
        if (!IsControl(static_cast<unsigned char>(c))) line.push_back(c);
    AppendFolded(m_text, line);
}
