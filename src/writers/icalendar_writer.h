#pragma once
#include <optional>
#include <string>

#include "writers/write_result.h"

class PstClass;
struct ItemRecord;

namespace writers {

// The iCalendar text (RFC 5545, UTF-8, CR LF line ends, folded lines) of an
// appointment or meeting item: one VCALENDAR with VERSION and PRODID and one
// VEVENT with UID, DTSTAMP and DTSTART, its times in UTC, subject, organiser,
// attendees, description, location, busy status, category, importance, the
// recurrence rule where the record determines one, and the reminder. Serves
// the records of both reader classes: the record knows how its texts are
// stored. Nothing when the item holds neither schedule nor message properties.
std::optional<std::string> ICalendarText(const PstClass& reader, const ItemRecord& record);

// Writes that text as a new file at `path` (see WriteNewFile).
WriteResult WriteICalendar(const PstClass& reader, const ItemRecord& record, const std::string& path);

}  // namespace writers
