#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A store time (FILETIME, UTC) as an iCalendar UTC date-time,
// "20240105T093000Z" (RFC 5545 section 3.3.5, form 2): the instant itself,
// whatever zone the writer runs in. Nothing when the time lies outside the
// years that form can hold (a FILETIME of 2^63 or more, or after 9999).
std::optional<std::string> UtcDateTimeText(std::uint64_t filetime);

// A stored calendar date (a birthday, an anniversary) as an ISO 8601 date,
// "1955-03-04". Clients store such a date as a midnight, in UTC or in their
// own zone converted to UTC, so the midnight in UTC nearest to the stored
// instant gives the date; the writer's own zone plays no part, and dates
// before 1970 are dates like any other.
std::optional<std::string> IsoDateText(std::uint64_t filetime);
