#pragma once
// The times of an event that follow the appointment's own wall clock rather
// than UTC: a recurring series (its rule repeats on the days of the zone it
// was made in, so its start is written on that zone's clock with the zone
// beside it) and an all-day event (whose dates are the zone's dates). The
// iCalendar writer writes every other event's times in UTC.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/messaging/time_zone_rule.h"

struct ItemRecord;

struct ZonedEventTimes {
    // The VTIMEZONE component the times refer to; empty when they are dates.
    std::vector<std::pair<std::string, std::string>> timeZone;
    // DTSTART, DTEND, RRULE and EXDATE lines, names with their parameters.
    std::vector<std::pair<std::string, std::string>> lines;
    // Set when `lines` hold an RRULE: the series' clock, on which its
    // changed instances are written.
    struct SeriesClock {
        bool allDay = false;
        std::string zoneName;               // TZID of the times; empty for dates
        std::optional<TimeZoneRule> zone;  // none: the clock is UTC
    };
    std::optional<SeriesClock> series;
};

// A time on the series' own clock (minutes since 1601-01-01, the form of
// the recurrence pattern's times) as a property `name` with its parameters
// and value: "DTSTART;TZID=zone" "20240322T140000", or for an all-day
// series "DTSTART;VALUE=DATE" "20240322". Nothing for a time out of range.
std::optional<std::pair<std::string, std::string>> SeriesTimeLine(const ZonedEventTimes& times, const std::string& name,
                                                                  std::uint32_t minutes);

// A stored instant (FILETIME, UTC) on the series' clock, in minutes since
// 1601-01-01; nothing when out of range.
std::optional<std::uint32_t> SeriesClockMinutes(const ZonedEventTimes& times, std::uint64_t filetime);

// The event's times when it is all-day or a series whose pattern this
// writer can write; nothing when its times are plain UTC instants, or when
// the store lost what they would need. A recurring item whose pattern cannot
// be written (unreadable, or of another calendar) is saved as its first
// occurrence, and a note in `notes` says so.
std::optional<ZonedEventTimes> ZonedTimes(const ItemRecord& item, std::vector<std::string>& notes);
