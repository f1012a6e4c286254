/*
 * Writes a prepared body into a caller's buffer in a fixed order: the header, then the coded
 * content through a bounded OutputSink, then, for a body with parts, each part between delimiter
 * lines and a closing delimiter. The constructor totals the length from the same pieces, so Length
 * is known before any write. Store stops at the first piece that does not fit and returns how many
 * bytes it did write along with the reason.
 */
#include "mime/prepared_part.h"

#include <cstring>

namespace mime {
namespace {

// No bounds check here: each caller confirms the room first, as at the checks before the delimiter
// writes.
void Put(char* buffer, std::uint64_t& pos, std::string_view text) {
    std::memcpy(buffer + pos, text.data(), text.size());
    pos += text.size();
}

}  // namespace

PreparedPart::PreparedPart(PreparedHeader header, std::unique_ptr<ContentCoder> coder, std::string boundary,
                           std::vector<PreparedPart> parts)
    : m_header(std::move(header)), m_coder(std::move(coder)), m_boundary(std::move(boundary)),
      m_parts(std::move(parts)) {
    // Each opening delimiter is "\r\n--" + boundary + "\r\n" (b + 6) and the closing one is
    // "\r\n--" + boundary + "--\r\n" (b + 8). With boundary "xyz" and one part of length 10, that
    // adds 3 + 6 + 10 + 3 + 8 = 30.
    m_length = m_header.Length() + m_coder->GetOutputLength();
    if (m_parts.empty()) return;
    // "\r\n--" boundary "\r\n" before each part, "\r\n--" boundary "--\r\n" after the last.
    const std::uint64_t b = m_boundary.size();
    for (const PreparedPart& p : m_parts) m_length += b + 6 + p.Length();
    m_length += b + 8;
}

StoreResult PreparedPart::Store(char* buffer, std::uint64_t capacity) const {
    const StoreResult header = m_header.Store(buffer, capacity);
    if (!header.ok()) return header;
    std::uint64_t pos = header.size;

    OutputSink content(buffer + pos, capacity - pos);
    m_coder->Encode(content);
    pos += content.Size();
    // pos already includes whatever the sink wrote before it filled, so the caller sees exactly
    // how far the output reached.
    if (content.Full()) return {pos, StoreStatus::NoRoom};
    if (m_parts.empty()) return {pos, StoreStatus::Ok};

    if (m_boundary.empty()) return {pos, StoreStatus::NoBoundary};
    const std::uint64_t b = m_boundary.size() + 6;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        // The room check uses the full delimiter size before the two-byte trim below, so it can
        // ask for up to two bytes more than the write needs.
        if (capacity - pos < b) return {pos, StoreStatus::NoRoom};
        // The first delimiter shares the line break that ends the header's
        // empty line or the content.
        if (i == 0 && pos >= 2 && buffer[pos - 2] == '\r' && buffer[pos - 1] == '\n') pos -= 2;
        Put(buffer, pos, "\r\n--");
        Put(buffer, pos, m_boundary);
        Put(buffer, pos, "\r\n");
        // A nested part reports its own partial size even when it fails, and that size is added
        // before returning, so the offset stays accurate.
        const StoreResult part = m_parts[i].Store(buffer + pos, capacity - pos);
        pos += part.size;
        if (!part.ok()) return {pos, part.status};
    }
    // b + 2 is boundary + 8, which is the size of the closing line.
    if (capacity - pos < b + 2) return {pos, StoreStatus::NoRoom};
    Put(buffer, pos, "\r\n--");
    Put(buffer, pos, m_boundary);
    Put(buffer, pos, "--\r\n");
    return {pos, StoreStatus::Ok};
}

}  // namespace mime
