#include "store/messaging/rtf_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {
std::string Utf8(const CString& s) { return platform::Utf16ToUtf8(s); }
}  // namespace

TEST(RtfReader, Samples) {
    struct Case {
        const char* what;
        std::string rtf;
        const char* text;  // UTF-8
        bool html;
    } cases[] = {
        {"plain paragraphs", R"({\rtf1\ansi Hello\par World\line !})", "Hello\nWorld\n!", false},
        {"font and colour tables are not text",
         R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red255\green0\blue0;}\f0\cf1 Body})",
         "Body", false},
        {"starred destinations are skipped, known or not",
         R"({\rtf1{\*\generator Writer 1.0;}{\*\unknownthing secret}A{\info{\title T}}B})", "AB", false},
        {"escapes and symbols", R"({\rtf1 a\{b\}c\\d\tab e\~f\emdash\ldblquote q\rdblquote})",
         "a{b}c\\d\te\u00A0f\u2014\u201Cq\u201D", false},
        {"hex bytes in the document's code page", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", "caf\u00E9", false},
        {"hex bytes in another code page", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "\u041F\u0440\u0438", false},
        {"a font's charset decides its bytes",
         R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f0 \'e9 \f1 \'e9})",
         "\u00E9 \u0439", false},
        {"double-byte characters written as two escapes", R"({\rtf1\ansi\ansicpg932 \'82\'a0})", "\u3042", false},
        {"\\u with its stand-in skipped", R"({\rtf1\uc1 x\u8364?y})", "x\u20ACy", false},
        {"\\uc2 skips two stand-ins, a hex byte counts as one", R"({\rtf1\uc2\u8364\'80?z})", "\u20ACz", false},
        {"\\uc0 skips none", R"({\rtf1\uc0\u8364 z})", "\u20ACz", false},
        {"negative \\u values", R"({\rtf1\u-3913?})", "\uF0B7", false},
        {"the stand-in count is scoped to its group", R"({\rtf1{\uc3 a}\u8364?b})", "a\u20ACb", false},
        {"binary data is skipped by its count", "{\\rtf1 a\\bin3 {}xc}", "ac", false},
        {"an unfinished escape at the end", R"({\rtf1 abc\')", "abc", false},
        {"unbalanced closing braces", R"(}}{\rtf1 ok}}})", "ok", false},
        {"line breaks of the file are not text", "{\\rtf1 one\r\ntwo}", "onetwo", false},
        {"HTML wrapped in RTF",
         "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag34 <body>}\\htmlrtf {\\b\\htmlrtf0 "
         "Hi \\'e9\\htmlrtf }\\htmlrtf0 {\\*\\htmltag64 </body>}\\par{\\*\\mhtmltag4 <x>}}",
         "<html><body>Hi \u00E9</body>\r\n", true},
        {"RTF-only text inside \\htmlrtf is dropped",
         "{\\rtf1\\fromhtml1 \\htmlrtf {\\fonttbl{\\f0 A;}} rtf only\\par\\htmlrtf0 <p>}", "<p>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RtfDocument doc = ReadRtf(c.rtf, 1252);
        EXPECT_EQ(Utf8(doc.text), c.text);
        EXPECT_EQ(doc.isHtml, c.html);
        EXPECT_FALSE(doc.truncated);
    }
}

TEST(RtfReader, HostileBodiesAreBounded) {
    // Nesting far beyond the limit: the deep part is skipped, the rest kept.
    std::string deep = "{\\rtf1 start";
    for (int i = 0; i < 100000; ++i) deep += "{x";
    for (int i = 0; i < 100000; ++i) deep += "}";
    deep += " end}";
    RtfDocument doc = ReadRtf(deep, 1252);
    EXPECT_EQ(Utf8(doc.text).substr(0, 5), "start");
    EXPECT_EQ(Utf8(doc.text).substr(Utf8(doc.text).size() - 4), " end");
    EXPECT_LE(doc.text.size(), 5 + 300u + 4);

    // Output beyond the cap is cut and said so.
    RtfLimits small;
    small.maxOutputChars = 10;
    doc = ReadRtf("{\\rtf1 " + std::string(1000, 'a') + "}", 1252, small);
    EXPECT_EQ(doc.text.size(), 10u);
    EXPECT_TRUE(doc.truncated);

    // Huge numbers, absurd words and a \bin past the end.
    doc = ReadRtf("{\\rtf1 \\uc99999999999 \\u99999999999 \\" + std::string(5000, 'z') +
                  " t\\bin99999999999", 1252);
    EXPECT_FALSE(doc.truncated);
    EXPECT_EQ(ReadRtf("", 1252).text, CString());
}
