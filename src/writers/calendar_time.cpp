/*
 * Turns store FILETIMEs into iCalendar UTC date-times and ISO dates through Unix seconds in UTC,
 * refusing any time that would need a five-digit year.
 */
#include "writers/calendar_time.h"

#include "platform/filetime.h"

namespace {

constexpr std::int64_t kHalfDaySeconds = 12 * 3600;
// 9999-12-31 23:59:59 UTC: four-digit years only.
constexpr std::int64_t kLastFourDigitYearSecond = 253402300799LL;

std::optional<std::string> Format(std::optional<std::int64_t> seconds, const char* pattern) {
    // For IsoDateText the bound applies to the seconds after the half-day shift.
    if (!seconds || *seconds > kLastFourDigitYearSecond) return std::nullopt;
    const std::optional<std::tm> tm = platform::UtcTime(*seconds);
    if (!tm) return std::nullopt;
    return platform::FormatTime(*tm, pattern);
}

}  // namespace

std::optional<std::string> UtcDateTimeText(std::uint64_t filetime) {
    return Format(platform::FileTimeToUnixSeconds(filetime), "%Y%m%dT%H%M%SZ");
}

std::optional<std::string> IsoDateText(std::uint64_t filetime) {
    std::optional<std::int64_t> seconds = platform::FileTimeToUnixSeconds(filetime);
    // Up to noon the day itself, after noon the next one.
    if (seconds) *seconds += kHalfDaySeconds - 1;
    return Format(seconds, "%Y-%m-%d");
}
