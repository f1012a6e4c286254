/*
 * Converts FILETIME ticks to and from Unix seconds, breaks seconds into local or UTC calendar
 * fields with the reentrant C calls, and formats those fields with its own strftime subset that
 * uses fixed English names. FileTimeToLocalTime chains these conversions and gives 0 at the first
 * failing step. FormatLocal and FormatUtc pair a breakdown with FormatTime and give empty text
 * when the breakdown fails.
 */
#include "platform/filetime.h"

#include <cerrno>
#include <charconv>

namespace platform {
namespace {

constexpr const char* kDayShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kDayLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthLong[] = {"January", "February", "March",     "April",
                                      "May",     "June",     "July",      "August",
                                      "September", "October", "November", "December"};

// An out-of-range tm_wday or tm_mon formats as "?" instead of reading past the table.
const char* Pick(const char* const* table, int count, int index) {
    return (index >= 0 && index < count) ? table[index] : "?";
}

// printf's "%0*ld" and "%*ld", without the cost of a format parse: a listing
// formats several times per item.
void AppendNumber(std::string& out, long value, int width, char pad = '0') {
    // 24 chars hold any 64-bit long with its sign (at most 20), so to_chars cannot run out of
    // room.
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const char* first = digits;
    const bool negative = value < 0;
    const int length = static_cast<int>(end - digits);
    // With zero padding the sign goes before the zeros and counts in the width, so -5 at width 3
    // gives "-05". With space padding the sign stays with the digits, so -5 at width 4 gives "
    // -5".
    if (negative && pad == '0') {
        out.push_back('-');
        ++first;
    }
    if (width > length) out.append(static_cast<std::size_t>(width - length), pad);
    out.append(first, end);
}

}  // namespace

std::optional<std::int64_t> FileTimeToUnixSeconds(FILETIME ft) {
    // Ticks of 2^63 and above are refused. As an example, 116444736000000000 ticks divide to
    // 11644473600 seconds, which is 0 after the epoch offset.
    if (ft >= (1ULL << 63)) return std::nullopt;
    return static_cast<std::int64_t>(ft / 10000000ULL) - kFileTimeUnixEpochSeconds;
}

FILETIME UnixSecondsToFileTime(std::int64_t seconds) {
    return static_cast<FILETIME>(seconds + kFileTimeUnixEpochSeconds) * 10000000ULL;
}

std::optional<std::tm> LocalTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm;
}

std::optional<std::tm> UtcTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (!gmtime_r(&t, &tm)) return std::nullopt;
    return tm;
}

std::optional<std::int64_t> MakeLocalTime(std::tm local) {
    // -1 makes mktime decide daylight saving from the date itself, not from the caller's flag.
    local.tm_isdst = -1;
    // -1 is also a valid answer (one second before 1970), so errno decides.
    errno = 0;
    std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::int64_t FileTimeToLocalTime(FILETIME ft) {
    auto seconds = FileTimeToUnixSeconds(ft);
    if (!seconds) return 0;
    auto local = LocalTime(*seconds);
    if (!local) return 0;
    // The range is checked on the local calendar year. An instant just after 1970 in UTC that is
    // still 1969 locally gives 0, for example 3600 seconds in a zone five hours west.
    const long year = static_cast<long>(local->tm_year) + 1900;
    if (year < 1970 || year > 3000) return 0;
    // The instant itself is the time value; going back through the local
    // calendar would pick the wrong offset in the repeated autumn hour.
    if (*seconds < 0 || *seconds > kTimeValueMax) return 0;
    return *seconds;
}

std::string FormatTime(const std::tm& tm, const std::string& pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out.push_back(c);
            continue;
        }
        char f = pattern[++i];
        // "%#d" style flags drop leading zeros.
        bool noPad = false;
        // A '#' as the last character is not a flag: it becomes the specifier, and the default
        // branch writes "%#".
        if (f == '#' && i + 1 < pattern.size()) {
            noPad = true;
            f = pattern[++i];
        }
        // Width 1 leaves a number unpadded: "%#d" on day 5 gives "5", where "%d" gives "05".
        const int w2 = noPad ? 1 : 2;
        switch (f) {
            case 'a': out += Pick(kDayShort, 7, tm.tm_wday); break;
            case 'A': out += Pick(kDayLong, 7, tm.tm_wday); break;
            case 'b': case 'h': out += Pick(kMonthShort, 12, tm.tm_mon); break;
            case 'B': out += Pick(kMonthLong, 12, tm.tm_mon); break;
            case 'c':
                // %c recurses with a fixed pattern, so its names are English too and its day is
                // space-padded.
                out += FormatTime(tm, "%a %b %e %H:%M:%S %Y");
                break;
            case 'd': AppendNumber(out, tm.tm_mday, w2); break;
            case 'e': AppendNumber(out, tm.tm_mday, 2, ' '); break;
            case 'H': AppendNumber(out, tm.tm_hour, w2); break;
            // On the 12-hour clock hour 0 shows 12 and hour 13 shows 01.
            case 'I': AppendNumber(out, tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, w2); break;
            case 'j': AppendNumber(out, tm.tm_yday + 1, noPad ? 1 : 3); break;
            case 'm': AppendNumber(out, tm.tm_mon + 1, w2); break;
            case 'M': AppendNumber(out, tm.tm_min, w2); break;
            case 'p': out += tm.tm_hour < 12 ? "AM" : "PM"; break;
            case 'S': AppendNumber(out, tm.tm_sec, w2); break;
            case 'y': AppendNumber(out, (static_cast<long>(tm.tm_year) + 1900) % 100, w2); break;
            case 'Y': AppendNumber(out, static_cast<long>(tm.tm_year) + 1900, 1); break;
            case 'z': {
                // tm_gmtoff is in seconds east of UTC. For -19800, 19800/3600 = 5 and
                // (19800/60)%60 = 30, which gives "-0530".
                long off = tm.tm_gmtoff;
                out.push_back(off < 0 ? '-' : '+');
                if (off < 0) off = -off;
                AppendNumber(out, off / 3600, 2);
                AppendNumber(out, (off / 60) % 60, 2);
                break;
            }
            case 'Z': out += tm.tm_zone ? tm.tm_zone : ""; break;
            case '%': out.push_back('%'); break;
            // Unknown specifiers are copied back with any '#' they consumed, so "%#q" stays "%#q".
            default:
                out.push_back('%');
                if (noPad) out.push_back('#');
                out.push_back(f);
                break;
        }
    }
    return out;
}

std::string FormatLocal(std::int64_t seconds, const std::string& pattern) {
    auto tm = LocalTime(seconds);
    return tm ? FormatTime(*tm, pattern) : std::string();
}

std::string FormatUtc(std::int64_t seconds, const std::string& pattern) {
    auto tm = UtcTime(seconds);
    return tm ? FormatTime(*tm, pattern) : std::string();
}

}  // namespace platform
