// Compressed RTF values of any shape: the header's sizes, type and CRC are
// whatever the input holds, and the value ends where the input does.
#include <cstddef>
#include <cstdint>
#include <span>

#include "store/messaging/decompress_rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DecompressedRtf d = DecompressRtf(std::span<const std::uint8_t>(data, size));
    // Never more than the cap, nor more than the densest tokens can yield.
    if (d.rtf.size() > kMaxRtfSize || d.rtf.size() > size * 8) __builtin_trap();
    if (!d.ok && !d.rtf.empty()) __builtin_trap();
    return 0;
}
