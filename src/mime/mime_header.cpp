/*
 * Keeps an ordered list of header fields and turns it to and from text. Setters overwrite the
 * first field of a matching name in place or append a new one. PrepareFields writes every field
 * through its WrittenLine, each followed by CR LF, then the closing empty line; GetLength and
 * Store both go through it. Load reads field after field through MimeField::Load up to the empty
 * line.
 */
#include "mime/mime_header.h"

#include <algorithm>

namespace mime {
namespace {

// RFC 5322 field names: printable ASCII without the colon. Anything else
// would let a name break the header's lines.
bool IsValidFieldName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c < 0x21 || c > 0x7E || c == ':') return false;
    return true;
}

}  // namespace

void MimeHeader::Clear() { m_fields.clear(); }

std::uint64_t MimeHeader::GetLength() const { return PrepareFields(nullptr).Length(); }

StoreResult MimeHeader::Store(char* buffer, std::uint64_t capacity) const {
    return PrepareFields(nullptr).Store(buffer, capacity);
}

PreparedHeader MimeHeader::PrepareFields(const MimeField* replacement) const {
    std::string text;
    std::optional<std::size_t> badNameAt;
    // The replacement in place of the field of its name, or after the others
    // when there is none.
    auto add = [&](const MimeField& f) {
        // Only the first invalid name is recorded, as the offset in text where its line starts;
        // Store compares that offset with the capacity.
        if (!badNameAt && !IsValidFieldName(f.GetName())) badNameAt = text.size();
        text += f.WrittenLine();
        text += "\r\n";
    };
    bool replaced = false;
    for (const MimeField& f : m_fields) {
        // Only the first field matching the replacement's name is swapped; later fields of that
        // name are written as they are.
        const bool swap = replacement && !replaced && EqualsNoCase(f.GetName(), replacement->GetName());
        if (swap) replaced = true;
        add(swap ? *replacement : f);
    }
    if (replacement && !replaced) add(*replacement);
    text += "\r\n";
    return PreparedHeader(std::move(text), badNameAt);
}

StoreResult PreparedHeader::Store(char* buffer, std::uint64_t capacity) const {
    if (!buffer) return {0, StoreStatus::NoRoom};
    // With a bad name, the result is BadFieldName whenever the capacity reaches the start of that
    // field's line; a smaller capacity cannot hold the whole text either and falls to NoRoom.
    // Nothing is written in either case.
    if (m_badNameAt && *m_badNameAt <= capacity) return {0, StoreStatus::BadFieldName};
    if (m_text.size() > capacity) return {0, StoreStatus::NoRoom};
    std::copy(m_text.begin(), m_text.end(), buffer);
    return {m_text.size(), StoreStatus::Ok};
}

std::uint64_t MimeHeader::Load(const char* data, std::uint64_t length) {
    m_fields.clear();
    if (!data) return 0;
    std::uint64_t pos = 0;
    // Moves past the current line and its LF; without an LF it stops at length.
    auto skipLine = [&] {
        while (pos < length && data[pos] != '\n') ++pos;
        if (pos < length) ++pos;
    };
    while (pos < length) {
        const char c = data[pos];
        // A NUL ends the header without being consumed; at the very start this returns 0, the same
        // as no header.
        if (c == '\0') return pos;
        // The empty line, CR LF or a bare LF, ends the header and counts as consumed.
        if (c == '\r' && pos + 1 < length && data[pos + 1] == '\n') return pos + 2;
        if (c == '\n') return pos + 1;
        if (c == ' ' || c == '\t') {  // a continuation line with no field before it
            skipLine();
            continue;
        }
        MimeField field;
        const std::uint64_t n = field.Load(data + pos, length - pos);
        // A line MimeField::Load cannot read, such as one without a colon, is skipped rather than
        // ending the header.
        if (n == 0) {
            skipLine();
            continue;
        }
        m_fields.push_back(std::move(field));
        pos += n;
    }
    // Data ran out before the empty line, so the header has no end; the fields read so far stay in
    // m_fields.
    return 0;
}

void MimeHeader::SetField(const MimeField& field) {
    // The whole field is overwritten, name included, so its letter case follows the new field.
    if (MimeField* existing = FindField(field.GetName())) {
        *existing = field;
        return;
    }
    m_fields.push_back(field);
}

MimeField* MimeHeader::FindField(std::string_view name) {
    for (MimeField& f : m_fields)
        if (EqualsNoCase(f.GetName(), name)) return &f;
    return nullptr;
}

const MimeField* MimeHeader::FindField(std::string_view name) const {
    // The non-const overload only searches, so the cast never modifies the header.
    return const_cast<MimeHeader*>(this)->FindField(name);
}

void MimeHeader::SetFieldValue(std::string_view name, TextArg value, TextArg charset) {
    SetField(MimeField(std::string(name), std::string(value), std::string(charset)));
}

const char* MimeHeader::GetFieldValue(std::string_view name, std::uint64_t* length) const {
    const MimeField* f = FindField(name);
    if (length) *length = f ? f->GetValue().size() : 0;
    // The pointer is into the field's own string and stays valid until that field is changed or
    // removed.
    return f ? f->GetValue().c_str() : nullptr;
}

std::string MimeHeader::GetFieldParameter(std::string_view name, std::string_view attribute) const {
    std::string out;
    if (const MimeField* f = FindField(name)) f->GetParameter(attribute, out);
    return out;
}

void MimeHeader::SetContentType(TextArg value, TextArg charset) {
    SetFieldValue("Content-Type", value, charset);
}
const char* MimeHeader::GetContentType() const { return GetFieldValue("Content-Type"); }
// The boundary comes back unquoted, empty when there is no Content-Type or no boundary.
std::string MimeHeader::GetBoundary() const { return GetFieldParameter("Content-Type", "boundary"); }
void MimeHeader::SetTransferEncoding(TextArg value) {
    SetFieldValue("Content-Transfer-Encoding", value);
}
const char* MimeHeader::GetTransferEncoding() const {
    return GetFieldValue("Content-Transfer-Encoding");
}
void MimeHeader::SetContentId(TextArg value) { SetFieldValue("Content-ID", value); }

}  // namespace mime
