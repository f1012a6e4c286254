#include "writers/transport_sender.h"

namespace {

// Longer From fields are not a sender's: the writer could not use them.
constexpr std::size_t kMaxFieldBytes = 64 * 1024;

bool StartsFromField(std::string_view line) {
    if (line.size() < 5) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if ((line[i] | 0x20) != "from"[i]) return false;
    std::size_t colon = 4;
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
    return colon < line.size() && line[colon] == ':';
}

// Where the first From field of the header block starts, or npos.
std::size_t FindFromField(std::string_view headers) {
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find('\n', pos);
        if (end == std::string_view::npos) end = headers.size();
        std::string_view line = headers.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The empty line ends the header block; what follows is a body.
        if (line.empty() && pos > 0) return std::string_view::npos;
        if (StartsFromField(line)) return pos;
        pos = end + 1;
    }
    return std::string_view::npos;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The address of the first mailbox of an address list (RFC 5322 3.4): the
// text between its angle brackets, else the mailbox's text without its
// comments. Quoted strings are kept whole, so a comma, a bracket or a
// parenthesis inside one means nothing.
std::string FirstAddress(std::string_view value) {
    std::string bare;      // the mailbox outside comments, up to its end
    std::string bracketed; // the text of its angle address
    bool inBrackets = false, sawBrackets = false;
    int comment = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        std::string& out = inBrackets ? bracketed : bare;
        if (comment > 0) {
            if (c == '\\') ++i;
            else if (c == '(') ++comment;
            else if (c == ')') --comment;
            continue;
        }
        if (c == '"') {
            // A quoted string, with its escapes, belongs to the text it stands in.
            out.push_back(c);
            for (++i; i < value.size(); ++i) {
                out.push_back(value[i]);
                if (value[i] == '\\' && i + 1 < value.size()) out.push_back(value[++i]);
                else if (value[i] == '"') break;
            }
            continue;
        }
        if (c == '(') {
            comment = 1;
        } else if (c == '<' && !inBrackets && !sawBrackets) {
            inBrackets = true;
            sawBrackets = true;
        } else if (c == '>' && inBrackets) {
            inBrackets = false;
        } else if (!inBrackets && (c == ',' || c == ';')) {
            break;  // the end of the first mailbox
        } else if (!inBrackets && c == ':') {
            bare.clear();  // a group's name: its first member follows
        } else {
            out.push_back(c);
        }
    }
    return std::string(Trim(sawBrackets ? bracketed : bare));
}

}  // namespace

std::string TransportSenderAddress(std::string_view headers) {
    const std::size_t at = FindFromField(headers);
    if (at == std::string_view::npos) return {};
    // The field's value as it stands (its encoded words left encoded, so a
    // decoded comma or bracket in a name cannot end the mailbox early), its
    // continuation lines joined.
    std::string value;
    std::size_t pos = headers.find(':', at) + 1;
    while (pos < headers.size() && value.size() < kMaxFieldBytes) {
        const char c = headers[pos++];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && pos < headers.size() && headers[pos] == '\n') ++pos;
            if (pos >= headers.size() || (headers[pos] != ' ' && headers[pos] != '\t')) break;
            value.push_back(' ');
        } else if (c == '\0') {
            break;
        } else {
            value.push_back(c);
        }
    }
    return FirstAddress(value);
}
