#pragma once
// The times of an event that follow the appointment's own wall clock rather
// than UTC: a recurring series (its rule repeats on the days of the zone it
// was made in, so its start is written on that zone's clock with the zone
// beside it) and an all-day event (whose dates are the zone's dates). The
// iCalendar writer writes every other event's times in UTC.
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ItemRecord;

struct ZonedEventTimes {
    // The VTIMEZONE component the times refer to; empty when they are dates.
    std::vector<std::pair<std::string, std::string>> timeZone;
    // DTSTART, DTEND, RRULE and EXDATE lines, names with their parameters.
    std::vector<std::pair<std::string, std::string>> lines;
};

// The event's times when it is all-day or a series whose pattern this
// writer can write; nothing when its times are plain UTC instants, or when
// the store lost what they would need. A recurring item whose pattern cannot
// be written (unreadable, or of another calendar) is saved as its first
// occurrence, and a note in `notes` says so.
std::optional<ZonedEventTimes> ZonedTimes(const ItemRecord& item, std::vector<std::string>& notes);
