#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "writers/writer_context.h"

class PstClass;
struct ItemRecord;

// The iCalendar writer: an appointment or a meeting request as an iCalendar
// text (RFC 5545), for items of Unicode and of ANSI stores alike (the record
// knows how its texts are stored).
//
// One VCALENDAR with VERSION and PRODID, holding one VEVENT with UID,
// DTSTAMP and DTSTART; a time is the stored instant in UTC, so the file does
// not depend on the zone it is written in, except where the event follows
// the appointment's own wall clock: a recurring series is written on the
// clock of the zone it was made in (with that zone's VTIMEZONE, its RRULE and
// the EXDATEs of its deleted instances), and an all-day event as the dates
// it covers there (event_times.h). UTF-8 throughout, CR LF line
// ends, lines folded at 75 octets, every text value escaped so that no value
// can end its line or its component. The event holds the subject, organiser,
// attendees, description, location, busy status, category, importance, the
// recurrence rule where the record determines one, and the reminder.
//
// The item is only read.

// The calendar's bytes; nothing, with the reason in *error, for an item that
// holds neither schedule nor message properties.
std::optional<std::string> BuildICalendar(WriteContext& context, const ItemRecord& item, std::string* error);

// The scheduling method (RFC 5546) of a meeting message's class, ASCII
// case-insensitive: "REQUEST" for IPM.Schedule.Meeting.Request, "REPLY" for
// the responses (IPM.Schedule.Meeting.Resp.*), "CANCEL" for
// IPM.Schedule.Meeting.Canceled; null for any other class.
const char* MeetingMethodOfClass(std::u16string_view messageClass);

// The calendar of a meeting message, as the text/calendar part its mail
// carries: the same event with a METHOD line. A reply names its sender as the
// attendee, with the answer its class gives, and its recipient as the
// organiser; a cancellation's event is CANCELLED.
std::optional<std::string> BuildMeetingCalendar(WriteContext& context, const ItemRecord& item, const char* method,
                                                std::string* error);

// Writes the calendar to `path`, which must not exist yet: an existing file is
// never replaced, and the store itself is refused. The file appears whole or
// not at all.
WriteResult WriteICalendar(PstClass& reader, const ItemRecord& item, const std::string& path,
                           const WriterOptions& options = {});
