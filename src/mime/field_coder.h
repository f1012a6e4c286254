#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "mime/content_coder.h"

namespace mime {

// Codes one header field value. Without a charset the value is copied, except
// that CR, LF and NUL become spaces: a value can never start a line of its
// own (header injection). With a charset, the pieces that hold non-ASCII bytes
// or those control bytes are written as RFC 2047 encoded words.
class FieldCoder : public ContentCoder {
public:
    void SetCharset(std::string charset) { m_charset = std::move(charset); }
    const std::string& GetCharset() const { return m_charset; }
    // The column the value starts at, behind "Name: ": an encoded word at
    // the start is kept short enough to end within 78 characters there, as
    // no fold can come before it.
    void SetStartColumn(std::size_t column) { m_startColumn = column; }

    std::uint64_t GetEncodeLength() const override;
    void Encode(OutputSink& out) const override;
    // Decodes the encoded words of a value; the first charset met becomes the
    // coder's charset.
    void Decode(OutputSink& out) const override;
    std::uint64_t GetDecodeLength() const override;

    virtual bool IsDelimiter(unsigned char c) const;
    virtual std::uint8_t InitialQuoteState() const;
    // False for unstructured text, where quotes and angle brackets mean
    // nothing and a fold may go at any white space.
    virtual bool IsStructured() const { return true; }
    // True where a quoted string that needs encoding is replaced by encoded
    // words as a whole: RFC 2047 allows no encoded word inside quotes, but a
    // phrase of them in its place.
    virtual bool ReplacesQuotedStrings() const { return false; }

    // Decode of a const coder records the charset here.
    const std::string& DecodedCharset() const { return m_decodedCharset; }

protected:
    // The coder's charset, or the library's default when it has none.
    std::string EffectiveCharset() const;

private:

    std::string m_charset;
    std::size_t m_startColumn = 0;
    mutable std::string m_decodedCharset;
};

// Unstructured text (Subject): the whole value is one piece.
class TextFieldCoder : public FieldCoder {
public:
    std::uint8_t InitialQuoteState() const override { return 255; }
    bool IsStructured() const override { return false; }
};

class AddressFieldCoder : public FieldCoder {
public:
    bool IsDelimiter(unsigned char c) const override { return c == ',' || c == ':'; }
    bool ReplacesQuotedStrings() const override { return true; }
};

// Content-Type and Content-Disposition. With a charset, a parameter whose
// value needs encoding is written in the form of RFC 2231 (name*=UTF-8''%E9),
// split into numbered sections when it would not fit a line: RFC 2047 allows
// no encoded word inside a quoted parameter value.
class ParameterFieldCoder : public FieldCoder {
public:
    bool IsDelimiter(unsigned char c) const override { return c == ';'; }
    void Encode(OutputSink& out) const override;
};

// The next piece of a field value to code as a whole. `quoteState` is 0
// outside quotes, else the byte that ends the current quoted string, comment
// or address; it is updated for the text after the piece's end byte.
// `mustEncode` counts the bytes that cannot be written as they are: non-ASCII
// bytes, CR, LF and NUL.
std::size_t FindEncodablePiece(std::string_view text, std::uint8_t& quoteState,
                               std::uint64_t& mustEncode);

// 'B' or 'Q' for a piece of n bytes of which k must be encoded.
char ChooseWordEncoding(std::uint64_t n, std::uint64_t k);

// True when text cannot stand in a header as it is: it holds non-ASCII
// bytes, CR, LF or NUL, or reads like an encoded word (which a reader would
// decode).
bool NeedsEncodedWords(std::string_view text);

// The text as RFC 2047 encoded words in that charset, B or Q as
// ChooseWordEncoding finds shorter; the first word is kept within
// firstWordLength characters. Every encoded word of a header is written here.
void WriteEncodedWords(OutputSink& out, std::string_view text, const std::string& charset,
                       std::size_t firstWordLength = kMaxWordLength);
std::string EncodedWords(std::string_view text, const std::string& charset);

}  // namespace mime
