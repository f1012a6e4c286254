// Reading an item record's stored texts, and releasing a record.
#include "store/messaging/item_record.h"

#include "platform/codepage.h"

CString ItemRecord::Text16(const ItemText& field) const {
    if (!field) return CString();
    const std::vector<std::uint8_t>& b = *field;
    // A Unicode store keeps UTF-16LE, so Utf16Text decodes it and stops at the first zero
    // character.
    if (bUnicodeText) return Utf16Text(b);
    std::size_t n = 0;
    while (n < b.size() && b[n] != 0) ++n;
    // ANSI text ends at its first zero byte and is converted from the ANSI code page; a failed
    // conversion gives empty text.
    return platform::MultiByteToUtf16(platform::CP_ACP, std::string_view(reinterpret_cast<const char*>(b.data()), n))
        .value_or(CString());
}

std::string ItemRecord::Text8(const ItemText& field) const { return platform::Utf16ToUtf8(Text16(field)); }

std::u16string Utf16Text(std::span<const std::uint8_t> b) {
    std::u16string text;
    text.reserve(b.size() / 2);
    // The `i + 2 <= size` test drops an odd last byte.
    for (std::size_t i = 0; i + 2 <= b.size(); i += 2) {
        // Little-endian: the bytes 0x41 0x00 give u'A'.
        const auto c = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

std::u16string HexText(std::span<const std::uint8_t> bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // High nibble first, so the byte 0x3C gives "3C".
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0xF]);
    }
    return hex;
}

int FreeItemRecord(std::unique_ptr<ItemRecord> record) {
    // Releases everything the record owns; a null pointer also returns 1.
    record.reset();
    return 1;
}
