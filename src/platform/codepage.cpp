/*
 * Converts text between UTF-16, UTF-8 and Windows code pages. UTF-8 is handled by hand; every
 * other code page goes through iconv, with code page numbers mapped to iconv names and CP_ACP
 * resolved to a process-wide setting. Each iconv conversion opens a Converter of its own, so calls
 * share nothing but that setting. Malformed input becomes U+FFFD when decoding, and characters a
 * code page cannot hold become '?' when encoding. Both iconv loops resume after the bad unit with
 * the converter's shift state reset.
 */
#include "platform/codepage.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

// Relaxed ordering is enough: only this number is shared, and no other data is published through
// it.
std::atomic<unsigned> g_ansiCodePage{1252};

constexpr char16_t kReplacement = 0xFFFD;

// iconv's name for a Windows code page number.
std::string IconvName(unsigned codePage) {
    // Unlisted numbers fall back to "CP" plus the number, e.g. 1252 becomes "CP1252"; whether
    // iconv knows that name shows only when a converter is opened.
    switch (codePage) {
        case CP_UTF8: return "UTF-8";
        case 20127: return "ASCII";
        case 28591: return "ISO-8859-1";
        case 28592: return "ISO-8859-2";
        case 28595: return "ISO-8859-5";
        case 28597: return "ISO-8859-7";
        case 28605: return "ISO-8859-15";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 50220: return "ISO-2022-JP";
        case 51932: return "EUC-JP";
        case 51949: return "EUC-KR";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        case 54936: return "GB18030";
        case 1200: return "UTF-16LE";
        default: return "CP" + std::to_string(codePage);
    }
}

// CP_ACP is replaced by the setting at the moment of the call; any other number passes through
// unchanged.
unsigned Resolve(unsigned codePage) { return codePage == CP_ACP ? AnsiCodePage() : codePage; }

// Why iconv_open failed. It says EINVAL for a code page it does not know,
// and also when it could not load the converter of one it knows because the
// process has no descriptor left (EMFILE, ENFILE): that is told as such.
int ConverterFailure(int err) {
    // Only EINVAL is ambiguous; any other errno is returned as it is.
    if (err != EINVAL) return err;
    // Duplicating descriptor 0 tests whether a new descriptor can be had; if it works, the EINVAL
    // really meant an unknown code page, and the probe is closed at once.
    const int probe = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (probe >= 0) {
        ::close(probe);
        return err;
    }
    // The probe failed: its errno says whether descriptors ran out; any other reason keeps the
    // original EINVAL.
    return errno == EMFILE || errno == ENFILE ? errno : err;
}

// One iconv descriptor for one call; closed on scope exit.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : m_cd(iconv_open(to.c_str(), from.c_str())), m_error(ok() ? 0 : ConverterFailure(errno)) {}
    ~Converter() {
        if (ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1, not as null.
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Why it could not be made (iconv_open's errno), else 0.
    int error() const { return m_error; }
    iconv_t get() const { return m_cd; }
    // iconv with null input and output returns the descriptor to its initial shift state, which is
    // needed after skipping a bad unit in the middle of a stateful encoding.
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
    int m_error;
};

// Picks 1 to 4 bytes by range, e.g. U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(CString& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // e.g. U+1F600: 0xF600 left after the subtraction gives D83D (0xF600 >> 10 = 0x3D) and
        // DE00 (0xF600 & 0x3FF = 0x200).
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

}  // namespace

unsigned AnsiCodePage() { return g_ansiCodePage.load(std::memory_order_relaxed); }

bool IsCodePageSupported(unsigned codePage) {
    // CP_ACP counts as supported without opening a converter.
    if (codePage == CP_ACP) return true;
    // Only the decoding direction is tried; a failure for any reason, including running out of
    // descriptors, reads as unsupported.
    Converter c("UTF-16LE", IconvName(codePage));
    return c.ok();
}

bool SetAnsiCodePage(unsigned codePage) {
    // CP_ACP itself is refused: if it were stored, Resolve would hand back CP_ACP unchanged.
    if (codePage == CP_ACP || !IsCodePageSupported(codePage)) return false;
    g_ansiCodePage.store(codePage, std::memory_order_relaxed);
    return true;
}

void AppendUtf16Le(std::string& out, std::u16string_view text) {
    out.reserve(out.size() + 2 * text.size());
    for (char16_t c : text) {
        // Low byte first: u'A' (0x0041) appends 0x41 and then 0x00.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // e.g. D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and both units are
                // consumed.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

CString Utf8ToUtf16(std::string_view text) {
    // Well-formed sequences as the Unicode standard's table 3-7 lists them;
    // each maximal ill-formed part becomes one U+FFFD.
    CString out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Bytes are read as unsigned, so comparisons with 0x80 and above hold whatever the signedness
    // of char.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t len;
        // The second byte's range is narrowed by lead byte: E0 needs A0..BF and F0 needs 90..BF
        // (no overlong forms), ED needs 80..9F (no surrogates), F4 needs 80..8F (nothing above
        // U+10FFFF).
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2; cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3; cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // C0, C1, F5..FF and a stray continuation byte 80..BF cannot start a sequence; each
            // one becomes one U+FFFD.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        // Stops at the first byte out of range or at the end of input, so a sequence cut short at
        // the end is ill-formed too.
        for (; k < len && i + k < n; ++k) {
            unsigned char cb = byte(i + k);
            unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
            if (cb < min || cb > max) break;
            cp = (cp << 6) | (cb & 0x3F);
        }
        // e.g. E2 82 41: k stops at 2, so E2 82 becomes one U+FFFD and decoding resumes at 41,
        // giving 'A'.
        if (k < len) {
            out.push_back(kReplacement);
            i += k;
            continue;
        }
        // e.g. E2 82 AC: cp goes 2, then 0x82, then 0x20AC.
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string CodePageName(unsigned codePage) { return IconvName(Resolve(codePage)); }

std::optional<CString> MultiByteToUtf16(unsigned codePage, std::string_view bytes, int* error) {
    codePage = Resolve(codePage);
    // UTF-8 never reaches iconv, so it decodes the same way whatever iconv is present.
    if (codePage == CP_UTF8) return Utf8ToUtf16(bytes);
    Converter conv("UTF-16LE", IconvName(codePage));
    if (!conv.ok()) {
        if (error) *error = conv.error();
        return std::nullopt;
    }

    CString out;
    out.reserve(bytes.size());
    // iconv takes a non-const char** but only reads through it.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char16_t chunk[512];
    while (inLeft > 0) {
        char* outp = reinterpret_cast<char*>(chunk);
        std::size_t outLeft = sizeof(chunk);
        std::size_t rc = iconv(conv.get(), &in, &inLeft, &outp, &outLeft);
        // iconv counts output in bytes; this converts that count into UTF-16 units.
        std::size_t produced = (sizeof(chunk) - outLeft) / sizeof(char16_t);
        out.append(chunk, produced);
        // A non-error return means all input is consumed, which ends the loop.
        if (rc != static_cast<std::size_t>(-1)) continue;
        // E2BIG only means the chunk filled up; it is already appended, so the loop continues with
        // a fresh chunk.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a truncated sequence at the end): one bad byte
        // becomes one replacement character and conversion resumes after it.
        out.push_back(kReplacement);
        ++in;
        --inLeft;
        conv.reset();
    }
    return out;
}

std::optional<std::string> Utf16ToMultiByte(unsigned codePage, std::u16string_view text, int* error) {
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8) return Utf16ToUtf8(text);
    Converter conv(IconvName(codePage), "UTF-16LE");
    if (!conv.ok()) {
        if (error) *error = conv.error();
        return std::nullopt;
    }

    // Lone surrogates cannot be encoded by iconv; mend them first.
    CString clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool high = c >= 0xD800 && c <= 0xDBFF;
        bool low = c >= 0xDC00 && c <= 0xDFFF;
        // A high surrogate followed by a low one is copied as a pair; any other surrogate becomes
        // '?', e.g. D800 0041 gives "?A".
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            clean.push_back(c);
            clean.push_back(text[++i]);
        } else if (high || low) {
            clean.push_back(u'?');
        } else {
            clean.push_back(c);
        }
    }

    std::string out;
    out.reserve(clean.size());
    char* in = reinterpret_cast<char*>(clean.data());
    // iconv counts its input in bytes, two per UTF-16 unit.
    std::size_t inLeft = clean.size() * sizeof(char16_t);
    char chunk[1024];
    while (inLeft > 0) {
        char* outp = chunk;
        std::size_t outLeft = sizeof(chunk);
        std::size_t rc = iconv(conv.get(), &in, &inLeft, &outp, &outLeft);
        out.append(chunk, sizeof(chunk) - outLeft);
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // The character cannot be held by the code page: '?' in its place,
        // skipping both halves of a surrogate pair.
        char16_t c;
        std::memcpy(&c, in, sizeof c);
        // After the mending above, a high surrogate is always followed by a low one, so skipping 4
        // bytes drops the whole pair: an emoji the code page lacks gives one '?', not two.
        std::size_t skip = (c >= 0xD800 && c <= 0xDBFF && inLeft >= 4) ? 4 : 2;
        out.push_back('?');
        in += skip;
        inLeft -= skip;
        conv.reset();
    }
    // Stateful encodings (ISO-2022-JP) need their closing shift sequence.
    char* outp = chunk;
    std::size_t outLeft = sizeof(chunk);
    // Null input asks iconv only to emit what is needed to return to the initial shift state, into
    // a fresh chunk.
    iconv(conv.get(), nullptr, nullptr, &outp, &outLeft);
    out.append(chunk, sizeof(chunk) - outLeft);
    return out;
}

}  // namespace platform
