/*
 * Implements the MIME content transfer coders: a base coder that copies bytes, quoted-printable,
 * base64 and RFC 2047 encoded words. SetInput records a buffer and a direction; GetOutputLength
 * and GetOutput then dispatch on that direction to the subclass's Encode or Decode, which write
 * through an OutputSink and stop once it is full. Coders whose output length cannot be computed
 * from the input size alone get it by running Encode into a counting sink. The encoded-word coder
 * measures characters by charset, so a multibyte character is never split across two words.
 */
#include "mime/content_coder.h"

#include <algorithm>
#include <cctype>

#include "mime/char_class.h"

namespace mime {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// RFC 2045 caps a quoted-printable line at 76 characters, the "=" of a soft
// break included.
constexpr std::size_t kQpLineLimit = 76;
constexpr std::size_t kBase64LineLength = 76;

// Writes one byte as an upper-case =XX code, e.g. 0x3D gives "=3D".
void AppendCode(std::string& s, unsigned char c) {
    s.push_back('=');
    s.push_back(kHexDigits[c >> 4]);
    s.push_back(kHexDigits[c & 0x0F]);
}

// Lower-case digits are accepted too, so decoding takes codes the encoder never writes; -1 marks a
// non-digit.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The length of the line end at i (CR LF, lone CR or lone LF), or 0.
std::size_t LineEndLength(std::string_view in, std::size_t i) {
    if (i >= in.size()) return 0;
    // CR LF counts as one line end of length 2, so it becomes a single CRLF in the output, not
    // two.
    if (in[i] == '\r') return (i + 1 < in.size() && in[i + 1] == '\n') ? 2 : 1;
    return in[i] == '\n' ? 1 : 0;
}

// Q-encoding writes only the characters RFC 2047 5(3) allows in a phrase, so
// a word is safe wherever a field may hold one (a "," or "<" left as it is
// would end an address in the middle of a name).
bool IsQSafe(unsigned char c) {
    return IsAlnumChar(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
}

// Packs n (1 to 3) bytes into four alphabet characters; missing bytes count as zero and their
// places become '=', e.g. the single byte 'M' gives "TQ==".
void Base64Group(const unsigned char* in, std::size_t n, char out[4]) {
    const unsigned b0 = in[0], b1 = n > 1 ? in[1] : 0, b2 = n > 2 ? in[2] : 0;
    out[0] = kBase64Alphabet[b0 >> 2];
    out[1] = kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    out[2] = n > 1 ? kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
    out[3] = n > 2 ? kBase64Alphabet[b2 & 0x3F] : '=';
}

// Base64 with no line breaks, as encoded words need; the reserve is the exact output size.
std::string Base64NoBreaks(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    for (std::size_t i = 0; i < in.size(); i += 3) {
        char group[4];
        Base64Group(p + i, std::min<std::size_t>(3, in.size() - i), group);
        out.append(group, 4);
    }
    return out;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Groups charsets by how a lead byte tells the character's length; any unlisted name falls to
// Single, one byte per character.
enum class Scheme { Single, Utf8, ShiftJis, EucJp, Gb18030, DoubleByte };

Scheme SchemeOf(std::string_view charset) {
    // Names are compared in lower case, so "UTF-8" and "utf-8" match.
    const std::string cs = Lower(charset);
    if (cs == "utf-8" || cs == "utf8") return Scheme::Utf8;
    if (cs == "shift_jis" || cs == "shift-jis" || cs == "sjis" || cs == "windows-31j" ||
        cs == "cp932" || cs == "x-sjis")
        return Scheme::ShiftJis;
    if (cs == "euc-jp") return Scheme::EucJp;
    if (cs == "gb18030") return Scheme::Gb18030;
    if (cs == "gbk" || cs == "gb2312" || cs == "cp936" || cs == "big5" || cs == "cp950" ||
        cs == "big5-hkscs" || cs == "euc-kr" || cs == "ks_c_5601-1987" || cs == "cp949" ||
        cs == "windows-936" || cs == "windows-949" || cs == "windows-950")
        return Scheme::DoubleByte;
    return Scheme::Single;
}

// Byte length of the character at the start of text: never more than text holds and, for non-empty
// text, at least 1, which keeps the word loops moving.
std::size_t CharLengthIn(Scheme scheme, std::string_view text) {
    if (text.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(0);
    std::size_t want = 1;
    switch (scheme) {
    case Scheme::Single:
        return 1;
    case Scheme::Utf8: {
        // Leads C0, C1 and F5 to FF, and stray continuation bytes, count as a single byte.
        want = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
             : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
        // Only continuation bytes belong to the character; a broken sequence
        // ends where it breaks.
        std::size_t n = 1;
        while (n < want && n < text.size() && (b(n) & 0xC0) == 0x80) ++n;
        return n;
    }
    case Scheme::ShiftJis:
        want = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
        break;
    case Scheme::EucJp:
        // 0x8F starts a three-byte character; 0x8E and A1 to FE start two-byte ones.
        want = lead == 0x8F ? 3 : (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) ? 2 : 1;
        break;
    case Scheme::Gb18030:
        if (lead >= 0x81 && lead <= 0xFE)
            want = (text.size() > 1 && b(1) >= 0x30 && b(1) <= 0x39) ? 4 : 2;
        break;
    case Scheme::DoubleByte:
        want = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
        break;
    }
    return std::min(want, text.size());
}

}  // namespace

// ---- ContentCoder: the copying coder ----

void ContentCoder::SetInput(const char* input, std::uint64_t length, CoderDirection direction) {
    // A null buffer is taken as empty whatever length is passed.
    m_input = input;
    m_inputLength = input ? length : 0;
    m_direction = direction;
}

std::uint64_t ContentCoder::GetOutputLength() const {
    return m_direction == CoderDirection::Encode ? GetEncodeLength() : GetDecodeLength();
}

std::uint64_t ContentCoder::GetOutput(char* buffer, std::uint64_t capacity) const {
    // Runs the same Encode or Decode that length counting uses, here into the caller's buffer; the
    // count returned is the sink's size afterwards.
    OutputSink out(buffer, capacity);
    if (m_direction == CoderDirection::Encode)
        Encode(out);
    else
        Decode(out);
    return out.Size();
}

// The plain coder's output is its input, in both directions.
std::uint64_t ContentCoder::GetEncodeLength() const { return m_inputLength; }
std::uint64_t ContentCoder::GetDecodeLength() const { return m_inputLength; }

void ContentCoder::Encode(OutputSink& out) const { out.PutPartial(m_input, Input().size()); }
void ContentCoder::Decode(OutputSink& out) const { out.PutPartial(m_input, Input().size()); }

// Exact for any coder, since it runs Encode itself into a default-constructed sink, at the cost of
// a full encode pass.
std::uint64_t ContentCoder::CountEncoded() const {
    OutputSink counter;
    Encode(counter);
    return counter.Size();
}

// ---- Quoted-printable ----

std::uint64_t QuotedPrintableCoder::GetEncodeLength() const { return CountEncoded(); }

void QuotedPrintableCoder::Encode(OutputSink& out) const {
    const std::string_view in = Input();
    // The current output line is built here, so a soft break can go after its
    // last space without moving bytes already in the caller's buffer.
    std::string line;
    std::size_t breakAfter = 0;  // 0: no space on this line to break after

    // Writes the first n bytes of the line code by code, so a full buffer
    // takes whole codes up to its end.
    auto flush = [&](std::size_t n, const char* end, std::size_t endLength) {
        // '=' only ever starts a three-byte code in the line, as a literal '=' is always coded, so
        // stepping by width never cuts a code.
        for (std::size_t i = 0; i < n;) {
            const std::size_t width = line[i] == '=' ? 3 : 1;
            out.Put(line.data() + i, width);
            i += width;
        }
        out.Put(end, endLength);
        line.erase(0, n);
    };

    // Ends early once the sink is full; the closing flush still runs.
    for (std::size_t i = 0; i < in.size() && !out.Full();) {
        // CR LF, lone CR and lone LF all become one CRLF; the break point resets, as the new line
        // holds no space yet.
        if (std::size_t le = LineEndLength(in, i)) {
            flush(line.size(), "\r\n", 2);
            breakAfter = 0;
            i += le;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(in[i]);
        const bool last = i + 1 == in.size();
        const bool beforeLineEnd = !last && IsLineEnd(in[i + 1]);
        std::string unit;
        bool isSpace = false;
        if (c == ' ' || c == '\t') {
            // Trailing white space would be stripped in transport.
            if (last || beforeLineEnd)
                AppendCode(unit, c);
            else
                unit.push_back(static_cast<char>(c));
            isSpace = true;
        } else if (c < 0x21 || c > 0x7E || c == '=') {
            AppendCode(unit, c);
        } else {
            unit.push_back(static_cast<char>(c));
        }

        // A line holds at most 75 characters, so with the "=" of a soft
        // break it stays within 76.
        if (line.size() + unit.size() >= kQpLineLimit) {
            // Breaking after the last space leaves that space before the "=", so it is not
            // trailing white space; breakAfter < size ensures text follows it. E.g. a 74-character
            // line and the unit "=3D" give 77 >= 76, so the line breaks.
            if (breakAfter > 0 && breakAfter < line.size()) flush(breakAfter, "=\r\n", 3);
            // What followed the space may still leave no room.
            if (line.size() + unit.size() >= kQpLineLimit) flush(line.size(), "=\r\n", 3);
            // What stays on the line followed the space, so it holds no break point.
            breakAfter = 0;
        }
        // A "." alone on a line ends an SMTP message: code it wherever it
        // would stand alone, after a line end of the input, a soft break, or
        // at the very start or end.
        if (c == '.' && line.empty() && (last || beforeLineEnd)) {
            // line.empty() also holds right after a soft break, so a '.' there is written as
            // "=2E".
            unit.clear();
            AppendCode(unit, c);
        }
        const bool lineHadText = !line.empty();
        line += unit;
        // A space at the start of a line is no break point, so no line holds only white space
        // before its "=".
        if (isSpace && lineHadText) breakAfter = line.size();
        ++i;
    }
    // The last line gets no CRLF of its own; only input line ends and soft breaks write one.
    flush(line.size(), "", 0);
}

void QuotedPrintableCoder::Decode(OutputSink& out) const {
    const std::string_view in = Input();
    for (std::size_t i = 0; i < in.size() && !out.Full();) {
        const char c = in[i];
        // Every byte but '=' passes through, CR and LF included.
        if (c != '=') {
            out.Put(c);
            ++i;
            continue;
        }
        // '=' followed by CR LF, or by a bare LF, is a soft break and yields nothing.
        if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') {
            i += 3;  // soft line break
        } else if (i + 1 < in.size() && in[i + 1] == '\n') {
            i += 2;
        } else if (i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
            out.Put(static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
            i += 3;
        } else if (i + 2 >= in.size()) {
            break;  // an "=" without two bytes after it ends the text
        } else {
            // E.g. "=G1" writes '=' and decoding goes on at 'G'.
            out.Put(c);  // not a code: kept as it stands
            ++i;
        }
    }
}

// ---- Base64 ----

std::uint64_t Base64Coder::GetEncodeLength() const {
    const std::uint64_t n = Input().size();
    // ceil(n/3) groups of four; with line breaks, 2 more per full 76-character line and 2 for the
    // last. E.g. n = 60 gives a = 80 and 84: 76 characters, CRLF, 4 characters, CRLF.
    const std::uint64_t a = (n / 3 + (n % 3 != 0)) * 4;
    return m_lineBreaks ? a + (a / kBase64LineLength) * 2 + 2 : a;
}

std::uint64_t Base64Coder::GetDecodeLength() const {
    const std::uint64_t n = Input().size();
    // Whole groups give 3 bytes each and 3 spare cover a partial one; Decode skips CR LF and stops
    // at padding, so it never writes more than this.
    return n / 4 * 3 + 3;
}

void Base64Coder::Encode(OutputSink& out) const {
    const std::string_view in = Input();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t lineLength = 0;
    for (std::size_t i = 0; i < in.size() && !out.Full(); i += 3) {
        char group[4];
        Base64Group(p + i, std::min<std::size_t>(3, in.size() - i), group);
        out.Put(group, 4);
        lineLength += 4;
        // A break after every 19 groups; the last, shorter line gets its CRLF after the loop.
        if (m_lineBreaks && lineLength == kBase64LineLength) {
            out.Put("\r\n", 2);
            lineLength = 0;
        }
    }
    if (m_lineBreaks && lineLength > 0) out.Put("\r\n", 2);
}

void Base64Coder::Decode(OutputSink& out) const {
    const std::string_view in = Input();
    unsigned values[4];
    std::size_t count = 0;
    for (std::size_t i = 0; i < in.size() && !out.Full(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // Line breaks are skipped anywhere, even inside a group.
        if (c == '\r' || c == '\n') continue;
        const unsigned v = Base64CharValue(c);
        // Padding or any other byte ends the decode; whatever follows is ignored.
        if (v > 63) break;
        values[count++] = v;
        if (count == 4) {
            const char bytes[3] = {static_cast<char>((values[0] << 2) | (values[1] >> 4)),
                                   static_cast<char>(((values[1] & 0x0F) << 4) | (values[2] >> 2)),
                                   static_cast<char>(((values[2] & 0x03) << 6) | values[3])};
            out.Put(bytes, 3);
            count = 0;
        }
    }
    // A trailing partial group: two characters give one byte, three give two, a single one gives
    // none.
    if (count >= 2) out.Put(static_cast<char>((values[0] << 2) | (values[1] >> 4)));
    if (count == 3) out.Put(static_cast<char>(((values[1] & 0x0F) << 4) | (values[2] >> 2)));
}

// ---- Encoded words ----

bool IsUsableCharset(std::string_view charset) {
    if (charset.empty() || charset.size() > kMaxCharsetLength) return false;
    for (char ch : charset) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // '?' separates the parts of an encoded word, so it cannot stand in the charset; '/', '*',
        // spaces and specials are refused as well.
        if (IsNonAscii(c) || !IsTokenChar(c) || c == '?' || c == '/' || c == '*') return false;
    }
    return true;
}

std::size_t CharLength(std::string_view charset, std::string_view text) {
    return CharLengthIn(SchemeOf(charset), text);
}

void EncodedWordCoder::SetEncoding(char letter, std::string charset) {
    // Any letter but B or b selects Q.
    m_letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter))) == 'B' ? 'B' : 'Q';
    m_charset = std::move(charset);
}

std::uint64_t EncodedWordCoder::GetEncodeLength() const { return CountEncoded(); }

void EncodedWordCoder::Encode(OutputSink& out) const {
    const std::string_view in = Input();
    // A charset that cannot stand in a word (too long for 75 characters, or
    // holding a "?") is treated as none.
    if (!IsUsableCharset(m_charset)) {
        out.PutPartial(in.data(), in.size());
        return;
    }
    // Empty input writes no word at all, not an empty one.
    if (in.empty()) return;
    const std::string_view charset = m_charset;
    const Scheme scheme = SchemeOf(charset);
    const std::size_t c = charset.size();
    // E.g. charset utf-8 with B gives "=?utf-8?B?"; each word is that, its text and "?=".
    const std::string opener = "=?" + std::string(charset) + "?" + m_letter + "?";

    bool first = true;
    // The text one word holds: 75 characters less "=?", the charset, "?X?"
    // and "?=", or the first word's own limit.
    auto textRoom = [&] {
        std::size_t length = kMaxWordLength;
        // The first word's own limit is used only when shorter and when it leaves at least 4 text
        // characters after the 7 fixed ones and the charset; otherwise the general limit applies.
        if (first && m_firstWordLength < length && m_firstWordLength >= c + 7 + 4) length = m_firstWordLength;
        // E.g. with the 75-character limit and utf-8 (5 letters), 63 characters of text remain.
        return length - 7 - c;
    };
    auto emit = [&](const std::string& text) {
        std::string word;
        // Words after the first are preceded by a space, which a decoder drops between adjacent
        // encoded words.
        if (!first) word.push_back(' ');
        word += opener;
        word += text;
        word += "?=";
        first = false;
        return out.Put(word.data(), word.size());
    };

    std::size_t pos = 0;
    if (m_letter == 'B') {
        while (pos < in.size()) {
            // k base64 characters carry k/4*3 bytes: 63 characters of room give 45 bytes, written
            // as 60.
            const std::size_t maxBytes = textRoom() / 4 * 3;
            std::size_t take = 0;
            while (pos + take < in.size()) {
                const std::size_t len = CharLengthIn(scheme, in.substr(pos + take));
                // The first character is always taken, even past maxBytes, so every word moves pos
                // on; later characters go only if they fit whole.
                if (take > 0 && take + len > maxBytes) break;
                take += len;
                if (take >= maxBytes) break;
            }
            // Stops at the first word the sink does not take.
            if (!emit(Base64NoBreaks(in.substr(pos, take)))) return;
            pos += take;
        }
        return;
    }
    std::string text;
    while (pos < in.size()) {
        const std::size_t len = CharLengthIn(scheme, in.substr(pos));
        std::string unit;
        for (std::size_t k = 0; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(in[pos + k]);
            // Space is not Q-safe, so it is written as =20.
            if (IsQSafe(b))
                unit.push_back(static_cast<char>(b));
            else
                AppendCode(unit, b);
        }
        // A character's codes are never split: the word closes before a unit that would overflow
        // it, and a unit longer than the room still gets a word of its own.
        if (!text.empty() && text.size() + unit.size() > textRoom()) {
            if (!emit(text)) return;
            text.clear();
        }
        text += unit;
        pos += len;
    }
    if (!text.empty()) emit(text);
}

void EncodedWordCoder::Decode(OutputSink& out) const {
    const std::string_view in = Input();
    if (m_letter == 'B') {
        // B text is plain base64 without breaks, so a Base64Coder decodes it, stopping at the
        // first '=' pad.
        Base64Coder b64;
        b64.SetInput(in.data(), in.size(), CoderDirection::Decode);
        b64.Decode(out);
        return;
    }
    for (std::size_t i = 0; i < in.size() && !out.Full();) {
        // '_' stands for a space in Q text.
        if (in[i] == '_') {
            out.Put(' ');
            ++i;
        } else if (in[i] == '=' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 &&
                   HexValue(in[i + 2]) >= 0) {
            out.Put(static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
            i += 3;
        } else {
            // Bytes that form no valid code, a lone '=' included, are copied as they stand.
            out.Put(in[i]);
            ++i;
        }
    }
}

}  // namespace mime
