/*
 * Tests the MIME coders: character classes, the coder registry, base64 and quoted-printable
 * transfer coding, encoded words and the per-field header coders. Every coder runs through the
 * Code helper, which calls SetInput, sizes a buffer from GetOutputLength and then calls GetOutput,
 * so each test also relies on that estimate never being below the real output. The registry and
 * settings tests change library-wide state and put it back before they end.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mime/char_class.h"
#include "mime/content_coder.h"
#include "mime/field_coder.h"
#include "mime/registry.h"

using namespace mime;

namespace {

// The buffer starts at the estimated length and is then cut to the count GetOutput reports.
// GetOutput gets that size as its capacity, so a low estimate truncates the result instead of
// overflowing the buffer.
std::string Code(ContentCoder& coder, std::string_view input,
                CoderDirection dir = CoderDirection::Encode) {
    coder.SetInput(input.data(), input.size(), dir);
    std::string out(static_cast<std::size_t>(coder.GetOutputLength()), '\0');
    out.resize(static_cast<std::size_t>(coder.GetOutput(out.data(), out.size())));
    return out;
}

// The registry picks the coder by field name, so the field's kind decides how the value is coded.
std::string EncodeField(std::string_view fieldName, std::string_view value, std::string charset) {
    auto coder = CreateFieldCoder(fieldName);
    coder->SetCharset(std::move(charset));
    return Code(*coder, value);
}

std::string Decode(ContentCoder& coder, std::string_view input) {
    return Code(coder, input, CoderDirection::Decode);
}

}  // namespace

// Each row gives all five class results for one byte, chosen at the edges between classes. 'F' and
// 'G' mark the end of the hex letters, and '?' is a token but not a special. 0x7F and 0xE9 count
// as tokens, and 0x00 falls in no class.
TEST(MimeCharClass, ClassesOfTheBoundaryCharacters) {
    struct Case {
        unsigned char c;
        bool space, special, alnum, hex, token;
    } cases[] = {
        {' ', true, false, false, false, false},  {'\t', true, false, false, false, false},
        {'\r', true, false, false, false, false}, {'"', false, true, false, false, false},
        {'.', false, true, false, false, false},  {'?', false, false, false, false, true},
        {'A', false, false, true, true, true},    {'F', false, false, true, true, true},
        {'G', false, false, true, false, true},   {'a', false, false, true, false, true},
        {'9', false, false, true, true, true},    {0x7F, false, false, false, false, true},
        {0xE9, false, false, false, false, true}, {0x00, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.c));
        EXPECT_EQ(IsSpaceChar(c.c), c.space);
        EXPECT_EQ(IsSpecialChar(c.c), c.special);
        EXPECT_EQ(IsAlnumChar(c.c), c.alnum);
        EXPECT_EQ(IsHexChar(c.c), c.hex);
        EXPECT_EQ(IsTokenChar(c.c), c.token);
    }
    EXPECT_EQ(Base64CharValue('A'), 0u);
    EXPECT_EQ(Base64CharValue('/'), 63u);
    EXPECT_EQ(Base64CharValue('='), 64u);
}

// Null, empty, identity and unknown names all give a coder that passes the input through, and
// names match regardless of case. Base64 ends its output in CR LF, while quoted-printable codes
// only the equals sign.
TEST(MimeRegistry, TransferCoderByName) {
    struct Case {
        const char* name;
        std::string expected;  // output for "a=b"
    } cases[] = {
        {nullptr, "a=b"}, {"", "a=b"}, {"7bit", "a=b"}, {"8bit", "a=b"}, {"x-unknown", "a=b"},
        {"BASE64", "YT1i\r\n"}, {"Quoted-Printable", "a=3Db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        auto coder = CreateTransferCoder(c.name);
        EXPECT_EQ(Code(*coder, "a=b"), c.expected);
    }
}

// A null factory removes the entry, and lookups then fall back to pass-through. The removal
// persists, so the test ends with RegisterDefaultCoders and checks that base64 and the field coder
// kinds come back. Date must get exactly the FieldCoder base type.
TEST(MimeRegistry, NullFactoryRemovesAndDefaultsComeBack) {
    RegisterTransferCoder("Base64", nullptr);
    EXPECT_EQ(Code(*CreateTransferCoder("base64"), "abc"), "abc");
    RegisterFieldCoder("SUBJECT", nullptr);
    EXPECT_EQ(Code(*CreateFieldCoder("Subject"), "x"), "x");
    RegisterDefaultCoders();
    EXPECT_EQ(Code(*CreateTransferCoder("base64"), "abc"), "YWJj\r\n");
    EXPECT_NE(dynamic_cast<TextFieldCoder*>(CreateFieldCoder("subject").get()), nullptr);
    EXPECT_NE(dynamic_cast<AddressFieldCoder*>(CreateFieldCoder("BCC").get()), nullptr);
    EXPECT_NE(dynamic_cast<ParameterFieldCoder*>(CreateFieldCoder("content-disposition").get()),
              nullptr);
    EXPECT_EQ(typeid(*CreateFieldCoder("Date")), typeid(FieldCoder));
}

// Each case is encoded, then decoded back to the input by a fresh coder with default settings.
// With breaks on, every line ends in CR LF, the last one too, and empty input gives no output. 57
// zero bytes make exactly one 76-character line, and a 58th byte starts a second line holding one
// padded group.
TEST(MimeBase64, LineBreaksAndPadding) {
    const std::string line76 = std::string(76, 'Q');  // 57 bytes of 'A' 'A' 'A'... below
    struct Case {
        std::string input;
        bool breaks;
        std::string expected;
    } cases[] = {
        {"", true, ""},
        {"a", true, "YQ==\r\n"},
        {"ab", true, "YWI=\r\n"},
        {"abc", false, "YWJj"},
        {std::string(57, '\0'), true, std::string(76, 'A') + "\r\n"},
        {std::string(58, '\0'), true, std::string(76, 'A') + "\r\nAA==\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.size());
        Base64Coder coder;
        coder.SetLineBreaks(c.breaks);
        EXPECT_EQ(Code(coder, c.input), c.expected);
        Base64Coder decoder;
        EXPECT_EQ(Decode(decoder, c.expected), c.input);
    }
}

// Decoding skips CR LF and stops at the first character outside the alphabet. Text after the
// padding is dropped, and before the star only one byte is complete. The coder is reused, so each
// SetInput must start from a clean state.
TEST(MimeBase64, DecodingStopsOutsideTheAlphabet) {
    Base64Coder coder;
    EXPECT_EQ(Decode(coder, "YWJj\r\nYQ==ignored"), "abca");
    EXPECT_EQ(Decode(coder, "YW*Jj"), "a");
}

// A soft break, which is an equals sign and CR LF, keeps lines within 76 characters: 100 letters
// split into 75 plus the equals sign, then 25. White space before a line end is coded, and so is a
// line holding only a dot.
TEST(MimeQuotedPrintable, Encoding) {
    const std::string letters100(100, 'x');
    // Fifteen five-character words, trailing spaces included, fill 75 characters. The soft break
    // therefore follows the space that ends the fifteenth word.
    const std::string words = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm "
                              "nnnn oooo pppp qqqq rrrr";
    struct Case {
        const char* what;
        std::string input;
        std::string expected;
    } cases[] = {
        {"trailing space", "a ", "a=20"},
        {"space before CR LF", "a \r\nb", "a=20\r\nb"},
        {"tab before LF", "a\t\nb", "a=09\r\nb"},
        {"inner space", "a b", "a b"},
        {"lone dot line", "a\r\n.\r\nb", "a\r\n=2E\r\nb"},
        {"dot with text", "a\r\n.b\r\n", "a\r\n.b\r\n"},
        {"equals", "=", "=3D"},
        {"high byte", "\xE9", "=E9"},
        {"control", "\x01", "=01"},
        {"lone LF becomes CR LF", "a\nb", "a\r\nb"},
        {"lone CR becomes CR LF", "a\rb", "a\r\nb"},
        {"CR LF stays", "a\r\nb", "a\r\nb"},
        {"long word", letters100, std::string(75, 'x') + "=\r\n" + std::string(25, 'x')},
        // After the break at the space, the rest and a code still need a break.
        {"break after space, then again", "a " + std::string(73, 'b') + "\xE9" + "c",
         "a =\r\n" + std::string(73, 'b') + "=\r\n=E9c"},
        {"dot alone after a soft break", std::string(75, 'x') + ".\r\n",
         std::string(75, 'x') + "=\r\n=2E\r\n"},
        {"dot alone first", ".\r\nx", "=2E\r\nx"},
        {"dot alone last", "a\r\n.", "a\r\n=2E"},
        {"break after last space", words,
         "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo =\r\n"
         "pppp qqqq rrrr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QuotedPrintableCoder coder;
        EXPECT_EQ(Code(coder, c.input), c.expected);
    }
}

// The fixed seed repeats the same 300 rounds on every run. Odd rounds build long lines where codes
// land near the breaks. Even rounds build short lines dense with spaces and dots.
TEST(MimeQuotedPrintable, RandomInputKeepsLinesShortAndDecodesBack) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // Half the rounds with long lines, rare spaces and many codes.
        const bool longLines = round % 2 == 1;
        std::string in(rng() % 400, '\0');
        for (char& c : in) {
            if (longLines) {
                const unsigned r = rng() % 200;
                // Of 200 draws, 2 give a space, 1 a dot, 77 any byte (CR and LF included) and 120
                // a lowercase letter.
                c = r < 2 ? ' ' : r < 3 ? '.' : r < 80 ? static_cast<char>(rng() % 256) : 'a' + rng() % 26;
                if (rng() % 300 == 0) c = '\n';
                continue;
            }
            const unsigned r = rng() % 10;
            c = r < 3 ? ' ' : r < 4 ? '.' : r < 5 ? static_cast<char>(rng() % 256) : 'a' + rng() % 26;
            if (rng() % 40 == 0) c = '\n';
        }
        // Line ends are written as CR LF; the rest comes back unchanged.
        std::string crlf;
        // The expected decoding turns a CR LF pair, a lone CR and a lone LF each into one CR LF.
        // Skipping the CR of a pair keeps the pair from yielding two.
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
            crlf += (in[i] == '\r' || in[i] == '\n') ? std::string("\r\n") : std::string(1, in[i]);
        }
        QuotedPrintableCoder coder;
        coder.SetInput(in.data(), in.size(), CoderDirection::Encode);
        const std::string out = Code(coder, in);
        EXPECT_LE(out.size(), coder.GetOutputLength());
        std::size_t start = 0;
        // With <= the empty line after a final CR LF is checked as well. Once a line ends at
        // out.size(), start moves two past the end and the loop stops.
        while (start <= out.size()) {
            std::size_t end = out.find("\r\n", start);
            if (end == std::string::npos) end = out.size();
            // Each line holds at most 76 characters, the soft break's equals sign included. It is
            // never a lone dot and never ends in a space.
            ASSERT_LE(end - start, 76u) << out;
            ASSERT_NE(out.substr(start, end - start), ".") << out;
            if (end > start) {
                ASSERT_NE(out[end - 1], ' ') << out;
            }
            start = end + 2;
        }
        QuotedPrintableCoder decoder;
        EXPECT_EQ(Decode(decoder, out), crlf);
    }
}

// Six bytes hold 'ab=E9' and one more byte, which is too few for the next three-character code, so
// GetOutput stops at 5.
TEST(MimeQuotedPrintable, CapacityNeverSplitsACode) {
    QuotedPrintableCoder coder;
    const std::string in = "ab\xE9\xE9";
    coder.SetInput(in.data(), in.size(), CoderDirection::Encode);
    char buf[6];
    EXPECT_EQ(coder.GetOutput(buf, 6), 5u);
    EXPECT_EQ(std::string(buf, 5), "ab=E9");
}

// With 10 as the first argument, the result turns from Q to B between 3 and 4 in the second. 3 and
// 3 give B, and two zeros give Q.
TEST(MimeEncodedWords, ChooseWordEncoding) {
    struct Case {
        std::uint64_t n, k;
        char expected;
    } cases[] = {{10, 1, 'Q'}, {10, 3, 'Q'}, {10, 4, 'B'}, {3, 3, 'B'}, {0, 0, 'Q'}};
    for (const auto& c : cases) EXPECT_EQ(ChooseWordEncoding(c.n, c.k), c.expected) << c.n << " " << c.k;
}

// The one test of which text a header cannot hold as it is, shared by the
// field coders and the address list's display names.
TEST(MimeEncodedWords, WhichTextNeedsThem) {
    // Non-ASCII bytes, the pair that opens an encoded word, CR LF and NUL all need encoding. ASCII
    // punctuation does not, even '=' and '?' when apart, and neither does the empty string.
    const std::pair<std::string, bool> cases[] = {
        {"Plain Name", false},          {"a=b?c (x) \"q\"", false},
        {"caf\xC3\xA9", true},        {"reads =?like?= a word", true},
        {"=?", true},                   {"line\r\nbreak", true},
        {std::string("nul\0", 4), true}, {"", false},
    };
    for (const auto& [text, needs] : cases) EXPECT_EQ(NeedsEncodedWords(text), needs) << text;
    // B where it is shorter, and the words read back as the text.
    EXPECT_EQ(EncodedWords("J\xC3\xBCrgen", "UTF-8"), "=?UTF-8?Q?J=C3=BCrgen?=");
    EXPECT_EQ(EncodedWords("\xE9\xAB\x98\xE5\xA9\x8D", "UTF-8"), "=?UTF-8?B?6auY5amN?=");
}

// The output is split at spaces into words, and each word must keep to 75 characters and carry the
// prefix and suffix. Its inner part, decoded on its own, must start on a lead byte and end on the
// last byte of a whole character.
TEST(MimeEncodedWords, WordsNeverSplitACharacter) {
    // 30 two-byte and 30 three-byte characters in UTF-8.
    std::string text;
    for (int i = 0; i < 30; ++i) text += "\xC3\xA9";
    for (int i = 0; i < 30; ++i) text += "\xE2\x82\xAC";
    for (char letter : {'B', 'Q'}) {
        SCOPED_TRACE(letter);
        EncodedWordCoder coder;
        coder.SetEncoding(letter, "UTF-8");
        const std::string out = Code(coder, text);
        std::string decoded;
        std::size_t pos = 0;
        while (pos < out.size()) {
            std::size_t end = out.find(' ', pos);
            if (end == std::string::npos) end = out.size();
            const std::string word = out.substr(pos, end - pos);
            ASSERT_LE(word.size(), 75u);
            const std::string prefix = std::string("=?UTF-8?") + letter + "?";
            ASSERT_EQ(word.substr(0, prefix.size()), prefix);
            ASSERT_EQ(word.substr(word.size() - 2), "?=");
            EncodedWordCoder decoder;
            decoder.SetEncoding(letter, "UTF-8");
            const std::string inner = word.substr(prefix.size(), word.size() - prefix.size() - 2);
            const std::string piece = Decode(decoder, inner);
            // Every word holds whole characters: it starts with a lead byte.
            ASSERT_FALSE(piece.empty());
            ASSERT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80);
            // For the two-byte character the next-to-last byte is its lead byte 0xC3, and the
            // three-byte one ends in 0xAC. Either match proves the piece ends on a whole
            // character.
            const unsigned char lastLead = static_cast<unsigned char>(piece[piece.size() - 2]);
            ASSERT_TRUE(lastLead == 0xC3 || static_cast<unsigned char>(piece.back()) == 0xAC);
            decoded += piece;
            pos = end + 1;
        }
        EXPECT_EQ(decoded, text);
    }
}

// Q words for phrases code the comma, space, angle brackets, question mark, underscore and equals
// sign, and keep letters and '!' as they are. The lower-case 'q' is written upper-case, while the
// charset keeps its case.
TEST(MimeEncodedWords, QKeepsOnlyPhraseSafeCharactersAsTheyAre) {
    EncodedWordCoder coder;
    coder.SetEncoding('q', "utf-8");
    EXPECT_EQ(Code(coder, "Doe, J\xC3\xB6hn <x>?_=a!"),
              "=?utf-8?Q?Doe=2C=20J=C3=B6hn=20=3Cx=3E=3F=5F=3Da!?=");
    // An empty charset, one of 49 characters, or one holding '?' leaves the text uncoded.
    for (std::string charset : {std::string(), std::string(49, 'x'), std::string("a?b")}) {
        EncodedWordCoder unusable;
        unusable.SetEncoding('B', charset);
        EXPECT_EQ(Code(unusable, "abc"), "abc") << charset;
    }
}

// Address fields fold after each comma with CR LF and a tab, and they code only display names.
// Parameter fields write non-ASCII values as RFC 2231 percent codes. An empty charset, or one
// holding '?', leaves the value as given.
TEST(MimeFieldCoder, EncodingByFieldKind) {
    struct Case {
        const char* field;
        std::string value;
        std::string charset;
        std::string expected;
    } cases[] = {
        {"To", "J\xC3\xB6hn <j@x.org>, b@y.org", "UTF-8",
         "=?UTF-8?B?SsO2aG4=?= <j@x.org>,\r\n\tb@y.org"},
        {"To", "J\xC3\xB6hn <j@x.org>, b@y.org", "", "J\xC3\xB6hn <j@x.org>, b@y.org"},
        // The space between two encoded words is inside a word, so readers keep it.
        {"From", "J\xC3\xB6hn D\xC5\x93 <j@x.org>", "UTF-8",
         "=?UTF-8?B?SsO2aG4gRMWT?= <j@x.org>"},
        {"From", "\xC3\x80" "bcdefghij \xC3\x80" "bcdefghij <j@x.org>", "UTF-8",
         "=?UTF-8?Q?=C3=80bcdefghij=20=C3=80bcdefghij?= <j@x.org>"},
        {"From", "J\xC3\xB6hn Doe <j@x.org>", "UTF-8", "=?UTF-8?B?SsO2aG4=?= Doe <j@x.org>"},
        {"Subject", "Caf\xC3\xA9 au lait", "UTF-8", "=?UTF-8?Q?Caf=C3=A9=20au=20lait?="},
        {"Subject", "plain ASCII", "UTF-8", "plain ASCII"},
        {"Subject", "looks =?like?= a word", "UTF-8",
         "=?UTF-8?Q?looks=20=3D=3Flike=3F=3D=20a=20word?="},
        {"Subject", "\xC3\xA9\xC3\xA9\xC3\xA9", "UTF-8", "=?UTF-8?B?w6nDqcOp?="},
        // RFC 2231, not an encoded word inside quotes; ASCII values stay as they are.
        {"Content-Type", "text/plain; name=\"\xC3\xA9 a.txt\"; x=\"y z\"", "UTF-8",
         "text/plain;\r\n\tname*=UTF-8''%C3%A9%20a.txt;\r\n\tx=\"y z\""},
        {"Content-Disposition", "attachment; filename=\"say \\\"\xC3\xA9\\\"\"", "ISO-8859-1",
         "attachment;\r\n\tfilename*=ISO-8859-1''say%20%22%C3%A9%22"},
        {"Content-Type", "text/plain; name=\"\xC3\xA9.txt\"", "", "text/plain; name=\"\xC3\xA9.txt\""},
        // The address in angle brackets is never encoded, only the name.
        {"To", "J\xC3\xB6hn <j\xC3\xB6@x.org>", "UTF-8", "=?UTF-8?B?SsO2aG4=?= <j\xC3\xB6@x.org>"},
        // No encoded word inside quotes: the words take the quoted string's place.
        {"To", "\"Doe, J\xC3\xB6hn\" <j@x.org>, \"Plain, Name\" <p@x.org>", "UTF-8",
         "=?UTF-8?Q?Doe=2C=20J=C3=B6hn?= <j@x.org>,\r\n\t\"Plain, Name\" <p@x.org>"},
        // No fold after a delimiter that ends the value.
        {"To", "a@x.org,", "UTF-8", "a@x.org,"},
        {"Subject", "a", "bad?charset", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field + (": " + c.value));
        EXPECT_EQ(EncodeField(c.field, c.value, c.charset), c.expected);
    }
}

// The value holds CR LF, a bare LF and a NUL around text shaped like further header lines. For
// every field and charset, including an unusable one, a CR may only open a fold.
TEST(MimeFieldCoder, LineBreaksAndNulNeverReachTheOutputRaw) {
    const std::string hostile = std::string("x\r\nBcc: evil@x.org\nY: z\0w", 25);
    for (const char* field : {"Subject", "To", "Content-Type", "Date", "X-Other"}) {
        for (const char* charset : {"", "UTF-8", "bad charset"}) {
            SCOPED_TRACE(std::string(field) + " / " + charset);
            const std::string out = EncodeField(field, hostile, charset);
            // Only a fold (CR LF and a tab) may stand in the output.
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (out[i] == '\r') {
                    ASSERT_TRUE(out.substr(i, 3) == "\r\n\t") << out;
                    i += 2;
                    continue;
                }
                ASSERT_NE(out[i], '\n') << out;
                ASSERT_NE(out[i], '\0') << out;
            }
        }
    }
    // Without a charset, CR and LF each become a space, so CR LF gives two spaces. With a charset
    // they become Q codes.
    EXPECT_EQ(EncodeField("Subject", "a\r\nb", ""), "a  b");
    EXPECT_EQ(EncodeField("Subject", "a\r\nb", "UTF-8"), "=?UTF-8?Q?a=0D=0Ab?=");
}

// Each value is encoded, then unfolded by turning each CR LF tab into one space. A new coder for
// the same field decodes it and must return the value and the charset its words named.
TEST(MimeFieldCoder, DecodesWhatItEncodes) {
    const std::string values[] = {
        "J\xC3\xB6hn D\xC5\x93 <j@x.org>, \"Plain Name\" <p@x.org>",
        std::string(200, 'a') + "\xE2\x82\xAC" + std::string(50, ' ') + "end",
        "tab\there \xC3\xA9t\xC3\xA9",
    };
    for (const auto& v : values) {
        for (const char* field : {"Subject", "To"}) {
            const std::string encoded = EncodeField(field, v, "UTF-8");
            std::string unfolded;
            for (std::size_t i = 0; i < encoded.size(); ++i)
                if (encoded.compare(i, 3, "\r\n\t") == 0) i += 2, unfolded += ' ';
                else unfolded += encoded[i];
            auto decoder = CreateFieldCoder(field);
            const std::string decoded = Decode(*decoder, unfolded);
            EXPECT_EQ(decoded, v);
            EXPECT_EQ(decoder->DecodedCharset(), "UTF-8");
        }
    }
}

// The buffer is 16 bytes larger than the estimate, so output beyond the estimate shows up in the
// returned count instead of being cut off by the capacity. sizeof alphabet - 1 leaves out the
// terminating NUL.
TEST(MimeFieldCoder, EstimateIsNeverBelowOutput) {
    std::mt19937 rng(11);
    const char alphabet[] = " ,:;\"<>()=?abcXYZ\xC3\xA9\xE2\x82\xAC\t\r\n";
    for (int round = 0; round < 500; ++round) {
        std::string v(rng() % 300, 'a');
        for (char& c : v) c = alphabet[rng() % (sizeof alphabet - 1)];
        for (const char* field : {"Subject", "To", "Content-Type", "Date"}) {
            for (const char* charset : {"", "UTF-8", "iso-8859-1", "Shift_JIS"}) {
                auto coder = CreateFieldCoder(field);
                coder->SetCharset(charset);
                coder->SetInput(v.data(), v.size(), CoderDirection::Encode);
                const auto estimate = coder->GetOutputLength();
                std::string out(static_cast<std::size_t>(estimate) + 16, '\0');
                ASSERT_LE(coder->GetOutput(out.data(), out.size()), estimate);
            }
        }
    }
}

// The default charset turns on coding and folding when the call names no charset, and an explicit
// charset overrides it. Auto-folding alone folds the list without coding it. Both settings outlast
// the call, so they are reset after the loop.
TEST(MimeFieldCoder, LibrarySettings) {
    struct Case {
        const char* defaultCharset;
        bool autoFold;
        const char* field;
        const char* charset;
        std::string expected;
    } cases[] = {
        {"", false, "To", "", "a@x.org, J\xC3\xB6hn <j@x.org>"},
        {"UTF-8", false, "To", "", "a@x.org,\r\n\t=?UTF-8?B?SsO2aG4=?= <j@x.org>"},
        {"UTF-8", false, "To", "ISO-8859-1", "a@x.org,\r\n\t=?ISO-8859-1?B?SsO2aG4=?= <j@x.org>"},
        // Folding without a charset: no encoding, still no raw line break.
        {"", true, "To", "", "a@x.org,\r\n\tJ\xC3\xB6hn <j@x.org>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.defaultCharset) + (c.autoFold ? " fold" : ""));
        SetDefaultCharset(c.defaultCharset);
        SetAutoFoldHeaders(c.autoFold);
        EXPECT_EQ(EncodeField(c.field, "a@x.org, J\xC3\xB6hn <j@x.org>", c.charset), c.expected);
    }
    SetDefaultCharset("");
    SetAutoFoldHeaders(false);
    // With both settings back at their defaults, a bare LF becomes one space.
    EXPECT_EQ(EncodeField("Subject", "a\nb", ""), "a b");
}
