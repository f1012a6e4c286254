#include "writers/message_ids.h"

#include <cstring>

namespace {

bool IsAtext(char c) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return u != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", u) != nullptr;
}

// dot-atom-text: atext runs joined by single dots.
bool IsDotAtomText(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.') {
            if (s[i + 1] == '.') return false;  // the last character is no dot
        } else if (!IsAtext(s[i])) {
            return false;
        }
    }
    return true;
}

// no-fold-literal: "[" dtext "]", dtext printable ASCII other than "[", "]", "\".
bool IsNoFoldLiteral(std::string_view s) {
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
    for (const char c : s.substr(1, s.size() - 2)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E || c == '[' || c == ']' || c == '\\') return false;
    }
    return true;
}

bool IsBlankOrBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool IsMsgId(std::string_view id) {
    if (id.size() < 5 || id.size() > kMaxMessageIdLength || id.front() != '<' || id.back() != '>') return false;
    const std::string_view inner = id.substr(1, id.size() - 2);
    // id-left holds no "@" (a dot-atom cannot), so the first one splits.
    const std::size_t at = inner.find('@');
    if (at == std::string_view::npos) return false;
    const std::string_view left = inner.substr(0, at), right = inner.substr(at + 1);
    return IsDotAtomText(left) && (IsDotAtomText(right) || IsNoFoldLiteral(right));
}

std::string MsgIdListText(std::string_view stored, bool firstOnly) {
    std::string out;
    std::size_t pos = 0;
    while (pos < stored.size()) {
        while (pos < stored.size() && IsBlankOrBreak(stored[pos])) ++pos;
        if (pos >= stored.size()) break;
        // A piece runs to the next blank or break; two ids written without a
        // blank between them ("<a@b><c@d>") are two pieces too.
        std::size_t end = pos;
        while (end < stored.size() && !IsBlankOrBreak(stored[end])) {
            ++end;
            if (stored[end - 1] == '>') break;
        }
        const std::string_view piece = stored.substr(pos, end - pos);
        pos = end;
        if (!IsMsgId(piece)) continue;
        if (!out.empty()) out += ' ';
        out += piece;
        if (firstOnly) break;
    }
    return out;
}
