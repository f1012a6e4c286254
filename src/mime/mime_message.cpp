#include "mime/mime_message.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/filetime.h"

namespace mime {

bool MimeMessage::SetDate(int year, int month, int day, int hour, int minute, int second) {
    // Out-of-range fields are normalised by the conversion (day 32 is the
    // next month's first), but must not overflow on the way there.
    constexpr int kLimit = 1000000;
    for (int v : {year, month, day, hour, minute, second})
        if (v < -kLimit || v > kLimit) return false;
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    const auto t = platform::MakeLocalTime(local);
    if (!t || *t < 0) return false;
    const auto lt = platform::LocalTime(*t);
    const auto ut = platform::UtcTime(*t);
    if (!lt || !ut) return false;

    int dayDiff = lt->tm_mday - ut->tm_mday;
    if (dayDiff > 1) dayDiff = -1;  // the local date is in the previous month
    if (dayDiff < -1) dayDiff = 1;
    const int offset = dayDiff * 1440 + (lt->tm_hour - ut->tm_hour) * 60 + (lt->tm_min - ut->tm_min);
    const int absOffset = std::abs(offset);

    char text[96];
    std::snprintf(text, sizeof text, "%s, %d %s %ld %02d:%02d:%02d %c%02d%02d",
                  platform::FormatTime(*lt, "%a").c_str(), lt->tm_mday,
                  platform::FormatTime(*lt, "%b").c_str(), static_cast<long>(lt->tm_year) + 1900,
                  lt->tm_hour, lt->tm_min, lt->tm_sec, offset < 0 ? '-' : '+', absOffset / 60,
                  absOffset % 60);
    SetFieldValue("Date", text);
    return true;
}

}  // namespace mime
