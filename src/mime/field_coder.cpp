#include "mime/field_coder.h"

#include <algorithm>

#include "mime/char_class.h"
#include "mime/header_folding.h"
#include "mime/registry.h"

namespace mime {
namespace {

bool IsBreakingControl(unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Text that a reader would take for an encoded word must itself be encoded,
// or the value would not read back as it was written.
bool LooksLikeEncodedWord(std::string_view piece) {
    return piece.find("=?") != std::string_view::npos;
}

// Unstructured text whose run without white space is longer than this could
// not be folded into lines of 998 characters, so it goes into encoded words,
// which fold between each other.
constexpr std::size_t kMaxUnfoldableRun = kMaxLineLength - kPreferredLineLength;

bool HasUnfoldableRun(std::string_view text) {
    std::size_t run = 0;
    for (char c : text) {
        run = IsBlank(c) ? 0 : run + 1;
        if (run > kMaxUnfoldableRun) return true;
    }
    return false;
}

void CopyWithoutLineBreaks(OutputSink& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsBreakingControl(static_cast<unsigned char>(text[i]))) continue;
        out.PutPartial(text.data() + start, i - start);
        out.PutPartial(" ", 1);
        start = i + 1;
    }
    out.PutPartial(text.data() + start, text.size() - start);
}

}  // namespace

std::size_t FindEncodablePiece(std::string_view text, std::uint8_t& quoteState,
                               std::uint64_t& mustEncode) {
    mustEncode = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsNonAscii(c) || IsBreakingControl(c)) {
            ++mustEncode;
            continue;
        }
        if (quoteState != 0) {
            if (c == quoteState) {
                quoteState = 0;
                return i;
            }
            continue;
        }
        if (!IsSpaceOrSpecialChar(c)) continue;
        if (c == '"') quoteState = '"';
        else if (c == '(') quoteState = ')';
        else if (c == '<') quoteState = '>';
        return i;
    }
    return text.size();
}

char ChooseWordEncoding(std::uint64_t n, std::uint64_t k) {
    return ((n + 2) / 3 * 4 < n + 2 * k && 5 * k > n) ? 'B' : 'Q';
}

namespace {

std::uint64_t CountMustEncode(std::string_view text) {
    std::uint64_t k = 0;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsNonAscii(c) || IsBreakingControl(c)) ++k;
    }
    return k;
}

}  // namespace

bool NeedsEncodedWords(std::string_view text) {
    return CountMustEncode(text) > 0 || LooksLikeEncodedWord(text);
}

void WriteEncodedWords(OutputSink& out, std::string_view text, const std::string& charset,
                       std::size_t firstWordLength) {
    EncodedWordCoder coder;
    coder.SetEncoding(ChooseWordEncoding(text.size(), CountMustEncode(text)), charset);
    coder.SetFirstWordLength(firstWordLength);
    coder.SetInput(text.data(), text.size(), CoderDirection::Encode);
    coder.Encode(out);
}

std::string EncodedWords(std::string_view text, const std::string& charset) {
    OutputSink counter;
    WriteEncodedWords(counter, text, charset);
    std::string out(static_cast<std::size_t>(counter.Size()), '\0');
    OutputSink sink(out.data(), out.size());
    WriteEncodedWords(sink, text, charset);
    out.resize(static_cast<std::size_t>(sink.Size()));
    return out;
}

bool FieldCoder::IsDelimiter(unsigned char) const { return false; }
std::uint8_t FieldCoder::InitialQuoteState() const { return 0; }

std::string FieldCoder::EffectiveCharset() const {
    return m_charset.empty() ? DefaultCharset() : m_charset;
}

std::uint64_t FieldCoder::GetEncodeLength() const { return CountEncoded(); }

void FieldCoder::Encode(OutputSink& out) const {
    const std::string_view in = Input();
    const std::string charset = EffectiveCharset();
    const bool canEncode = IsUsableCharset(charset);
    if (!canEncode && !AutoFoldHeaders()) {
        CopyWithoutLineBreaks(out, in);
        return;
    }
    // Whether a piece, read in the given quote state, is written as encoded
    // words. An address inside angle brackets never is (RFC 2047 5(3)), nor
    // does a word go inside quotes (see ReplacesQuotedStrings).
    auto needsWords = [&](std::string_view piece, std::uint8_t pieceState) {
        if (!canEncode || pieceState == '>') return false;
        return NeedsEncodedWords(piece) || (!IsStructured() && HasUnfoldableRun(piece));
    };
    auto writePiece = [&](std::string_view piece, bool words) {
        if (!words) {
            CopyWithoutLineBreaks(out, piece);
            return;
        }
        // Nothing written yet: the word starts the value, behind "Name: ".
        const bool first = out.Size() == 0 && m_startColumn > 0 && m_startColumn < kPreferredLineLength;
        WriteEncodedWords(out, piece, charset, first ? kPreferredLineLength - m_startColumn : kMaxWordLength);
    };

    std::uint8_t state = InitialQuoteState();
    std::size_t pos = 0;
    while (pos < in.size() && !out.Full()) {
        const std::uint8_t startState = state;
        std::uint64_t mustEncode = 0;
        std::size_t end = pos + FindEncodablePiece(in.substr(pos), state, mustEncode);
        const bool words = needsWords(in.substr(pos, end - pos), startState);
        if (words && startState == 0) {
            // A reader drops the white space between two adjacent encoded
            // words; to keep the spaces of "Jöhn Dœ" the words must hold them.
            while (end < in.size() && IsBlank(in[end])) {
                std::size_t next = end;
                while (next < in.size() && IsBlank(in[next])) ++next;
                if (next >= in.size()) break;
                std::uint8_t nextState = 0;
                std::uint64_t nextMust = 0;
                const std::size_t len = FindEncodablePiece(in.substr(next), nextState, nextMust);
                if (len == 0 || !needsWords(in.substr(next, len), 0)) break;
                end = next + len;
                state = nextState;
            }
        }
        writePiece(in.substr(pos, end - pos), words);
        pos = end;
        if (pos >= in.size()) break;

        const unsigned char ender = static_cast<unsigned char>(in[pos++]);
        if (ender == '"' && state == '"' && canEncode && ReplacesQuotedStrings()) {
            std::uint8_t quotedState = state;
            std::uint64_t quotedMust = 0;
            const std::size_t len = FindEncodablePiece(in.substr(pos), quotedState, quotedMust);
            const std::string_view quoted = in.substr(pos, len);
            if (pos + len < in.size() && needsWords(quoted, '"')) {
                writePiece(quoted, true);
                pos += len + 1;  // and the closing quote
                state = 0;
                continue;
            }
        }
        const char enderChar = static_cast<char>(ender);
        out.PutPartial(&enderChar, 1);
        if (IsDelimiter(ender)) {
            std::size_t next = pos;
            while (next < in.size() && IsBlank(in[next])) ++next;
            // No fold after the last delimiter: a line of only white space
            // would end the header for some readers.
            if (next < in.size() && out.Put("\r\n\t", 3)) pos = next;
        }
    }
}

std::uint64_t FieldCoder::GetDecodeLength() const { return Input().size(); }

void FieldCoder::Decode(OutputSink& out) const {
    const std::string_view in = Input();
    m_decodedCharset.clear();
    std::size_t pos = 0;
    bool lastWasWord = false;
    while (pos < in.size() && !out.Full()) {
        const std::size_t start = in.find("=?", pos);
        if (start == std::string_view::npos) {
            out.PutPartial(in.data() + pos, in.size() - pos);
            break;
        }
        // =?charset?X?text?=
        const std::size_t q1 = in.find('?', start + 2);
        const std::size_t q2 = q1 == std::string_view::npos ? q1 : in.find('?', q1 + 1);
        const std::size_t close = q2 == std::string_view::npos ? q2 : in.find("?=", q2 + 1);
        if (close == std::string_view::npos || q2 != q1 + 2) {
            out.PutPartial(in.data() + pos, start + 2 - pos);
            pos = start + 2;
            lastWasWord = false;
            continue;
        }
        const std::string_view between = in.substr(pos, start - pos);
        const bool onlyBlanks = between.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (!(lastWasWord && onlyBlanks)) out.PutPartial(between.data(), between.size());

        const std::string_view charset = in.substr(start + 2, q1 - start - 2);
        if (m_decodedCharset.empty()) m_decodedCharset = std::string(charset);
        EncodedWordCoder word;
        word.SetEncoding(in[q1 + 1], std::string(charset));
        const std::string_view text = in.substr(q2 + 1, close - q2 - 1);
        word.SetInput(text.data(), text.size(), CoderDirection::Decode);
        word.Decode(out);
        pos = close + 2;
        lastWasWord = true;
    }
}

// ---- Parameters in the form of RFC 2231 ----

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// RFC 2231 7: attribute-char, the bytes a value section holds as they are.
bool IsAttributeChar(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::string_view("*'%()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string PercentEncode(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (IsAttributeChar(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHexDigits[c >> 4]);
            out.push_back(kHexDigits[c & 0x0F]);
        }
    }
    return out;
}

// The end of the parameter that starts at `pos`: its ";" outside quotes.
std::size_t ParameterEnd(std::string_view in, std::size_t pos) {
    bool quoted = false;
    for (; pos < in.size(); ++pos) {
        const char c = in[pos];
        if (quoted && c == '\\') ++pos;
        else if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) break;
    }
    return std::min(pos, in.size());
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The value of "attr=value" as it reads: quotes and escapes taken off.
std::string UnquotedValue(std::string_view value) {
    if (value.empty() || value.front() != '"') return std::string(value);
    std::string out;
    for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out.push_back(value[i]);
    }
    return out;
}

// An attribute that can carry the "*" of the extended form.
bool IsPlainAttribute(std::string_view attribute) {
    if (attribute.empty() || attribute.back() == '*') return false;
    for (char ch : attribute)
        if (!IsAttributeChar(static_cast<unsigned char>(ch))) return false;
    return true;
}

bool NeedsExtendedValue(std::string_view value) {
    for (char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsNonAscii(c) || IsBreakingControl(c)) return true;
    }
    return LooksLikeEncodedWord(value);
}

// attr*=charset''value, or attr*0*=charset''...; attr*1*=... where one line
// would not hold it. Sections end on whole characters, so each decodes alone.
void WriteExtendedParameter(OutputSink& out, std::string_view attribute, std::string_view value,
                            const std::string& charset) {
    // A line: the fold's tab, "attr*NN*=", the section and its ";".
    const std::string whole = std::string(attribute) + "*=" + charset + "''" + PercentEncode(value);
    if (1 + whole.size() + 1 <= kPreferredLineLength) {
        out.Put(whole.data(), whole.size());
        return;
    }
    const std::size_t overhead = 1 + attribute.size() + 6 + 1;
    const std::size_t room = kPreferredLineLength > overhead + 12 ? kPreferredLineLength - overhead : 12;
    std::size_t pos = 0;
    for (unsigned section = 0; pos < value.size() && !out.Full(); ++section) {
        std::string text = section == 0 ? charset + "''" : std::string();
        const std::size_t start = text.size();
        while (pos < value.size()) {
            const std::size_t len = CharLength(charset, value.substr(pos));
            const std::string coded = PercentEncode(value.substr(pos, len));
            if (text.size() > start && text.size() + coded.size() > room) break;
            text += coded;
            pos += len;
        }
        std::string line = section == 0 ? std::string() : ";\r\n\t";
        line += std::string(attribute) + "*" + std::to_string(section) + "*=" + text;
        out.Put(line.data(), line.size());
    }
}

}  // namespace

void ParameterFieldCoder::Encode(OutputSink& out) const {
    const std::string charset = EffectiveCharset();
    if (!IsUsableCharset(charset)) {
        FieldCoder::Encode(out);
        return;
    }
    const std::string_view in = Input();
    std::size_t pos = ParameterEnd(in, 0);
    // The media type or disposition before the parameters.
    CopyWithoutLineBreaks(out, Trim(in.substr(0, pos)));
    while (pos < in.size() && !out.Full()) {
        out.Put(';');
        ++pos;
        while (pos < in.size() && IsBlank(in[pos])) ++pos;
        // No fold after a last ";": a line of only white space may end the
        // header for some readers.
        if (pos >= in.size()) break;
        out.Put("\r\n\t", 3);
        const std::size_t end = ParameterEnd(in, pos);
        const std::string_view parameter = Trim(in.substr(pos, end - pos));
        pos = end;
        const std::size_t eq = parameter.find('=');
        const std::string_view attribute = eq == std::string_view::npos ? "" : Trim(parameter.substr(0, eq));
        const std::string value =
            eq == std::string_view::npos ? std::string() : UnquotedValue(Trim(parameter.substr(eq + 1)));
        if (!IsPlainAttribute(attribute) || !NeedsExtendedValue(value)) {
            CopyWithoutLineBreaks(out, parameter);
            continue;
        }
        WriteExtendedParameter(out, attribute, value, charset);
    }
}

}  // namespace mime
