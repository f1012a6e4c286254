#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace store::ndb {

// The block encodings ([MS-PST] "NDB_CRYPT_*").
enum CryptMethod : std::uint8_t {
    kCryptNone = 0,
    kCryptPermute = 1,
    kCryptCyclic = 2,
    // As a setting: 4096-byte pages, blocks deflated; their encoding is the
    // one the store header names.
    kCrypt4KCompressed = 3,
};

// How the data blocks of a store are kept: deflated (the 4096-byte page
// format) or not, and the encoding of their plain bytes. Block reading
// depends on this alone, so every way of opening a store sets it.
struct BlockCoding {
    bool deflated = false;
    std::uint8_t method = kCryptNone;
    bool operator==(const BlockCoding&) const = default;
};

// The coding of a Unicode store's blocks. Blocks of the 4096-page format are
// encoded with the method the header names before they are deflated: the
// encoding setting only says "4096-byte pages" there, so without the
// header's byte every encoded store of that layout would read as noise.
BlockCoding UnicodeBlockCoding(bool pages4K, std::uint8_t setting, std::uint8_t headerMethod);

// The three substitution tables of [MS-PST] ("mpbbR", "mpbbS", "mpbbI").
const std::array<std::uint8_t, 256>& CryptTableR();
const std::array<std::uint8_t, 256>& CryptTableS();
const std::array<std::uint8_t, 256>& CryptTableI();

// Decodes a block's bytes in place. Returns 0, or -1 when data is null or the
// method is not 1 or 2 (the bytes are then left as they are).
int DecodeBlock(std::uint64_t bid, std::uint8_t* data, std::uint64_t length, std::uint8_t method);

// The inverse of DecodeBlock, for writers of test stores.
int EncodeBlock(std::uint64_t bid, std::uint8_t* data, std::uint64_t length, std::uint8_t method);

}  // namespace store::ndb
