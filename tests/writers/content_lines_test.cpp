/*
 * Tests the calendar text writers. EscapeText and QuotedParam cover property values, ContentLines
 * covers line folding, and the UTC date and time formatters are checked across local time zones
 * and at both ends of the FILETIME range.
 */
#include "writers/content_lines.h"

#include <gtest/gtest.h>

#include "platform/filetime.h"
#include "test_support.h"
#include "writers/calendar_time.h"

namespace {

// Checks byte structure only. The high bits of a lead byte give a length of 1 to 4, each following
// byte must be 10xxxxxx, and a stray continuation byte or a sequence cut off at the end fails.
// Used to show that a fold never splits a character.
bool IsWholeUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(ContentLines, EscapesTextForBothFormats) {
    // Comma, semicolon and backslash are escaped, and CRLF, LF and a lone CR each become \n.
    // Control bytes other than tab are dropped, and UTF-8 passes through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"Smith, Jr", "Smith\\, Jr"},
        {"A;B", "A\\;B"},
        {"C:\\n", "C:\\\\n"},
        {"one\r\ntwo\nthree\rfour", "one\\ntwo\\nthree\\nfour"},
        {"bell\x07 nul-free\x1f del\x7f tab\t", "bell nul-free del tab\t"},
        {"\xc3\xa9\xe6\x97\xa5", "\xc3\xa9\xe6\x97\xa5"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(EscapeText(in), out) << in;
    // The quoted form drops double quotes and line breaks but keeps comma, semicolon and colon
    // inside the quotes.
    EXPECT_EQ(QuotedParam("Olga \"O\", A;B:\r\nC"), "\"Olga O, A;B:C\"");
}

TEST(ContentLines, FoldsAt75OctetsBetweenCharacters) {
    std::string value;
    // This makes 34 one-octet and 66 three-octet characters, 232 octets in all, so some folds must
    // stop short of 75 octets to avoid cutting a character.
    for (int i = 0; i < 100; ++i) value += i % 3 ? "\xe6\x97\xa5" : "a";  // one and three octets
    ContentLines lines;
    lines.Add("SUMMARY", value);
    lines.Add("X-INJECT", "a\r\nEND:VEVENT");
    const std::string& text = lines.Text();
    std::string unfolded;
    std::size_t start = 0, count = 0;
    // Each folded line ends in CRLF, and a continuation line starts with one space, which
    // unfolding removes.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++count) {
        const std::string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 75u);
        EXPECT_TRUE(IsWholeUtf8(line)) << count;
        if (count > 0 && line[0] == ' ')
            unfolded += line.substr(1);
        else
            unfolded += (count ? "\n" : "") + line;
    }
    EXPECT_EQ(start, text.size());
    // The CRLF inside the X-INJECT value is removed, so END:VEVENT stays part of the value and
    // cannot start a line of its own.
    EXPECT_EQ(unfolded, "SUMMARY:" + value + "\nX-INJECT:aEND:VEVENT");
}

TEST(CalendarTime, UtcTimesAndDatesIgnoreTheLocalZone) {
    const auto at = [](std::int64_t seconds) { return platform::UnixSecondsToFileTime(seconds); };
    for (const char* zone : {"America/New_York", "Asia/Kolkata", "Pacific/Kiritimati"}) {
        testsupport::ZoneScope scope(zone);
        EXPECT_EQ(UtcDateTimeText(at(-468028800)), "19550304T000000Z") << zone;
        EXPECT_EQ(IsoDateText(at(-468028800)), "1955-03-04") << zone;
    }
    // A date stored as a midnight west or east of UTC.
    EXPECT_EQ(IsoDateText(at(-468028800 + 5 * 3600)), "1955-03-04");
    // 22:00 UTC on 3 March still gives 4 March, so the date is taken from the nearby midnight
    // rather than the plain UTC day of the instant.
    EXPECT_EQ(IsoDateText(at(-468028800 - 2 * 3600)), "1955-03-04");
    EXPECT_EQ(IsoDateText(0), "1601-01-01");
    EXPECT_EQ(UtcDateTimeText(0), "16010101T000000Z");
    // Past what four-digit years can hold.
    EXPECT_FALSE(UtcDateTimeText(1ULL << 63));
    // The bound is exact: 253402300799 seconds still prints, and one second more does not.
    EXPECT_FALSE(UtcDateTimeText(at(253402300800LL)));
    EXPECT_EQ(UtcDateTimeText(at(253402300799LL)), "99991231T235959Z");
}

}  // namespace
