#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The RTF text of a PidTagRtfCompressed value ([MS-OXRTFCP]), as the preview
// and the writers use it.
struct DecompressedRtf {
    // Exactly the bytes the value yields: no more than its RAWSIZE, nothing
    // appended. Write `rtf.size()` bytes, not the header's size.
    std::vector<std::uint8_t> rtf;
    // False only when the value cannot hold its 16-byte header.
    bool ok = false;
    // True when nothing below was found: the type is known, the sizes agree,
    // the data ran to its end marker and its CRC is right.
    bool intact = false;
    // What was wrong with the value, for the log. A damaged value still gives
    // whatever text its tokens produce, so a salvage keeps what there is.
    std::vector<std::string> faults;
    // The one of `faults` that says the compressed data's CRC is not the one
    // stored (empty when it is, or for MELA): the data is not what was
    // written, so the text it decodes to may not be either. The others (a
    // RAWSIZE a few bytes off, as some clients write it) leave the text
    // sound.
    std::string crcFault;
};

// RAWSIZE is capped here: no RTF body is larger, and the output buffer is
// sized from it.
inline constexpr std::uint32_t kMaxRtfSize = 0x1E00000;  // 30 MiB

// Decodes a compressed ("LZFu") or uncompressed ("MELA") value. `value` is
// the whole property value as stored; nothing outside it is read, whatever
// COMPSIZE claims.
DecompressedRtf DecompressRtf(std::span<const std::uint8_t> value);
