/*
 * Reads a zone's biases and yearly transition dates from a 48-byte TZSTRUCT or from a
 * TZDEFINITION's rule list, and converts instants between UTC and that zone's wall clock. Both
 * parsers read dates with ReadTransition and pass the rule through Checked, which bounds the
 * offsets and clears half-set daylight dates. ZoneLocalSeconds finds the year on the standard
 * clock, builds that year's daylight start and end with civil-day arithmetic, and picks the
 * offset. ZoneUtcSeconds inverts it by trying both offsets and keeping those that round-trip.
 */
#include "store/messaging/time_zone_rule.h"

#include <algorithm>

#include "store/ndb/byte_view.h"

using store::ndb::ByteView;

namespace {

// No zone on earth is further than 14 hours from UTC; a little room for
// historical ones, none for garbage.
constexpr std::int32_t kMaxOffsetMinutes = 16 * 60;
// The daylight SYSTEMTIME starts at 32 and takes 16 bytes, so the struct ends at 48.
constexpr std::size_t kTimeZoneStructSize = 48;
// The daylight SYSTEMTIME of a rule starts at 50 and ends at 66.
constexpr std::size_t kZoneRuleSize = 66;
// A zone changes its rules a few times a century; more rules than this is
// no definition.
constexpr std::size_t kMaxZoneRules = 1024;

// A SYSTEMTIME ([MS-DTYP]) of a transition; false when it names no date.
bool ReadTransition(const ByteView& b, std::size_t at, ZoneTransition& t) {
    // Only the first six of the SYSTEMTIME's eight 16-bit fields are read, so seconds and
    // milliseconds are ignored.
    t.year = b.U16(at);
    t.month = b.U16(at + 2);
    t.dayOfWeek = b.U16(at + 4);
    t.day = b.U16(at + 6);
    t.hour = b.U16(at + 8);
    t.minute = b.U16(at + 10);
    // A month of 0 is accepted whatever the other fields hold.
    if (t.month == 0) return true;
    if (t.month > 12 || t.hour > 23 || t.minute > 59) return false;
    // Year 0 is the recurring form, where day 1 to 5 counts weekdays rather than dates.
    if (t.year == 0) return t.dayOfWeek <= 6 && t.day >= 1 && t.day <= 5;
    return t.day >= 1 && t.day <= 31;
}

std::optional<TimeZoneRule> Checked(TimeZoneRule zone) {
    // The sums are widened to 64 bits so that two extreme 32-bit biases cannot overflow.
    const std::int64_t offsets[] = {std::int64_t{zone.bias} + zone.standardBias,
                                    std::int64_t{zone.bias} + zone.daylightBias};
    for (const std::int64_t o : offsets)
        if (o > kMaxOffsetMinutes || o < -kMaxOffsetMinutes) return std::nullopt;
    // If only one date has a month, both are cleared so later code sees either a full daylight
    // period or none.
    if (!zone.HasDaylightTime()) zone.standardDate.month = zone.daylightDate.month = 0;
    return zone;
}

// This rounds toward minus infinity, so FloorDiv(-1, 86400) is -1 and a second before 1970 falls
// on the day before.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

unsigned DaysInMonth(std::int64_t year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[(month - 1) % 12];
}

// The wall-clock reading, in seconds since 1970, at which the transition
// happens in `year`.
std::int64_t TransitionWallClock(const ZoneTransition& t, std::int64_t year) {
    // A dated transition past the month's end is moved back, so day 31 in April becomes 30.
    const unsigned day = t.year != 0 ? std::min<unsigned>(t.day, DaysInMonth(year, t.month))
                                     : TransitionDayOfMonth(t, year);
    return DaysFromCivil(year, t.month, day) * 86400 + t.hour * 3600 + t.minute * 60;
}

bool InDaylightTime(const TimeZoneRule& zone, std::int64_t standardClock) {
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(FloorDiv(standardClock, 86400), year, month, day);
    const std::int64_t begin = TransitionWallClock(zone.daylightDate, year);
    // The end is read on the daylight clock; on the standard clock it comes
    // that much earlier.
    const std::int64_t end = TransitionWallClock(zone.standardDate, year) -
                             std::int64_t{zone.DaylightOffset() - zone.StandardOffset()} * 60;
    if (begin < end) return begin <= standardClock && standardClock < end;
    // A start later than the end means daylight time runs across the new year.
    return standardClock >= begin || standardClock < end;  // southern hemisphere
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March so the leap day comes last; 1970-01-01 gives doe 135080 and
    // era 4, which is 719468 days from the epoch, so the result is 0.
    year -= month <= 2;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

unsigned TransitionDayOfMonth(const ZoneTransition& t, std::int64_t year) {
    const unsigned month = t.month >= 1 && t.month <= 12 ? t.month : 1;
    const std::int64_t first = DaysFromCivil(year, month, 1);
    // 1970-01-01 is day 0, so (0 + 4) % 7 = 4, with 0 meaning Sunday.
    const unsigned firstDow = static_cast<unsigned>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    const unsigned nth = std::clamp<unsigned>(t.day, 1, 5);
    // For the second Sunday of March 2024, March 1 is a Friday (5): (0 + 7 - 5) % 7 = 2, and 1 + 2
    // + 7 gives March 10.
    unsigned day = 1 + (t.dayOfWeek % 7 + 7 - firstDow) % 7 + 7 * (nth - 1);
    while (day > DaysInMonth(year, month)) day -= 7;
    return day;
}

std::optional<TimeZoneRule> ParseTimeZoneStruct(std::span<const std::uint8_t> value) {
    const ByteView b(value);
    // The size check also covers every read below, up to byte 48.
    if (b.size() < kTimeZoneStructSize) return std::nullopt;
    TimeZoneRule zone;
    zone.bias = static_cast<std::int32_t>(b.U32(0));
    zone.standardBias = static_cast<std::int32_t>(b.U32(4));
    zone.daylightBias = static_cast<std::int32_t>(b.U32(8));
    if (!ReadTransition(b, 14, zone.standardDate) || !ReadTransition(b, 32, zone.daylightDate)) return std::nullopt;
    return Checked(zone);
}

std::optional<TimeZoneRule> ParseTimeZoneDefinition(std::span<const std::uint8_t> value, int year) {
    const ByteView b(value);
    if (b.size() < 8) return std::nullopt;
    // Rules start past the header, whose size is at offset 2; the count comes after the key name,
    // whose length is at offset 6.
    const std::size_t rulesAt = 4 + std::size_t{b.U16(2)};
    const std::size_t countAt = 8 + 2 * std::size_t{b.U16(6)};
    if (!b.Has(countAt, 2)) return std::nullopt;
    const std::size_t count = b.U16(countAt);
    // A rule start before the end of the count field would overlap the header, so the value is
    // rejected.
    if (count == 0 || count > kMaxZoneRules || rulesAt < countAt + 2) return std::nullopt;
    if (!b.Has(rulesAt, count * kZoneRuleSize)) return std::nullopt;
    std::optional<TimeZoneRule> chosen;
    int chosenYear = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = rulesAt + i * kZoneRuleSize;
        const int ruleYear = b.U16(at + 6);
        TimeZoneRule zone;
        zone.bias = static_cast<std::int32_t>(b.U32(at + 22));
        zone.standardBias = static_cast<std::int32_t>(b.U32(at + 26));
        zone.daylightBias = static_cast<std::int32_t>(b.U32(at + 30));
        if (!ReadTransition(b, at + 34, zone.standardDate) || !ReadTransition(b, at + 50, zone.daylightDate)) continue;
        const auto checked = Checked(zone);
        if (!checked) continue;
        // The first readable rule stands until a later one that has started.
        if (!chosen || (ruleYear <= year && ruleYear >= chosenYear)) {
            chosen = checked;
            chosenYear = ruleYear;
        }
    }
    return chosen;
}

std::int64_t ZoneLocalSeconds(const TimeZoneRule& zone, std::int64_t utcSeconds) {
    const std::int64_t standard = utcSeconds + std::int64_t{zone.StandardOffset()} * 60;
    if (!zone.HasDaylightTime() || !InDaylightTime(zone, standard)) return standard;
    return utcSeconds + std::int64_t{zone.DaylightOffset()} * 60;
}

std::int64_t ZoneUtcSeconds(const TimeZoneRule& zone, std::int64_t localSeconds) {
    const std::int64_t asStandard = localSeconds - std::int64_t{zone.StandardOffset()} * 60;
    if (!zone.HasDaylightTime()) return asStandard;
    const std::int64_t asDaylight = localSeconds - std::int64_t{zone.DaylightOffset()} * 60;
    // Both results are checked by converting them back to the wall clock.
    const bool standardHolds = ZoneLocalSeconds(zone, asStandard) == localSeconds;
    const bool daylightHolds = ZoneLocalSeconds(zone, asDaylight) == localSeconds;
    // When the hour repeats, the daylight reading is the earlier instant. When the time falls in a
    // gap, neither result holds and the standard reading is used.
    if (standardHolds && daylightHolds) return std::min(asStandard, asDaylight);
    if (daylightHolds) return asDaylight;
    return asStandard;
}
