// Case-insensitive compares of message classes as they are stored: UTF-16LE
// in Unicode stores (through the low byte of each unit), 8-bit in ANSI ones.
// The stored text ends at its first zero character or at the end of its bytes.
#include "store/pst_class.h"

namespace {

int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Characters of the stored text: `width` bytes each, the low one counts.
struct StoredText {
    std::span<const std::uint8_t> bytes;
    std::size_t width;
    int At(std::size_t k) const {
        const std::size_t at = k * width;
        return at + width <= bytes.size() ? bytes[at] : 0;
    }
};

// Shared by both compares; `limit` < 0 means no limit.
int Compare(const char* literal, StoredText value, long limit) {
    if (!literal) literal = "";
    std::size_t k = 0;
    int a = Upper(static_cast<unsigned char>(literal[0]));
    int b = Upper(value.At(0));
    while (a != 0 && b != 0 && (limit < 0 || static_cast<long>(k) < limit) && a == b) {
        ++k;
        a = Upper(static_cast<unsigned char>(literal[k]));
        b = Upper(value.At(k));
    }
    if (limit >= 0 && (a == 0 || b == 0)) return 0;
    if (a == b) return 0;
    return a < b ? -1 : 1;
}

}  // namespace

int PstClass::CompareNoCaseN(const char* literal, std::span<const std::uint8_t> value, int n) {
    return Compare(literal, {value, 2}, n < 0 ? 0 : n);
}
int PstClass::CompareNoCase(const char* literal, std::span<const std::uint8_t> value) {
    return Compare(literal, {value, 2}, -1);
}
int Pst32Class::CompareNoCaseN(const char* literal, std::span<const std::uint8_t> value, int n) {
    return Compare(literal, {value, 1}, n < 0 ? 0 : n);
}
int Pst32Class::CompareNoCase(const char* literal, std::span<const std::uint8_t> value) {
    return Compare(literal, {value, 1}, -1);
}
