#pragma once
// The time zone an appointment was made in, as the store describes it
// ([MS-OXOCAL] PidLidTimeZoneStruct and the TZDEFINITION of
// PidLidAppointmentTimeZoneDefinitionStartDisplay), and the conversions
// between its wall clock and UTC. The writers need the zone's own wall clock:
// a recurring series repeats on the zone's days, an all-day event covers the
// zone's dates, whatever zone the program runs in.
#include <cstdint>
#include <optional>
#include <span>

// When the zone changes its offset in a year: the `day`th `dayOfWeek`
// (0 Sunday) of `month` (1 to 12), day 5 meaning the last, at `hour`:`minute`
// on the wall clock in force before the change. `year` non-zero names one
// date instead (then `day` is the day of the month).
struct ZoneTransition {
    std::uint16_t year = 0;
    std::uint16_t month = 0;  // 0: the zone keeps no daylight saving time
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
};

// One rule of the zone. Biases are minutes, UTC minus the wall clock.
struct TimeZoneRule {
    std::int32_t bias = 0;
    std::int32_t standardBias = 0;
    std::int32_t daylightBias = 0;
    ZoneTransition standardDate;  // daylight saving time ends
    ZoneTransition daylightDate;  // daylight saving time starts

    bool HasDaylightTime() const { return standardDate.month != 0 && daylightDate.month != 0; }
    // Minutes east of UTC of the standard and the daylight clock.
    std::int32_t StandardOffset() const { return -(bias + standardBias); }
    std::int32_t DaylightOffset() const { return -(bias + daylightBias); }
};

// A TZSTRUCT (PidLidTimeZoneStruct): 48 bytes. Nothing when the value is
// shorter, or its biases or dates make no zone (an offset beyond 14 hours, a
// month past 12).
std::optional<TimeZoneRule> ParseTimeZoneStruct(std::span<const std::uint8_t> value);

// A TZDEFINITION: the rule in force in `year` (the latest rule that starts
// in or before it, else the first), or nothing when the value's counts and
// sizes do not hold inside it.
std::optional<TimeZoneRule> ParseTimeZoneDefinition(std::span<const std::uint8_t> value, int year);

// Seconds since 1970 on the zone's wall clock for an instant in seconds since
// 1970 UTC, and back. A wall-clock time that occurs twice (the hour repeated
// when daylight saving time ends) is taken as the first; one that never
// occurs, as if the clock had not been put forward yet.
std::int64_t ZoneLocalSeconds(const TimeZoneRule& zone, std::int64_t utcSeconds);
std::int64_t ZoneUtcSeconds(const TimeZoneRule& zone, std::int64_t localSeconds);

// Civil calendar arithmetic without a time zone: days since 1970-01-01 of a
// date, and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

// The day of the month of a transition in `year` (its `day`th weekday, or
// the last).
unsigned TransitionDayOfMonth(const ZoneTransition& t, std::int64_t year);
