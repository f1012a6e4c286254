#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/mime_field.h"

namespace mime {

enum class StoreStatus {
    Ok,
    NoRoom,      // the buffer was too small; what was written is incomplete
    NoBoundary,  // a body with parts has no boundary to separate them
    BadFieldName,  // a field name that cannot stand in a header line
};

// What a serialisation wrote: a byte count, and whether it is the whole.
struct StoreResult {
    std::uint64_t size = 0;
    StoreStatus status = StoreStatus::Ok;
    bool ok() const { return status == StoreStatus::Ok; }
};

// A header as it is written: every field coded and folded, and the closing
// empty line. Worked out once, so the size a caller makes room for and the
// bytes then stored come from the same text.
class PreparedHeader {
public:
    PreparedHeader() = default;
    PreparedHeader(std::string text, std::optional<std::size_t> badNameAt)
        : m_text(std::move(text)), m_badNameAt(badNameAt) {}

    std::uint64_t Length() const { return m_text.size(); }
    // The whole header or nothing: {0, NoRoom} when it does not fit,
    // {0, BadFieldName} when the fields before a name that cannot stand in a
    // header line fit (the header is never written with that name).
    StoreResult Store(char* buffer, std::uint64_t capacity) const;

private:
    std::string m_text;
    // Where the first field whose name cannot be written starts.
    std::optional<std::size_t> m_badNameAt;
};

// An ordered list of header fields. Names compare case-insensitively; a field
// set again keeps its place and takes the new name, value and charset.
class MimeHeader {
public:
    MimeHeader() = default;
    MimeHeader(const MimeHeader&) = delete;
    MimeHeader& operator=(const MimeHeader&) = delete;
    virtual ~MimeHeader() = default;

    virtual void Clear();
    // An upper bound of what Store writes. Each call works the header out
    // anew; a caller that sizes and then writes prepares it once.
    virtual std::uint64_t GetLength() const;
    virtual StoreResult Store(char* buffer, std::uint64_t capacity) const;
    // Reads fields up to the empty line (consumed) or a NUL; returns the
    // count consumed, 0 when the header has no end.
    virtual std::uint64_t Load(const char* data, std::uint64_t length);

    void SetField(const MimeField& field);
    MimeField* FindField(std::string_view name);
    const MimeField* FindField(std::string_view name) const;
    // An empty charset writes the value as it stands.
    void SetFieldValue(std::string_view name, TextArg value, TextArg charset = {});
    // The value, or null when there is no such field.
    const char* GetFieldValue(std::string_view name, std::uint64_t* length = nullptr) const;
    // The parameter of that field without its quotes; empty when missing.
    std::string GetFieldParameter(std::string_view name, std::string_view attribute) const;

    void SetContentType(TextArg value, TextArg charset = {});
    const char* GetContentType() const;
    std::string GetBoundary() const;
    void SetTransferEncoding(TextArg value);
    const char* GetTransferEncoding() const;
    void SetContentId(TextArg value);

    const std::vector<MimeField>& Fields() const { return m_fields; }

protected:
    // The header as Store writes it, with `replacement` standing for the
    // field of its name (added at the end when there is none); null: as it is.
    PreparedHeader PrepareFields(const MimeField* replacement) const;

    std::vector<MimeField> m_fields;
};

}  // namespace mime
