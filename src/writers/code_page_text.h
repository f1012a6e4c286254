#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ustring.h"

// Text conversions of the writers. Everything they write is UTF-8.

// An HTML body's bytes as UTF-8. The bytes are in `codePage` (the item's
// PidTagInternetCodepage); 0, or a code page the converter does not know,
// stands for the ANSI code page setting. A byte-order mark decides instead
// when there is one (UTF-8, or UTF-16 little-endian), and is not kept; the
// text ends at its first NUL. Nothing only when no conversion is possible.
std::optional<std::string> HtmlToUtf8(std::int32_t codePage, std::span<const std::uint8_t> html);

// A text for one header line: control characters (CR and LF among them)
// become spaces, so no value can start a line of its own.
std::string HeaderText(std::string_view utf8);
// The same for a UTF-16 text.
CString OneLine(CString text);
