/*
 * Holds one MIME body: its header, a NUL-terminated content buffer and owned child parts. Header
 * helpers edit Content-Type and its parameters; CreatePart makes children through the media-type
 * registry. PrepareWithin prepares recursively, each part choosing its transfer coder while the
 * boundaries of all enclosing parts are passed down. LoadBody reads the other way: header, then
 * content up to the first delimiter, then one child per delimited section, recursing with a depth
 * count.
 */
#include "mime/mime_part.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <typeinfo>

#include "mime/boundary.h"
#include "mime/content_coder.h"
#include "mime/media_type.h"
#include "mime/registry.h"
#include "mime/transfer_encoding_choice.h"

namespace mime {
namespace {

// Loading is for hostile input too: nesting and part counts are bounded.
constexpr int kMaxLoadDepth = 32;
constexpr std::size_t kMaxLoadParts = 4096;

}  // namespace

MimePart::~MimePart() { Clear(); }

// Children go before content and fields; each load starts here, so a part never mixes old and new
// data.
void MimePart::Clear() {
    DeleteAllParts();
    FreeContent();
    MimeHeader::Clear();
}

// ---- content ----

bool MimePart::AllocateContent(std::uint64_t size) {
    FreeContent();
    // The limit leaves room for the NUL added below, so size + 1 cannot wrap around std::size_t.
    if (size >= std::numeric_limits<std::size_t>::max() - 4) return false;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]);
    if (!buffer) return false;
    // The extra byte holds a NUL so the content also reads as a C string; length and capacity
    // start equal to size.
    buffer[size] = '\0';
    m_content = std::move(buffer);
    m_contentLength = m_contentCapacity = size;
    return true;
}

void MimePart::FreeContent() {
    m_content.reset();
    m_contentLength = m_contentCapacity = 0;
}

void MimePart::SetContentLength(std::uint64_t length) {
    if (!m_content) return;
    // The length is clamped to the capacity and the NUL moves with it, e.g. capacity 10 and length
    // 20 give 10.
    m_contentLength = std::min(length, m_contentCapacity);
    m_content[m_contentLength] = '\0';
}

std::optional<std::uint64_t> MimePart::SetText(const char* text, std::uint64_t length) {
    // A null text sets empty content; a length of 0 means the text is NUL-terminated and strlen
    // measures it. Returns the bytes copied, or nullopt when allocation fails.
    if (!text) length = 0;
    else if (length == 0) length = std::strlen(text);
    if (!AllocateContent(length)) return std::nullopt;
    if (length) std::memcpy(m_content.get(), text, static_cast<std::size_t>(length));
    return length;
}

bool MimePart::SetContentFromBuffer(TextArg fileName, const char* data, std::uint64_t size) {
    // Only a non-empty buffer below kMaxContentSize replaces the content; otherwise the content
    // stays, the name is still set and true is returned.
    if (data && size > 0 && size < kMaxContentSize) {
        if (!AllocateContent(size)) return false;
        std::memcpy(m_content.get(), data, static_cast<std::size_t>(size));
    }
    // Only the text after the last backslash becomes the name, e.g. "dir\report.pdf" gives
    // "report.pdf".
    const std::size_t slash = fileName.rfind('\\');
    SetName(slash == std::string_view::npos ? std::string_view(fileName) : fileName.substr(slash + 1));
    return true;
}

// ---- header helpers ----

void MimePart::SetCharset(TextArg charset) {
    if (MimeField* f = FindField("Content-Type")) {
        f->SetParameter("charset", charset);
        return;
    }
    MimeField f("Content-Type", "text/plain");
    f.SetParameter("charset", charset);
    m_fields.push_back(std::move(f));
}

void MimePart::SetName(TextArg fileName) {
    if (MimeField* f = FindField("Content-Type")) {
        f->SetParameter("name", fileName);
        return;
    }
    std::string type;
    const std::size_t dot = fileName.rfind('.');
    // The extension after the last dot picks the type, e.g. "photo.JPG" gives image/jpeg; an
    // unknown or missing extension gives application/octet-stream.
    if (dot != std::string_view::npos) type = MediaTypeForExtension(fileName.substr(dot + 1));
    if (type.empty()) type = "application/octet-stream";
    MimeField f("Content-Type", type);
    f.SetParameter("name", fileName);
    m_fields.push_back(std::move(f));
}

void MimePart::SetBoundary(TextArg boundary) {
    const std::string b = boundary.empty() ? ThreadBoundaryGenerator().Next() : std::string(boundary);
    if (MimeField* f = FindField("Content-Type")) {
        // A multipart type keeps its subtype (alternative, related, ...);
        // anything else becomes multipart/mixed.
        if (GetMediaTypeIndex() != 5) f->SetValue("multipart/mixed");
        f->SetParameter("boundary", b);
        return;
    }
    MimeField f("Content-Type", "multipart/mixed");
    f.SetParameter("boundary", b);
    m_fields.push_back(std::move(f));
}

std::string MimePart::GetMainType() const {
    const MimeField* f = FindField("Content-Type");
    // A part without Content-Type counts as "text".
    if (!f) return "text";
    std::string type = f->GetValueWithoutParameters();
    const std::size_t slash = type.find('/');
    // Example: "multipart /mixed" is cut to "multipart " and trimmed to "multipart"; a value
    // without "/" is trimmed whole.
    if (slash != std::string::npos) type.resize(slash);
    const std::size_t first = type.find_first_not_of(" \t");
    type.erase(0, first == std::string::npos ? type.size() : first);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    return type;
}

int MimePart::GetMediaTypeIndex() const { return MediaTypeIndex(GetMainType()); }

// ---- parts ----

std::unique_ptr<MimePart> MimePart::CreateMediaBody(TextArg mediaType) {
    const std::string_view type = mediaType.empty() ? std::string_view("text") : mediaType;
    // When CreateRegisteredMediaBody returns no body, a plain MimePart is made.
    if (auto body = CreateRegisteredMediaBody(type)) return body;
    return std::make_unique<MimePart>();
}

MimePart* MimePart::CreatePart(TextArg mediaType, const MimePart* before) {
    auto part = CreateMediaBody(mediaType);
    MimePart* raw = part.get();
    // The new part goes before `before`; a null or unlisted `before` matches nothing, so the part
    // is appended.
    auto at = std::find_if(m_parts.begin(), m_parts.end(),
                           [&](const auto& p) { return before && p.get() == before; });
    m_parts.insert(at, std::move(part));
    return raw;
}

void MimePart::ErasePart(const MimePart* part) {
    // m_parts owns the part, so erasing destroys it; a pointer not in the list changes nothing.
    std::erase_if(m_parts, [&](const auto& p) { return p.get() == part; });
}

void MimePart::DeleteAllParts() {
    // Front first, as the parts were created.
    for (auto& p : m_parts) p.reset();
    m_parts.clear();
}

// ---- serialisation ----

std::vector<std::string> MimePart::Delimiters(std::span<const std::string> outer) const {
    std::vector<std::string> all(outer.begin(), outer.end());
    // This part's boundary joins the outer ones only when it has children and a non-empty
    // boundary; children receive the combined list.
    if (!m_parts.empty()) {
        std::string own = GetBoundary();
        if (!own.empty()) all.push_back(std::move(own));
    }
    return all;
}

std::optional<MimeField> MimePart::ReplacedTransferEncoding(const ContentCoder& declared,
                                                            std::span<const std::string> delimiters) const {
    // Only a coder whose dynamic type is exactly ContentCoder gets a replacement; a derived coder
    // keeps the declared encoding.
    if (typeid(declared) != typeid(ContentCoder)) return std::nullopt;  // it codes, not copies
    const int type = GetMediaTypeIndex();
    const ContentTraits traits {type == 0, type == 5 || type == 6};
    const char* name = GetTransferEncoding();
    // The choice sees the declared name (empty when none), the raw content and every delimiter
    // around it; an empty result keeps the declared encoding.
    const std::string chosen = ChooseTransferEncoding(name ? name : "", std::string_view(m_content.get(), m_contentLength),
                                                      traits, delimiters);
    if (chosen.empty()) return std::nullopt;
    return MimeField("Content-Transfer-Encoding", chosen);
}

PreparedPart MimePart::PrepareWithin(std::span<const std::string> outer) const {
    const std::vector<std::string> delimiters = Delimiters(outer);
    auto coder = CreateTransferCoder(GetTransferEncoding());
    const std::optional<MimeField> encoding = ReplacedTransferEncoding(*coder, delimiters);
    // The coder is rebuilt for a chosen encoding, and the same field replaces
    // Content-Transfer-Encoding in the prepared header, so header and body agree.
    if (encoding) coder = CreateTransferCoder(encoding->GetValue().c_str());
    coder->SetInput(m_content.get(), m_contentLength, CoderDirection::Encode);

    std::vector<PreparedPart> parts;
    parts.reserve(m_parts.size());
    for (const auto& p : m_parts) parts.push_back(p->PrepareWithin(delimiters));
    // The boundary is passed only with children; a part without them is written as header and
    // content alone.
    return PreparedPart(PrepareFields(encoding ? &*encoding : nullptr), std::move(coder),
                        m_parts.empty() ? std::string() : GetBoundary(), std::move(parts));
}

// ---- parsing ----

std::uint64_t MimePart::Load(const char* data, std::uint64_t length) {
    return LoadBody(data, length, 0);
}

std::uint64_t MimePart::LoadBody(const char* data, std::uint64_t length, int depth) {
    Clear();
    const std::uint64_t headerLength = MimeHeader::Load(data, length);
    if (headerLength == 0) return 0;
    const std::string_view rest(data + headerLength, static_cast<std::size_t>(length - headerLength));

    const std::string boundary = GetBoundary();
    // Parts are parsed only for a multipart type with a boundary below kMaxLoadDepth; deeper, the
    // whole rest stays content.
    const bool multipart = GetMediaTypeIndex() == 5 && !boundary.empty() && depth < kMaxLoadDepth;
    const std::string delimiter = "\r\n--" + boundary;
    // The delimiter's leading line break may be the header's empty line.
    auto findDelimiter = [&](std::size_t from) -> std::size_t {
        // For boundary "b", a body starting "--b" has its delimiter at 0, 3 long rather than 5;
        // the check of rest[0] below tells this short form from a full delimiter at 0.
        if (from == 0 && rest.substr(0, delimiter.size() - 2) == delimiter.substr(2)) return 0;
        return rest.find(delimiter, from);
    };
    auto delimiterLength = [&](std::size_t at) {
        return at == 0 && rest[0] == '-' ? delimiter.size() - 2 : delimiter.size();
    };

    // Text before the first delimiter is decoded as this part's content; without a delimiter all
    // the rest is content.
    std::size_t contentEnd = rest.size();
    std::size_t next = std::string_view::npos;
    if (multipart) {
        next = findDelimiter(0);
        if (next != std::string_view::npos) contentEnd = next;
    }
    auto coder = CreateTransferCoder(GetTransferEncoding());
    coder->SetInput(rest.data(), contentEnd, CoderDirection::Decode);
    // Content is allocated only for a non-empty section; a failed allocation leaves no content
    // while parsing goes on.
    if (contentEnd > 0 && AllocateContent(coder->GetOutputLength()))
        SetContentLength(coder->GetOutput(m_content.get(), m_contentCapacity));
    // A body that is not parsed as multipart, or has no delimiter, consumes all input.
    if (!multipart || next == std::string_view::npos) return length;

    std::size_t pos = next + delimiterLength(next);
    while (pos <= rest.size()) {
        // After a delimiter: "--" closes the body, a line end opens a part.
        if (rest.substr(pos, 2) == "--") {
            pos += 2;
            const std::size_t lineEnd = rest.find('\n', pos);
            // A closing delimiter consumes through the end of its line; any text after that line
            // is not counted.
            return headerLength + (lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1);
        }
        const std::size_t lineEnd = rest.find('\n', pos);
        // Without a line end after the delimiter, or at kMaxLoadParts children, parsing stops and
        // all input is reported consumed.
        if (lineEnd == std::string_view::npos || m_parts.size() >= kMaxLoadParts) break;
        const std::size_t partStart = lineEnd + 1;
        // Each section ends where the next full delimiter starts, so the CR LF before a delimiter
        // stays out of the part; without one it runs to the end.
        const std::size_t partEnd = rest.find(delimiter, partStart);
        const std::size_t end = partEnd == std::string_view::npos ? rest.size() : partEnd;

        MimeHeader probe;
        // The section's header is read once only to learn its main type, so CreatePart makes the
        // matching body; LoadBody reads it again.
        probe.Load(rest.data() + partStart, end - partStart);
        std::string type;
        if (const char* ct = probe.GetContentType()) type = ct;
        // Example: "image/png; name=a" gives "image"; a section without Content-Type gives "",
        // which CreateMediaBody takes as "text".
        type = type.substr(0, type.find_first_of(";/ \t"));
        MimePart* part = CreatePart(type);
        part->LoadBody(rest.data() + partStart, end - partStart, depth + 1);
        if (partEnd == std::string_view::npos) break;
        // The next round starts right after the delimiter, at its "--" or line end.
        pos = partEnd + delimiter.size();
    }
    return length;
}

}  // namespace mime
