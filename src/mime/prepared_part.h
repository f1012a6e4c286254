#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mime/content_coder.h"
#include "mime/mime_header.h"

namespace mime {

// A body as it is written, worked out once: its header with the transfer
// encoding the content travels in, the coder over that content, its boundary
// and its parts likewise. Its Length and its Store come from the same work, so
// a caller that makes room and then writes decides nothing twice.
//
// The coders read the body's content in place (no copy of a large body is
// made): the body must outlive this and stay unchanged while it is used.
class PreparedPart {
public:
    PreparedPart(PreparedHeader header, std::unique_ptr<ContentCoder> coder, std::string boundary,
                 std::vector<PreparedPart> parts);

    // An upper bound of what Store writes.
    std::uint64_t Length() const { return m_length; }
    // The header, the coded content and the parts between delimiter lines.
    StoreResult Store(char* buffer, std::uint64_t capacity) const;

private:
    PreparedHeader m_header;
    std::unique_ptr<ContentCoder> m_coder;
    std::string m_boundary;  // empty: none, which a body with parts cannot do without
    std::vector<PreparedPart> m_parts;
    std::uint64_t m_length = 0;
};

}  // namespace mime
