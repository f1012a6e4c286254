#include "mime/field_coder.h"

#include "mime/char_class.h"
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
    auto writePiece = [&](std::string_view piece, std::uint64_t mustEncode) {
        if (canEncode && (mustEncode > 0 || LooksLikeEncodedWord(piece))) {
            EncodedWordCoder words;
            words.SetEncoding(ChooseWordEncoding(piece.size(), mustEncode), charset);
            words.SetInput(piece.data(), piece.size(), CoderDirection::Encode);
            words.Encode(out);
        } else {
            CopyWithoutLineBreaks(out, piece);
        }
    };

    std::uint8_t state = InitialQuoteState();
    std::size_t pos = 0;
    while (pos < in.size() && !out.Full()) {
        const std::uint8_t startState = state;
        std::uint64_t mustEncode = 0;
        std::size_t end = pos + FindEncodablePiece(in.substr(pos), state, mustEncode);
        const bool encoded =
            canEncode && (mustEncode > 0 || LooksLikeEncodedWord(in.substr(pos, end - pos)));
        if (encoded && startState == 0) {
            // A reader drops the white space between two adjacent encoded
            // words; to keep the spaces of "Jöhn Dœ" the words must hold them.
            while (end < in.size() && IsBlank(in[end])) {
                std::size_t next = end;
                while (next < in.size() && IsBlank(in[next])) ++next;
                if (next >= in.size()) break;
                std::uint8_t nextState = 0;
                std::uint64_t nextMust = 0;
                const std::size_t len = FindEncodablePiece(in.substr(next), nextState, nextMust);
                if (len == 0 || (nextMust == 0 && !LooksLikeEncodedWord(in.substr(next, len))))
                    break;
                end = next + len;
                state = nextState;
                mustEncode += nextMust;
            }
        }
        writePiece(in.substr(pos, end - pos), mustEncode);
        pos = end;
        if (pos >= in.size()) break;

        const unsigned char ender = static_cast<unsigned char>(in[pos++]);
        if (ender == '"' && state == '"' && canEncode && ReplacesQuotedStrings()) {
            std::uint8_t quotedState = state;
            std::uint64_t quotedMust = 0;
            const std::size_t len = FindEncodablePiece(in.substr(pos), quotedState, quotedMust);
            const std::string_view quoted = in.substr(pos, len);
            if (pos + len < in.size() && (quotedMust > 0 || LooksLikeEncodedWord(quoted))) {
                writePiece(quoted, quotedMust);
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

}  // namespace mime
