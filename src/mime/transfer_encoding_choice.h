#pragma once
#include <span>
#include <string>
#include <string_view>

namespace mime {

// How a body's content is to travel, for content that its declared transfer
// encoding would only copy ("7bit", "8bit", "binary", none, or a name no
// coder is registered for).
struct ContentTraits {
    bool text = true;       // a text/* body (or one without Content-Type)
    bool container = false; // multipart/* or message/*: RFC 2046 allows them
                            // no encoding but 7bit, 8bit and binary
};

// The encoding to write the content with instead of copying it, or empty
// when the copy is sound. A copy is not sound when the content holds a bare
// CR or LF, a NUL, a line of more than 998 octets, or a line that begins
// with "--" and one of `boundaries` (the delimiters of the bodies around it,
// which would end the part early):
// - base64 for a bare line end, a NUL or a delimiter line, so the bytes come
//   back exactly as they were;
// - quoted-printable for the long lines of text (its output checked against
//   the delimiters too), base64 for other bodies;
// - "8bit" for octets above 127 under "7bit" or no declared encoding.
// Containers are written as they are.
std::string ChooseTransferEncoding(std::string_view declared, std::string_view content, ContentTraits traits,
                                   std::span<const std::string> boundaries);

}  // namespace mime
