/*
 * Tests conversion between multibyte code pages and UTF-16 text, and between UTF-8 and UTF-16. It
 * checks round trips, the replacement of malformed input with U+FFFD or '?', and the process-wide
 * ANSI code page setting that CP_ACP follows.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

// Each byte string must decode to the given text and encode back to the same bytes, including a
// four-byte UTF-8 character that becomes a surrogate pair.
TEST(CodePage, RoundTripsThroughCodePages) {
    struct Case {
        unsigned codePage;
        std::string bytes;
        CString text;
    } cases[] = {
        {1252, "caf\xE9 \x80 \x93quoted\x94", u"café € “quoted”"},
        {932, "\x93\xFA\x96\x7B\x8C\xEA \xB1", u"日本語 ｱ"},  // with a half-width katakana
        {CP_UTF8, "\xF0\x9F\x98\x80 \xC3\xA9", u"\U0001F600 é"},
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
        {20127, "plain", u"plain"},
    };
    for (const auto& c : cases) {
        auto wide = MultiByteToUtf16(c.codePage, c.bytes);
        ASSERT_TRUE(wide) << c.codePage;
        EXPECT_EQ(*wide, c.text) << c.codePage;
        auto narrow = Utf16ToMultiByte(c.codePage, c.text);
        ASSERT_TRUE(narrow) << c.codePage;
        EXPECT_EQ(*narrow, c.bytes) << c.codePage;
    }
}

// Converting UTF-16 to UTF-8 turns each unpaired surrogate into one U+FFFD. Decoding UTF-8 gives
// one U+FFFD per bad byte: an overlong pair gives two, an encoded surrogate three, and a broken
// sequence one before the byte that ended it.
TEST(CodePage, LoneSurrogatesAndMalformedBytesBecomeReplacements) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        CString text;
        std::string utf8;
    } toUtf8[] = {
        {CString(u"a") + char16_t(0xD800) + u"b", "a" + fffd + "b"},   // lone high
        {CString(u"a") + char16_t(0xDC00), "a" + fffd},                // lone low
        {CString(1, char16_t(0xD83D)), fffd},                          // high at the end
        {CString(u"\U0001F600"), "\xF0\x9F\x98\x80"},                  // a real pair
    };
    for (const auto& c : toUtf8) EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8);

    struct Back {
        std::string utf8;
        CString text;
    } fromUtf8[] = {
        {"a\xFF" "b", u"a\uFFFDb"},             // invalid byte
        {"\xC3", u"\uFFFD"},                    // truncated sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE2\x82" "A", u"\uFFFDA"},           // broken in the middle
    };
    for (const auto& c : fromUtf8) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.text) << c.utf8;

    // In a code page: invalid bytes are replaced, unmappable characters are '?'.
    EXPECT_EQ(*MultiByteToUtf16(932, "a\x81"), u"a\uFFFD");
    EXPECT_EQ(*Utf16ToMultiByte(1252, u"a日b"), "a?b");
    EXPECT_EQ(*Utf16ToMultiByte(1252, CString(u"x") + char16_t(0xDC00)), "x?");
    // A character outside the code page becomes a single '?', even when it takes a surrogate pair
    // in UTF-16.
    EXPECT_EQ(*Utf16ToMultiByte(1252, u"\U0001F600"), "?");
}

// Expects 1252 when nothing has set it yet. The test ends by putting 1252 back, so later tests see
// the default.
TEST(CodePage, AnsiCodePageIsASettingWithADefault) {
    EXPECT_EQ(AnsiCodePage(), 1252u);
    EXPECT_EQ(*MultiByteToUtf16(CP_ACP, "\xE9"), u"é");
    EXPECT_FALSE(SetAnsiCodePage(4242));  // unknown: refused, old one kept
    EXPECT_EQ(AnsiCodePage(), 1252u);
    ASSERT_TRUE(SetAnsiCodePage(1251));
    EXPECT_EQ(*MultiByteToUtf16(CP_ACP, "\xE9"), u"й");
    ASSERT_TRUE(SetAnsiCodePage(1252));
    // A conversion in an unknown code page returns an empty result rather than text.
    EXPECT_FALSE(MultiByteToUtf16(4242, "x"));
}
