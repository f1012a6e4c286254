#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class PstClass;

// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding) in one line,
// as vCard photos and the like want it. An empty input gives an empty text.
std::string Base64EncodeAlloc(std::span<const std::uint8_t> data);
// The same text kept in the reader's m_strBase64; returns its length.
std::size_t Base64EncodeToMember(PstClass& reader, std::span<const std::uint8_t> data);

// Base64 in lines of 76 characters, each ended by CR LF (the last one too),
// as a MIME part's base64 content is written, for data handed over in pieces
// of any size: the text is the same as for the whole data at once. It goes
// to `out` in pieces of some tens of KiB.
class Base64LineStream {
public:
    explicit Base64LineStream(std::function<bool(std::string_view)> out) : m_out(std::move(out)) {}
    // False once `out` has failed.
    bool Put(std::span<const std::uint8_t> data);
    // Writes the last line. False once `out` has failed.
    bool Finish();

private:
    bool Encode(std::span<const std::uint8_t> data);

    std::function<bool(std::string_view)> m_out;
    std::vector<std::uint8_t> m_pending;  // less than one run of whole lines
    bool m_failed = false;
};
