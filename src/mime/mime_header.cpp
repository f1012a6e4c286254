#include "mime/mime_header.h"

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

std::uint64_t MimeHeader::GetLength() const { return FieldsLength(nullptr); }

StoreResult MimeHeader::Store(char* buffer, std::uint64_t capacity) const {
    return StoreFields(buffer, capacity, nullptr);
}

namespace {

// Calls `use` for every field as it is written: the replacement in place of
// the field of its name, or after the others when there is none.
template <class Use>
bool ForEachWrittenField(const std::vector<MimeField>& fields, const MimeField* replacement, Use use) {
    bool replaced = false;
    for (const MimeField& f : fields) {
        const bool swap = replacement && !replaced && EqualsNoCase(f.GetName(), replacement->GetName());
        if (swap) replaced = true;
        if (!use(swap ? *replacement : f)) return false;
    }
    if (replacement && !replaced) return use(*replacement);
    return true;
}

}  // namespace

std::uint64_t MimeHeader::FieldsLength(const MimeField* replacement) const {
    std::uint64_t total = 2;
    ForEachWrittenField(m_fields, replacement, [&](const MimeField& f) {
        total += f.GetLength();
        return true;
    });
    return total;
}

StoreResult MimeHeader::StoreFields(char* buffer, std::uint64_t capacity, const MimeField* replacement) const {
    if (!buffer) return {0, StoreStatus::NoRoom};
    std::uint64_t pos = 0;
    StoreStatus status = StoreStatus::Ok;
    ForEachWrittenField(m_fields, replacement, [&](const MimeField& f) {
        if (!IsValidFieldName(f.GetName())) {
            status = StoreStatus::BadFieldName;
            return false;
        }
        const std::uint64_t n = f.Store(buffer + pos, capacity - pos);
        if (n == 0) {
            status = StoreStatus::NoRoom;
            return false;
        }
        pos += n;
        return true;
    });
    if (status != StoreStatus::Ok) return {0, status};
    if (capacity - pos < 2) return {0, StoreStatus::NoRoom};
    buffer[pos++] = '\r';
    buffer[pos++] = '\n';
    return {pos, StoreStatus::Ok};
}

std::uint64_t MimeHeader::Load(const char* data, std::uint64_t length) {
    m_fields.clear();
    if (!data) return 0;
    std::uint64_t pos = 0;
    auto skipLine = [&] {
        while (pos < length && data[pos] != '\n') ++pos;
        if (pos < length) ++pos;
    };
    while (pos < length) {
        const char c = data[pos];
        if (c == '\0') return pos;
        if (c == '\r' && pos + 1 < length && data[pos + 1] == '\n') return pos + 2;
        if (c == '\n') return pos + 1;
        if (c == ' ' || c == '\t') {  // a continuation line with no field before it
            skipLine();
            continue;
        }
        MimeField field;
        const std::uint64_t n = field.Load(data + pos, length - pos);
        if (n == 0) {
            skipLine();
            continue;
        }
        m_fields.push_back(std::move(field));
        pos += n;
    }
    return 0;
}

void MimeHeader::SetField(const MimeField& field) {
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
    return const_cast<MimeHeader*>(this)->FindField(name);
}

void MimeHeader::SetFieldValue(std::string_view name, TextArg value, TextArg charset) {
    SetField(MimeField(std::string(name), std::string(value), std::string(charset)));
}

const char* MimeHeader::GetFieldValue(std::string_view name, std::uint64_t* length) const {
    const MimeField* f = FindField(name);
    if (length) *length = f ? f->GetValue().size() : 0;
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
std::string MimeHeader::GetBoundary() const { return GetFieldParameter("Content-Type", "boundary"); }
void MimeHeader::SetTransferEncoding(TextArg value) {
    SetFieldValue("Content-Transfer-Encoding", value);
}
const char* MimeHeader::GetTransferEncoding() const {
    return GetFieldValue("Content-Transfer-Encoding");
}
void MimeHeader::SetContentId(TextArg value) { SetFieldValue("Content-ID", value); }

}  // namespace mime
