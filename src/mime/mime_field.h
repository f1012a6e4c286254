#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mime {

// One header field: its name, its value as plain (not encoded) text with any
// parameters, and the charset its non-ASCII pieces are encoded in when it is
// written (empty: written as it stands).
struct TextArg;

class MimeField {
public:
    MimeField() = default;
    MimeField(std::string name, std::string value, std::string charset = {})
        : m_name(std::move(name)), m_value(std::move(value)), m_charset(std::move(charset)) {}

    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& GetName() const { return m_name; }
    void SetValue(std::string value) { m_value = std::move(value); }
    const std::string& GetValue() const { return m_value; }
    void SetCharset(std::string charset) { m_charset = std::move(charset); }
    const std::string& GetCharset() const { return m_charset; }

    // "Name: value" as written, without its closing CR LF: the value coded
    // for its field and folded into lines of 78 characters where it can be,
    // never more than 998.
    std::string WrittenLine() const;
    // Reads one field (with its continuation lines) and decodes its encoded
    // words. Returns the count consumed, 0 when no field is there.
    std::uint64_t Load(const char* data, std::uint64_t length);

    // The value up to its first ";", trailing white space removed.
    std::string GetValueWithoutParameters() const;
    // Sets or adds a parameter; the value is written as a quoted string, its
    // quotes and backslashes escaped, unless it already is one.
    void SetParameter(std::string_view attribute, TextArg value);
    // The parameter's value without its quotes and escapes.
    bool GetParameter(std::string_view attribute, std::string& out) const;
    struct Span {
        std::size_t position;
        std::size_t length;
    };
    // Where the parameter's value (quotes included) stands in the value.
    std::optional<Span> FindParameter(std::string_view attribute) const;

private:
    std::string m_name;
    std::string m_value;
    std::string m_charset;
};

// A text argument that also takes a null pointer, as no text: the callers
// hand over C strings that may be absent.
struct TextArg : std::string_view {
    TextArg() = default;
    TextArg(const char* s) : std::string_view(s ? s : "") {}
    TextArg(std::string_view s) : std::string_view(s) {}
    TextArg(const std::string& s) : std::string_view(s) {}
};

// Case-insensitive equality of field names, attributes and type names.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace mime
