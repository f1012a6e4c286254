#pragma once
#include <cstdint>

namespace mime {

// Character classes of the header and content coders, for the 7-bit codes.
// A byte of 0x80 or above belongs to no class.
enum MimeCharClass : std::uint8_t {
    kCharControl = 0x01,
    kCharSpace = 0x02,
    kCharAlnum = 0x04,
    kCharPunct = 0x10,
    kCharSpecial = 0x20,
    kCharHex = 0x40,
};

extern const std::uint8_t MimeCharClassTable[128];

inline std::uint8_t CharClass(unsigned char c) { return c < 0x80 ? MimeCharClassTable[c] : 0; }

inline bool IsNonAscii(unsigned char c) { return (c & 0x80) != 0; }
inline bool IsSpaceChar(unsigned char c) { return (CharClass(c) & kCharSpace) != 0; }
inline bool IsSpecialChar(unsigned char c) { return (CharClass(c) & kCharSpecial) != 0; }
inline bool IsAlnumChar(unsigned char c) { return (CharClass(c) & kCharAlnum) != 0; }
// Upper-case digits only: the coders write and expect upper-case codes.
inline bool IsHexChar(unsigned char c) { return (CharClass(c) & kCharHex) != 0; }
inline bool IsSpaceOrSpecialChar(unsigned char c) {
    return (CharClass(c) & (kCharSpace | kCharSpecial)) != 0;
}
inline bool IsTokenChar(unsigned char c) { return IsNonAscii(c) || (c > 0x20 && !IsSpecialChar(c)); }

// 0-63 for a character of the base64 alphabet, 64 for any other byte.
unsigned Base64CharValue(unsigned char c);

}  // namespace mime
