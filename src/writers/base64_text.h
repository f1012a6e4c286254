#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class PstClass;

// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding) in one line,
// as vCard photos and the like want it. An empty input gives an empty text.
std::string Base64EncodeAlloc(std::span<const std::uint8_t> data);
// The same text kept in the reader's m_strBase64; returns its length.
std::size_t Base64EncodeToMember(PstClass& reader, std::span<const std::uint8_t> data);
