#include "store/messaging/rtf_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {
std::string Utf8(const CString& s) { return platform::Utf16ToUtf8(s); }
}  // namespace

TEST(RtfReader, Samples) {
    // Each case pairs an RTF body with the exact text it must yield, and whether the body counts
    // as HTML wrapped in RTF.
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
        // With default limits, so none of these small samples may come back truncated.
        RtfDocument doc = ReadRtf(c.rtf, 1252);
        EXPECT_EQ(Utf8(doc.text), c.text);
        EXPECT_EQ(doc.isHtml, c.html);
        EXPECT_FALSE(doc.truncated);
    }
}

TEST(RtfReader, HostileBodiesAreBounded) {
    // Nesting far beyond the limit: the deep part is skipped, the rest kept.
    std::string deep = "{\\rtf1 start";
    // 100000 groups are opened before any is closed, so the depth goes far past any nesting limit.
    for (int i = 0; i < 100000; ++i) deep += "{x";
    for (int i = 0; i < 100000; ++i) deep += "}";
    deep += " end}";
    RtfDocument doc = ReadRtf(deep, 1252);
    // Text before the deep part survives: the first five characters are "start".
    EXPECT_EQ(Utf8(doc.text).substr(0, 5), "start");
    // The closing " end" comes after all 100000 closing braces, so the reader must have recovered
    // its depth count.
    EXPECT_EQ(Utf8(doc.text).substr(Utf8(doc.text).size() - 4), " end");
    // 5 characters for "start", 4 for " end", and at most 300 kept from the shallow part of the
    // nesting.
    EXPECT_LE(doc.text.size(), 5 + 300u + 4);

    // Output beyond the cap is cut and said so.
    RtfLimits small;
    // A cap of 10 characters on 1000 letters 'a' must give exactly 10 characters and set
    // truncated.
    small.maxOutputChars = 10;
    doc = ReadRtf("{\\rtf1 " + std::string(1000, 'a') + "}", 1252, small);
    EXPECT_EQ(doc.text.size(), 10u);
    EXPECT_TRUE(doc.truncated);

    // Huge numbers, absurd words and a \bin past the end.
    doc = ReadRtf("{\\rtf1 \\uc99999999999 \\u99999999999 \\" + std::string(5000, 'z') +
                  " t\\bin99999999999", 1252);
    // Huge numbers, a 5000-letter control word and a \bin count past the end must not be reported
    // as cut output.
    EXPECT_FALSE(doc.truncated);
    // Empty input gives empty text.
    EXPECT_EQ(ReadRtf("", 1252).text, CString());
}

// The formatted copy of a body: what the rich-text view shows. Each case
// lists pieces that must appear in order in the HTML, and text that must not
// appear at all.
TEST(RtfReader, FormattingBecomesHtml) {
    // inOrder pieces must appear in the HTML in sequence. absent strings must not appear anywhere
    // in it.
    struct Case {
        const char* what;
        std::string rtf;
        std::vector<std::string> inOrder;  // UTF-8
        std::vector<std::string> absent;
    } cases[] = {
        {"bold, italic, underline and strike-through runs",
         R"({\rtf1\ansi a\b b\b0 \i c\i0 \ul d\ulnone \strike e\strike0 f})",
         {"a<span style=\"font-weight:700;\">b</span><span style=\"font-style:italic;\">c</span>"
          "<span style=\"text-decoration: underline;\">d</span>"
          "<span style=\"text-decoration: line-through;\">e</span>f"},
         {}},
        {"a group ends its formatting; \\plain ends all of it",
         R"({\rtf1 {\b\i x}y\b z\plain w})",
         {"<span style=\"font-weight:700;font-style:italic;\">x</span>y<span style=\"font-weight:700;\">z</span>w"},
         {}},
        {"sizes and colours from the colour table",
         R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue128;}\fs32\cf1 Red \cf2\fs21 Navy\cf0 Auto})",
         {"font-size:16pt;color:#ff0000;\">Red </span>", "font-size:10.5pt;color:#000080;\">Navy</span>",
          "font-size:10.5pt;\">Auto</span>"},
         {}},
        {"font names, kept to letters, digits, blanks and dashes",
         "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1{\\*\\panose 0}Evil'\"><x Sans;}}\\deff0 a\\f1 b}",
         {"font-family:'Arial';\">a</span>", "font-family:'Evilx Sans';\">b</span>"},
         {"panose"}},
        {"paragraphs with alignment, indent and spacing",
         R"({\rtf1\pard\qc\sa240 Title\par\pard\li720\fi-360 Body\line next\par last})",
         {"<p style=\"white-space:pre-wrap;margin-top:0px;margin-bottom:16px;text-align:center;\">Title</p>",
          "<p style=\"white-space:pre-wrap;margin-top:0px;margin-bottom:0px;margin-left:48px;text-indent:-24px;\">"
          "Body<br>next</p>",
          ">last</p>"},
         {}},
        {"a bulleted list from its markers, then a paragraph",
         R"({\rtf1{\fonttbl{\f1\fcharset2 Symbol;}}{\pntext\f1\'b7\tab}\ls1 one\par{\pntext\f1\'b7\tab}two\par\pard after\par})",
         {"<ul style=\"list-style-type:disc;", "<li style=\"white-space:pre-wrap;\">one</li>",
          "<li style=\"white-space:pre-wrap;\">two</li></ul><p", ">after</p>"},
         {"\t"}},
        {"a numbered list and a nested level",
         R"({\rtf1{\listtext 1.\tab}\ls2 first\par\ilvl1{\listtext a)\tab}inner\par\ilvl0{\listtext 2.\tab}second\par})",
         {"<ol style=\"list-style-type:decimal;", ">first</li><ol style=\"list-style-type:lower-alpha;", ">inner</li></ol>",
          ">second</li></ol>"},
         {"1.", "a)"}},
        {"a simple table: cells by their boundaries, rows, then text after it",
         R"({\rtf1\trowd\cellx1500\cellx3000\intbl A\cell\b B\b0\par two\cell\row\trowd\cellx1500\intbl C\cell\row\pard after\par})",
         {"<table border=\"1\"", "<tr><td width=\"100\"><p style=", ">A</p></td><td width=\"100\"><p style=",
          "><span style=\"font-weight:700;\">B</span></p><p style=", ">two</p></td></tr>",
          "<tr><td width=\"100\"><p style=", ">C</p></td></tr></table>", ">after</p>"},
         {}},
        {"text is escaped; hidden text and skipped destinations do not show",
         R"({\rtf1 <b>&"</b>{\v secret}{\*\bkmkstart mark}{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})",
         {"&lt;b&gt;&amp;&quot;&lt;/b&gt;link"},
         {"secret", "mark", "HYPERLINK", "<b>"}},
        {"the font table's code pages decode the runs",
         R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f0 \'e9 \f1\b \'cf\'f0\'e8})",
         {"\u00E9 ", "font-weight:700;font-family:'Arial Cyr';\">\u041F\u0440\u0438"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reads each body with default limits and then checks the formatted copy in doc.html, not
        // doc.text.
        const RtfDocument doc = ReadRtf(c.rtf, 1252);
        const std::string html = Utf8(doc.html);
        // at moves past each match, so each piece must be found after the end of the one before
        // it. For example, "ab" then "b" matches in "abb" but not in "ab".
        std::size_t at = 0;
        for (const std::string& piece : c.inOrder) {
            const std::size_t found = html.find(piece, at);
            // ASSERT stops this case at the first missing piece, because later pieces would be
            // searched from a stale position.
            ASSERT_NE(found, std::string::npos) << "missing " << piece << "\nin " << html;
            at = found + piece.size();
        }
        // Searched from the start: an absent piece may not occur anywhere, not just after the
        // ordered pieces.
        for (const std::string& piece : c.absent) EXPECT_EQ(html.find(piece), std::string::npos) << piece << "\nin " << html;
        // None of these bodies carries \fromhtml1, so each must have a formatted copy and still
        // not count as HTML.
        EXPECT_FALSE(doc.isHtml);
        EXPECT_FALSE(doc.truncated);
    }
    // An HTML body has no formatted copy: the HTML it carries is shown.
    EXPECT_TRUE(ReadRtf("{\\rtf1\\fromhtml1 {\\*\\htmltag <p>}}", 1252).html.empty());
}

// A body built to grow the HTML copy fast must be cut at maxHtmlChars, with every open tag closed.
TEST(RtfReader, TheFormattedCopyIsBounded) {
    // Formatting that changes at every character costs tags for each one.
    std::string rtf = "{\\rtf1 ";
    // 20000 alternating \b and \b0 toggle bold at every x, so each x costs its own span tags.
    for (int i = 0; i < 20000; ++i) rtf += (i % 2 ? "\\b0 x" : "\\b x");
    // 2000 list paragraphs at levels 0 to 8, each followed by a one-cell table row, so list and
    // table tags are open when the cap is hit.
    for (int i = 0; i < 2000; ++i) rtf += "{\\pntext 1.}\\ilvl" + std::to_string(i % 9) + " p\\par\\trowd\\cellx1\\intbl c\\cell\\row";
    rtf += "}";
    RtfLimits limits;
    // The cap applies to the HTML copy, so doc.text is left uncut by this limit.
    limits.maxHtmlChars = 4096;
    const RtfDocument doc = ReadRtf(rtf, 1252, limits);
    EXPECT_TRUE(doc.truncated);
    // Allows 2048 characters past the cap for the closing tags of whatever was open when output
    // stopped.
    EXPECT_LE(doc.html.size(), limits.maxHtmlChars + 2048);
    // What was open is closed.
    const std::string html = Utf8(doc.html);
    // Counts every occurrence, overlapping ones too, by starting each new search one character
    // past the last match.
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
        return n;
    };
    // More than 100 spans shows that output ran well before the cap cut it, so the balance checks
    // below mean something.
    EXPECT_GT(count("<span"), 100u);
    // Equal counts of opening and closing tags mean that spans, lists and tables cut off by the
    // cap were closed.
    EXPECT_EQ(count("<span"), count("</span>"));
    EXPECT_EQ(count("<ol"), count("</ol>"));
    EXPECT_EQ(count("<table"), count("</table>"));
}
