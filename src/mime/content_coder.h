#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mime/output_sink.h"

namespace mime {

enum class CoderDirection { Encode, Decode };

// Encoded-word sizes: the longest charset name taken, and the longest word
// (RFC 2047 2).
constexpr std::size_t kMaxCharsetLength = 48;
constexpr std::size_t kMaxWordLength = 75;

// A content coder turns bytes into a transfer encoding or back. The base class
// copies. A coder is made per use: given its input (which the caller keeps
// alive), asked for its output size, then for its output.
class ContentCoder {
public:
    virtual ~ContentCoder() = default;

    void SetInput(const char* input, std::uint64_t length, CoderDirection direction);
    // An upper bound of what GetOutput writes.
    std::uint64_t GetOutputLength() const;
    // Writes at most `capacity` bytes and no NUL; returns the count written.
    std::uint64_t GetOutput(char* buffer, std::uint64_t capacity) const;

    virtual std::uint64_t GetEncodeLength() const;
    virtual std::uint64_t GetDecodeLength() const;
    virtual void Encode(OutputSink& out) const;
    virtual void Decode(OutputSink& out) const;

protected:
    std::string_view Input() const { return {m_input, static_cast<std::size_t>(m_inputLength)}; }
    // The exact size of the encoded output, by a counting pass.
    std::uint64_t CountEncoded() const;

private:
    const char* m_input = nullptr;
    std::uint64_t m_inputLength = 0;
    CoderDirection m_direction = CoderDirection::Encode;
};

// Quoted-printable (RFC 2045 6.7). Every line end of the input (CR LF, lone CR,
// lone LF) is written as CR LF: a lone CR or LF left as it is would be read
// back as a different line structure by every mail reader.
class QuotedPrintableCoder : public ContentCoder {
public:
    std::uint64_t GetEncodeLength() const override;
    void Encode(OutputSink& out) const override;
    void Decode(OutputSink& out) const override;
};

class Base64Coder : public ContentCoder {
public:
    // On: CR LF after every 76 characters and after the last line.
    void SetLineBreaks(bool on) { m_lineBreaks = on; }

    std::uint64_t GetEncodeLength() const override;
    std::uint64_t GetDecodeLength() const override;
    void Encode(OutputSink& out) const override;
    void Decode(OutputSink& out) const override;

private:
    bool m_lineBreaks = true;
};

// RFC 2047 encoded words. Encoding takes whole characters of the charset per
// word, so no word ends inside a multi-byte character. Decoding takes the text
// of one word (between the second "?" and the closing "?=").
class EncodedWordCoder : public ContentCoder {
public:
    void SetEncoding(char letter, std::string charset);
    // The first word is kept within this many characters (when that leaves
    // room for one character), so it fits the rest of a line already begun;
    // the others take up to 75.
    void SetFirstWordLength(std::size_t length) { m_firstWordLength = length; }

    std::uint64_t GetEncodeLength() const override;
    void Encode(OutputSink& out) const override;
    void Decode(OutputSink& out) const override;

private:
    char m_letter = 'Q';
    std::string m_charset;
    std::size_t m_firstWordLength = kMaxWordLength;
};

// True when `charset` can stand in an encoded word: a short token without the
// characters that delimit the word.
bool IsUsableCharset(std::string_view charset);

// The byte count of the character at the start of `text` in that charset
// (1 for single-byte charsets and for malformed sequences).
std::size_t CharLength(std::string_view charset, std::string_view text);

}  // namespace mime
