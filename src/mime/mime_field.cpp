/*
 * Carries one header field between its written text and its plain value. Load finds the name
 * before the first colon, gathers the value across continuation lines, may unfold it, and decodes
 * it with the coder CreateFieldCoder picks by name; WrittenLine runs the same kind of coder in the
 * encode direction and hands the result to FoldHeaderLine. The parameter helpers work on the
 * decoded value: FindParameter locates a value's span, which GetParameter unquotes and
 * SetParameter overwrites or appends to.
 */
#include "mime/mime_field.h"

#include <strings.h>


#include "mime/char_class.h"
#include "mime/field_coder.h"
#include "mime/header_folding.h"
#include "mime/registry.h"

namespace mime {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A value that already is one well-formed quoted string.
bool IsQuotedString(std::string_view v) {
    // Both quotes are needed; a single quote character fails the size check, while two quotes (an
    // empty quoted string) pass.
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i] == '\\') {
            // For the four characters "a\" the backslash is at index 2 and 2 + 2 reaches the size,
            // so the value is not taken as quoted.
            if (i + 2 >= v.size()) return false;  // it escapes the closing quote
            ++i;
        } else if (v[i] == '"' || v[i] == '\r' || v[i] == '\n') {
            return false;
        }
    }
    return true;
}

std::string QuoteParameterValue(std::string_view v) {
    // A well-formed quoted string passes through unchanged, so quoting is never applied twice;
    // anything else is wrapped and escaped, e.g. a"b becomes "a\"b".
    if (IsQuotedString(v)) return std::string(v);
    std::string out = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so strncasecmp reads only a.size() bytes of each view and the
    // views need not be NUL-terminated.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string MimeField::WrittenLine() const {
    auto coder = CreateFieldCoder(m_name);
    coder->SetCharset(m_charset);
    // The start column counts the name and the two characters of ": ", matching the nameEnd offset
    // used below.
    coder->SetStartColumn(m_name.size() + 2);
    coder->SetInput(m_value.data(), m_value.size(), CoderDirection::Encode);
    std::string line = m_name + ": ";
    const std::size_t nameEnd = line.size();
    // GetOutputLength sizes the buffer first, then the line is cut back to the count GetOutput
    // reports writing, so no unused bytes reach the folding.
    line.resize(nameEnd + static_cast<std::size_t>(coder->GetOutputLength()));
    line.resize(nameEnd + static_cast<std::size_t>(coder->GetOutput(line.data() + nameEnd, line.size() - nameEnd)));
    // The name's length tells FoldHeaderLine where the value starts, and the coder's IsStructured
    // decides whether angle brackets block folds.
    return FoldHeaderLine(line, m_name.size(), coder->IsStructured());
}

std::uint64_t MimeField::Load(const char* data, std::uint64_t length) {
    if (!data) return 0;
    const std::string_view in(data, static_cast<std::size_t>(length));
    std::size_t colon = 0;
    // The name ends at the first colon; a line break or NUL before any colon means no field here,
    // and 0 is returned.
    while (colon < in.size() && in[colon] != ':' && in[colon] != '\r' && in[colon] != '\n' &&
           in[colon] != '\0')
        ++colon;
    if (colon == 0 || colon >= in.size() || in[colon] != ':') return 0;
    std::size_t nameEnd = colon;
    while (nameEnd > 0 && IsBlank(in[nameEnd - 1])) --nameEnd;
    if (nameEnd == 0) return 0;

    std::size_t start = colon + 1;
    while (start < in.size() && IsBlank(in[start])) ++start;
    // The value runs over continuation lines, which begin with white space.
    std::size_t end = start;
    // Without a line break that ends the field, all input counts as consumed until narrowed below.
    std::size_t consumed = in.size();
    while (end < in.size() && in[end] != '\0') {
        // le is the length of the line break at end: 2 for CR LF, 1 for a bare LF, 0 for any other
        // character, a lone CR included.
        std::size_t le = in[end] == '\r' && end + 1 < in.size() && in[end + 1] == '\n' ? 2
                       : in[end] == '\n'                                            ? 1
                                                                                    : 0;
        if (le == 0) {
            ++end;
            continue;
        }
        // A break followed by a blank is a fold that stays in the value; any other break ends the
        // field, and consumed includes that break.
        if (end + le < in.size() && IsBlank(in[end + le])) {
            end += le;
            continue;
        }
        consumed = end + le;
        break;
    }
    // A field ending at the end of data or at a NUL consumes only up to that point, the NUL
    // excluded.
    if (end >= in.size() || in[end] == '\0') consumed = end;

    std::string raw(in.substr(start, end - start));
    // When AutoFoldHeaders() is on, each CR or LF together with the LFs and blanks after it
    // becomes one space, e.g. "a\r\n\tb" becomes "a b".
    if (AutoFoldHeaders()) {
        std::string unfolded;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r' || raw[i] == '\n') {
                while (i + 1 < raw.size() && (raw[i + 1] == '\n' || IsBlank(raw[i + 1]))) ++i;
                unfolded.push_back(' ');
            } else {
                unfolded.push_back(raw[i]);
            }
        }
        raw.swap(unfolded);
    }
    m_name.assign(in.substr(0, nameEnd));
    auto coder = CreateFieldCoder(m_name);
    coder->SetInput(raw.data(), raw.size(), CoderDirection::Decode);
    std::string decoded(static_cast<std::size_t>(coder->GetOutputLength()), '\0');
    // As in WrittenLine, the buffer is sized by GetOutputLength and cut to what GetOutput wrote;
    // the charset the coder reports is kept so WrittenLine encodes with it again.
    decoded.resize(static_cast<std::size_t>(coder->GetOutput(decoded.data(), decoded.size())));
    m_value = std::move(decoded);
    m_charset = coder->DecodedCharset();
    return consumed;
}

std::string MimeField::GetValueWithoutParameters() const {
    std::size_t end = m_value.find(';');
    if (end == std::string::npos) end = m_value.size();
    while (end > 0 && IsSpaceChar(static_cast<unsigned char>(m_value[end - 1]))) --end;
    return m_value.substr(0, end);
}

std::optional<MimeField::Span> MimeField::FindParameter(std::string_view attribute) const {
    const std::string_view v = m_value;
    std::size_t pos = v.find(';');
    // Parameters begin only after the first ";", so a value without one, or an empty attribute,
    // finds nothing.
    if (pos == std::string_view::npos || attribute.empty()) return std::nullopt;
    while (pos < v.size()) {
        while (pos < v.size() && (IsSpaceChar(static_cast<unsigned char>(v[pos])) || v[pos] == ';'))
            ++pos;
        if (pos >= v.size()) break;
        const std::size_t nameStart = pos;
        // The "=" of this parameter; one without any ends at its ";", so the
        // next parameter's value is never taken for this one's.
        std::size_t eq = pos;
        while (eq < v.size() && v[eq] != '=' && v[eq] != ';') ++eq;
        if (eq >= v.size()) break;
        if (v[eq] == ';') {
            pos = eq;
            continue;
        }
        // The value may start after blanks and line breaks that follow "="; the span begins at the
        // first other character.
        std::size_t vs = eq + 1;
        while (vs < v.size() && (IsBlank(v[vs]) || v[vs] == '\r' || v[vs] == '\n')) ++vs;
        std::size_t ve = vs;
        // A quoted value runs to the unescaped closing quote, stepping over each backslash pair,
        // or to the end without one; a token value stops at the first character that is neither a
        // token character nor a dot.
        if (ve < v.size() && v[ve] == '"') {
            ++ve;
            while (ve < v.size() && v[ve] != '"') ve += (v[ve] == '\\' && ve + 1 < v.size()) ? 2 : 1;
            if (ve < v.size()) ++ve;  // the closing quote
        } else {
            while (ve < v.size() && (v[ve] == '.' || IsTokenChar(static_cast<unsigned char>(v[ve]))))
                ++ve;
        }
        // The attribute must be the whole name, followed by white space or "=": with "name", ";
        // name=a" matches, "; filename=a" compares "file" and fails, and "; names=a" fails on the
        // "s".
        const std::size_t after = nameStart + attribute.size();
        if (after < v.size() && EqualsNoCase(v.substr(nameStart, attribute.size()), attribute) &&
            (IsSpaceChar(static_cast<unsigned char>(v[after])) || v[after] == '='))
            return Span {vs, ve - vs};
        // Scanning resumes at the end of this parameter's value.
        pos = ve > pos ? ve : pos + 1;
    }
    return std::nullopt;
}

bool MimeField::GetParameter(std::string_view attribute, std::string& out) const {
    out.clear();
    const auto span = FindParameter(attribute);
    if (!span) return false;
    std::string_view v = std::string_view(m_value).substr(span->position, span->length);
    // An unquoted value, an empty one included, is returned as it stands.
    if (v.empty() || v.front() != '"') {
        out.assign(v);
        return true;
    }
    v.remove_prefix(1);
    // The closing quote is dropped only when present, as FindParameter may run an unclosed quoted
    // value to the end.
    if (!v.empty() && v.back() == '"') v.remove_suffix(1);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash keeps the next character literally, e.g. a\"b yields a"b; a trailing lone
        // backslash is kept.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        out.push_back(v[i]);
    }
    return true;
}

void MimeField::SetParameter(std::string_view attribute, TextArg value) {
    const std::string quoted = QuoteParameterValue(value);
    // An existing parameter keeps its place and only its value span is replaced.
    if (const auto span = FindParameter(attribute)) {
        m_value.replace(span->position, span->length, quoted);
        return;
    }
    // A missing parameter is appended as "; attribute=value", the attribute written as given.
    m_value += "; ";
    m_value += attribute;
    m_value += '=';
    m_value += quoted;
}

}  // namespace mime
