// The RTF reader on any body: text, its formatted copy, HTML wrapped in RTF,
// and the code pages a body may name. The first byte picks the starting code page and a small
// output cap, so the truncation paths are reached as well.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/messaging/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr unsigned kCodePages[] = {0, 1252, 1250, 1251, 932, 936, 949, 950, 65001, 20127, 874, 1255};
    const std::uint8_t pick = data[0];
    RtfLimits limits;
    if (pick & 0x80) limits.maxOutputChars = 64 + (pick & 0x70);
    if (pick & 0x40) limits.maxDepth = 4;
    if (pick & 0x08) limits.maxHtmlChars = 256;
    const std::string_view rtf(reinterpret_cast<const char*>(data + 1), size - 1);
    const RtfDocument doc = ReadRtf(rtf, kCodePages[pick % (sizeof kCodePages / sizeof kCodePages[0])], limits);
    if (doc.text.size() > limits.maxOutputChars + 16) __builtin_trap();
    // The cap holds up to the tags of the paragraph that was cut (its list
    // levels) and the closing tags of what was open.
    if (doc.html.size() > limits.maxHtmlChars + 2048) __builtin_trap();
    return 0;
}
