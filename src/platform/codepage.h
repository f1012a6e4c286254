#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/ustring.h"

namespace platform {

// Code page numbers as the store and the mail formats name them.
constexpr unsigned CP_ACP = 0;       // "the ANSI code page": a run setting
constexpr unsigned CP_UTF8 = 65001;

// The code page that CP_ACP stands for; 1252 until set. Process-wide, safe to
// read from any thread. SetAnsiCodePage refuses a code page the converter
// does not know and keeps the previous one.
unsigned AnsiCodePage();
bool SetAnsiCodePage(unsigned codePage);
// True when text in `codePage` can be converted.
bool IsCodePageSupported(unsigned codePage);

// UTF-16 <-> UTF-8. A lone surrogate, and any malformed UTF-8 sequence,
// becomes U+FFFD; nothing is dropped silently.
std::string Utf16ToUtf8(std::u16string_view text);
CString Utf8ToUtf16(std::string_view text);

// UTF-16 code units as little-endian bytes (file formats that keep UTF-16),
// appended to `out` unchanged.
void AppendUtf16Le(std::string& out, std::u16string_view text);

// Code page <-> UTF-16. Bytes that are invalid in the code page become U+FFFD;
// characters the code page cannot hold become '?'. Empty optional only when
// no converter can be made: the code page is unknown (EINVAL in *error), or
// the system lacks what the converter needs (too many open files: EMFILE).
std::optional<CString> MultiByteToUtf16(unsigned codePage, std::string_view bytes, int* error = nullptr);
std::optional<std::string> Utf16ToMultiByte(unsigned codePage, std::u16string_view text, int* error = nullptr);
// The converter's name of a code page (CP_ACP: of the one it stands for), for
// messages.
std::string CodePageName(unsigned codePage);

}  // namespace platform
