/*
 * Tests the conversion of FILETIME values to Unix seconds through local time, and formatting with
 * English names. The cases expect 0 when a value falls before the epoch or past kTimeValueMax,
 * read either in UTC or under the zone in force. Each accepted value must survive LocalTime
 * followed by MakeLocalTime unchanged, and must render as the given local text. ZoneScope sets the
 * zone for one case at a time.
 */
#include "platform/filetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "test_support.h"

using namespace platform;

namespace {

// Shorthand so that cases are written in Unix seconds.
FILETIME Ft(std::int64_t unixSeconds) { return UnixSecondsToFileTime(unixSeconds); }

}  // namespace

TEST(FileTime, LocalTimeEdgesUnderZonesInSummerAndWinter) {
    const std::int64_t winter = 1705314600;    // 2024-01-15 10:30:00 UTC
    const std::int64_t summer = 1721039400;    // 2024-07-15 10:30:00 UTC
    const std::int64_t last = kTimeValueMax;   // 3000-12-31 23:59:59 UTC
    struct Case {
        const char* zone;
        FILETIME ft;
        std::int64_t expected;
        const char* localText;  // the local rendering of the result; "" skips
    } cases[] = {
        {"UTC0", 0, 0, ""},                                     // 1601
        {"UTC0", Ft(-1), 0, ""},                                // 1969-12-31 23:59:59
        {"UTC0", Ft(0), 0, "1970-01-01 00:00:00"},
        {"UTC0", 1ULL << 63, 0, ""},
        {"UTC0", ~0ULL, 0, ""},
        {"UTC0", Ft(last), last, "3000-12-31 23:59:59"},
        {"UTC0", Ft(last + 1), 0, ""},                          // 3001
        // West of Greenwich: the first hours of 1970 UTC are still 1969 locally.
        {"America/New_York", Ft(3600), 0, ""},
        {"America/New_York", Ft(6 * 3600), 6 * 3600, "1970-01-01 01:00:00"},
        {"America/New_York", Ft(winter), winter, "2024-01-15 05:30:00"},
        {"America/New_York", Ft(summer), summer, "2024-07-15 06:30:00"},
        // East: the last hour of 3000 UTC is already 3001 locally.
        {"Europe/Berlin", Ft(last - 1800), 0, ""},
        {"Europe/Berlin", Ft(-1800), 0, ""},                    // 1970-01-01 00:30 local, 1969 UTC
        {"Europe/Berlin", Ft(winter), winter, "2024-01-15 11:30:00"},
        {"Europe/Berlin", Ft(summer), summer, "2024-07-15 12:30:00"},
    };
    for (const auto& c : cases) {
        testsupport::ZoneScope zone(c.zone);
        // The Berlin case at -1800 expects 0 even though its local reading is already past the
        // epoch, so both readings must be in range.
        EXPECT_EQ(FileTimeToLocalTime(c.ft), c.expected) << c.zone << " " << c.ft;
        if (c.expected != 0) {
            // LocalTime is dereferenced, so it must give a value for every accepted time.
            EXPECT_EQ(MakeLocalTime(*LocalTime(c.expected)), c.expected) << c.zone;
        }
        if (*c.localText) {
            EXPECT_EQ(FormatLocal(c.expected, "%Y-%m-%d %H:%M:%S"), c.localText) << c.zone;
        }
    }
}

TEST(FileTime, FormatsWithEnglishNames) {
    testsupport::ZoneScope zone("UTC0");
    const std::int64_t t = 1705314645;  // Monday 2024-01-15 10:30:45 UTC
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%b-%d-%Y(%I-%M-%S-%p)", "Jan-15-2024(10-30-45-AM)"},
        {"%A, %B %#d, %Y", "Monday, January 15, 2024"},
        {"%a %y%m%d %H%%", "Mon 240115 10%"},
        {"%Y%m%dT%H%MZ", "20240115T1030Z"},
        {"%j %q", "015 %q"},
    };
    // %q is not a conversion and is expected to come out as written.
    for (const auto& c : cases) EXPECT_EQ(FormatUtc(t, c.pattern), c.expected) << c.pattern;
    // 13:30 prints as 01 PM and 00:30 as 12 AM, the two ends of the 12-hour clock.
    EXPECT_EQ(FormatUtc(t + 3 * 3600, "%I %p"), "01 PM");
    EXPECT_EQ(FormatUtc(t - 10 * 3600, "%I %p"), "12 AM");
}
