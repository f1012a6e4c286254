// The MIME library's Load on any message, then what a loaded message is used
// for: its parts' types and a Store of the whole into a buffer of the size
// GetLength promises.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mime/mime_message.h"

namespace {

void Visit(const mime::MimePart& part, int depth) {
    (void)part.GetMainType();
    (void)part.GetMediaTypeIndex();
    if (part.GetContent() && part.GetContent()[part.GetContentLength()] != '\0') __builtin_trap();
    if (depth > 1000) return;
    for (const auto& child : part.Parts()) Visit(*child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mime::MimeMessage message;
    const std::uint64_t used = message.Load(reinterpret_cast<const char*>(data), size);
    if (used > size) __builtin_trap();
    Visit(message, 0);
    const std::uint64_t length = message.GetLength();
    if (length > (64u << 20)) return 0;
    std::vector<char> out(length + 1);
    (void)message.Store(out.data(), out.size());
    return 0;
}
