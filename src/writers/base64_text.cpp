/*
 * Base64 in two forms: one unbroken line for a whole buffer, and lines of 76 characters ended by
 * CR LF for data arriving in pieces. The stream gathers input into runs of 57 × 1024 bytes. Every
 * run before the last encodes to whole lines with no padding, so the pieces joined match the
 * encoding of the whole. Only Finish's remainder can end in a short line with padding.
 */
#include "writers/base64_text.h"

#include <algorithm>

#include "mime/content_coder.h"
#include "store/pst_class.h"

std::string Base64EncodeAlloc(std::span<const std::uint8_t> data) {
    mime::Base64Coder coder;
    coder.SetLineBreaks(false);
    coder.SetInput(reinterpret_cast<const char*>(data.data()), data.size(), mime::CoderDirection::Encode);
    // The buffer is sized by the coder's predicted length, then cut to the length GetOutput
    // reports.
    std::string text(static_cast<std::size_t>(coder.GetOutputLength()), '\0');
    text.resize(static_cast<std::size_t>(coder.GetOutput(text.data(), text.size())));
    return text;
}

std::size_t Base64EncodeToMember(PstClass& reader, std::span<const std::uint8_t> data) {
    reader.m_strBase64 = Base64EncodeAlloc(data);
    return reader.m_strBase64.size();
}

namespace {

// 57 bytes make one line of 76 characters: runs of whole lines encode alone
// to exactly the text they give within the whole.
constexpr std::size_t kLineBytes = 57;
// 58368 bytes make 1024 lines, or 79872 characters with their CR LFs.
constexpr std::size_t kRunBytes = kLineBytes * 1024;

}  // namespace

bool Base64LineStream::Encode(std::span<const std::uint8_t> data) {
    // Empty input writes nothing, so Finish with nothing pending adds no line; after a failure,
    // every call returns false without calling `out`.
    if (m_failed || data.empty()) return !m_failed;
    mime::Base64Coder coder;
    coder.SetInput(reinterpret_cast<const char*>(data.data()), data.size(), mime::CoderDirection::Encode);
    std::string text(static_cast<std::size_t>(coder.GetOutputLength()), '\0');
    text.resize(static_cast<std::size_t>(coder.GetOutput(text.data(), text.size())));
    m_failed = !m_out(text);
    return !m_failed;
}

bool Base64LineStream::Put(std::span<const std::uint8_t> data) {
    while (!data.empty() && !m_failed) {
        // With nothing pending, whole runs are encoded straight from the caller's span, with no
        // copy.
        if (m_pending.empty() && data.size() >= kRunBytes) {
            if (!Encode(data.first(kRunBytes))) return false;
            data = data.subspan(kRunBytes);
            continue;
        }
        // Otherwise the pending bytes are topped up toward one run; a full run is encoded and
        // cleared, and a part run waits for more data or Finish.
        const std::size_t n = std::min(kRunBytes - m_pending.size(), data.size());
        m_pending.insert(m_pending.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        data = data.subspan(n);
        if (m_pending.size() == kRunBytes) {
            if (!Encode(m_pending)) return false;
            m_pending.clear();
        }
    }
    return !m_failed;
}

bool Base64LineStream::Finish() {
    const bool ok = Encode(m_pending);
    m_pending.clear();
    return ok;
}
