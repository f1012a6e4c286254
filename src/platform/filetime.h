#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

// A FILETIME: 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
using FILETIME = std::uint64_t;

constexpr std::int64_t kFileTimeUnixEpochSeconds = 11644473600LL;
// 3000-12-31 23:59:59 UTC, the last instant a time value may hold.
constexpr std::int64_t kTimeValueMax = 32535215999LL;

// Seconds since 1970 (negative before), or nothing for 2^63 and above.
std::optional<std::int64_t> FileTimeToUnixSeconds(FILETIME ft);
FILETIME UnixSecondsToFileTime(std::int64_t seconds);

// Broken-down time of a time value, in the local zone (TZ) or in UTC.
std::optional<std::tm> LocalTime(std::int64_t seconds);
std::optional<std::tm> UtcTime(std::int64_t seconds);
// Local calendar time back to a time value; tm_isdst -1 lets the zone decide.
std::optional<std::int64_t> MakeLocalTime(std::tm local);

// The time value of a store time. 0 (1970-01-01 00:00:00 UTC) when it cannot
// be converted: 2^63 or more, or a local date before 1970 or after the year
// 3000.
std::int64_t FileTimeToLocalTime(FILETIME ft);

// strftime-style formatting with English month and day names whatever the
// locale. Supports %a %A %b %B %c %d %e %H %I %j %m %M %p %S %y %Y %z %Z %%;
// any other specifier is copied as it stands.
std::string FormatTime(const std::tm& tm, const std::string& pattern);
// Shorthands over a time value in local time or UTC; empty when the value
// cannot be broken down.
std::string FormatLocal(std::int64_t seconds, const std::string& pattern);
std::string FormatUtc(std::int64_t seconds, const std::string& pattern);

}  // namespace platform
