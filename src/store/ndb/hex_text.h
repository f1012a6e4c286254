#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace store::ndb {

// An id or offset as the reader's faults name it: "0x" and lower-case hex.
inline std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace store::ndb
