#pragma once
#include <string>
#include <string_view>

// A TEXT value of vCard 3.0 (RFC 2426 section 4) and of iCalendar (RFC 5545
// section 3.3.11): backslash, comma and semicolon are escaped, every line break
// (CR LF, lone CR, lone LF) becomes "\n", and other control characters, which
// neither format can carry, are dropped. Escaped, a value can neither end its
// line nor split into components.
std::string EscapeText(std::string_view utf8);

// A parameter value in double quotes (RFC 5545 section 3.2, RFC 2426 section
// 4): a quoted value can hold ",", ";" and ":", but neither a double quote nor
// a control character, so those are dropped.
std::string QuotedParam(std::string_view utf8);

// The content lines of one vCard or iCalendar file. Each "name:value" line is
// folded so that no line holds more than 75 octets (a fold never splits a
// UTF-8 character) and ends with CR LF.
class ContentLines {
public:
    // `name` with its parameters, and `value` already in its format (escaped
    // text, a date, base64). Control characters left in either are dropped
    // here, so no caller can end a line early.
    void Add(std::string_view name, std::string_view value);
    const std::string& Text() const { return m_text; }
    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
};
