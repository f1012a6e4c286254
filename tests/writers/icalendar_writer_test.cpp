// The iCalendar writer on hand-built appointment records, read back by the
// icalendar package.
#include "writers/icalendar_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/pst_class.h"
#include "storebuilder/calendar_values.h"
#include "writer_support.h"

using writertest::AsParsed;
using writertest::FileTimeOf;
using writertest::ReadFile;
using writertest::Utf16Text;

namespace {

// Creates the envelope only when it is missing, so the other envelope fields of Meeting survive;
// the subject record is always replaced.
void SetSubject(ItemRecord& r, std::u16string_view subject) {
    if (!r.pEnvelope) r.pEnvelope = std::make_unique<EnvelopeRecord>();
    r.pEnvelope->PidTagSubject = std::make_unique<SubjectRecord>();
    r.pEnvelope->PidTagSubject->text = Utf16Text(subject);
}

// The SMTP address is set only when given, so an empty one leaves the attendee without an address,
// which the writer gives as "invalid:nomail".
RecipientRecord Recipient(std::int32_t type, std::u16string_view name, std::u16string_view smtp) {
    RecipientRecord r;
    r.PidTagRecipientType = type;
    r.PidTagDisplayName = Utf16Text(name);
    if (!smtp.empty()) r.PidTagSmtpAddress = Utf16Text(smtp);
    return r;
}

// Each stored value maps to a line EventCarriesTheRecordInUtc checks: importance 2 to the
// importance field, busy status 1 to STATUS TENTATIVE, colour 8 to CATEGORIES BIRTHDAY, a
// 15-minute reminder to a TRIGGER of -900 seconds, and recipient types 1 and 2 to required and
// optional participants.
std::unique_ptr<ItemRecord> Meeting() {
    auto r = std::make_unique<ItemRecord>();
    r->nItemType = ITEM_TYPE_APPOINTMENT;
    // Becomes the event's UID exactly as written.
    r->entryIdHex = u"00000000ABCDEF0124000000";
    r->PidTagCreationTime = FileTimeOf(2024, 1, 2, 8, 15);
    // Both DTSTAMP and LAST-MODIFIED take this time.
    r->PidTagLastModificationTime = FileTimeOf(2024, 1, 3, 9, 30);
    SetSubject(*r, u"Planning, Q1; \u65e5\u672c");
    EnvelopeRecord& e = *r->pEnvelope;
    e.PidTagBody = Utf16Text(u"Line one\r\nLine two \\ done");
    e.PidTagSentRepresentingName = Utf16Text(u"Olga \"O\" Organiser");
    e.PidTagSentRepresentingEmailAddress = Utf16Text(u"olga@example.com");
    e.hasPidTagImportance = 1;
    e.PidTagImportance = 2;
    r->pSchedule = std::make_unique<ScheduleRecord>();
    ScheduleRecord& s = *r->pSchedule;
    s.PidLidAppointmentStartWhole = FileTimeOf(2024, 1, 5, 10);
    s.PidLidAppointmentEndWhole = FileTimeOf(2024, 1, 5, 11, 30);
    // Only a description is stored, no zone structure, and the event carries no TZID: its times
    // come out in UTC.
    s.PidLidTimeZoneDescription = Utf16Text(u"(UTC+01:00) Amsterdam, Berlin");
    s.PidLidLocation = Utf16Text(u"Room 4.01, Building B");
    s.hasPidLidBusyStatus = 1;
    s.PidLidBusyStatus = 1;
    s.PidLidAppointmentColor = 8;
    s.PidLidReminderSet = 1;
    s.PidLidReminderDelta = 15;
    r->recipients.push_back(Recipient(1, u"Bob, Receiver", u"bob@example.com"));
    r->recipients.push_back(Recipient(2, u"Carol", u""));
    return r;
}

// Builds the text without writing a file; nullopt means the builder refused the record, and its
// error text is dropped.
std::optional<std::string> Calendar(PstClass& reader, const ItemRecord& item) {
    WriteContext context(reader);
    std::string error;
    return BuildICalendar(context, item, &error);
}

// Each call uses a fresh reader and returns the first file's result; callers that reuse a name
// delete the file between calls.
writertest::Parsed WriteAndParse(const ItemRecord& r, const testsupport::TempDir& dir, const std::string& name) {
    PstClass reader;
    const WriteResult w = WriteICalendar(reader, r, dir.file(name));
    EXPECT_TRUE(w.ok());
    return writertest::ParseFiles("ical", {w.path})[0];
}

TEST(ICalendarWriter, EventCarriesTheRecordInUtc) {
    testsupport::TempDir dir;
    const auto r = Meeting();
    const writertest::Parsed p = WriteAndParse(*r, dir, "meeting.ics");
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.Get("VERSION"), "2.0");
    EXPECT_EQ(p.Get("PRODID"), "-//OST Recovery//Item writer//EN");
    EXPECT_EQ(p.Get("UID"), "00000000ABCDEF0124000000");
    EXPECT_EQ(p.Get("DTSTAMP"), "20240103T093000Z");
    EXPECT_EQ(p.Get("DTSTART"), "20240105T100000Z");
    EXPECT_EQ(p.Get("DTEND"), "20240105T113000Z");
    EXPECT_EQ(p.Get("CREATED"), "20240102T081500Z");
    EXPECT_EQ(p.Get("LAST-MODIFIED"), "20240103T093000Z");
    EXPECT_EQ(p.Get("SUMMARY"), "Planning, Q1; \xe6\x97\xa5\xe6\x9c\xac");
    // The CRLF in the body reads back as a single "\n", and the backslash survives the escaping.
    EXPECT_EQ(p.Get("DESCRIPTION"), "Line one\nLine two \\ done");
    EXPECT_EQ(p.Get("LOCATION"), "Room 4.01, Building B");
    EXPECT_EQ(p.Get("ORGANIZER"), "mailto:olga@example.com");
    // The double quotes of the stored name do not reach the parsed CN.
    EXPECT_EQ(p.Get("ORGANIZER;CN"), "Olga O Organiser");
    EXPECT_EQ(p.All("ATTENDEE"), (std::vector<std::string>{"mailto:bob@example.com", "invalid:nomail"}));
    EXPECT_EQ(p.All("ATTENDEE;CN"), (std::vector<std::string>{"Bob, Receiver", "Carol"}));
    EXPECT_EQ(p.All("ATTENDEE;ROLE"), (std::vector<std::string>{"REQ-PARTICIPANT", "OPT-PARTICIPANT"}));
    EXPECT_EQ(p.Get("STATUS"), "TENTATIVE");
    EXPECT_EQ(p.Get("CATEGORIES"), "BIRTHDAY");
    EXPECT_EQ(p.Get("X-MICROSOFT-CDO-IMPORTANCE"), "2");
    EXPECT_EQ(p.Get("VALARM.TRIGGER"), "-900");
    EXPECT_EQ(p.Get("VALARM.ACTION"), "DISPLAY");
    EXPECT_FALSE(p.Has("TZID"));
}

// An organiser or attendee without an address whose name is an address (as
// a client shows an address without a name) has that address, as the .eml's
// From and To take it; a name that is no address keeps "invalid:nomail".
TEST(ICalendarWriter, ANameThatIsAnAddressGivesTheAddress) {
    testsupport::TempDir dir;
    const struct {
        std::u16string organizer;
        std::string want;
    } cases[] = {
        {u"someone@example.com", "mailto:someone@example.com"},
        {u"<someone@example.com>", "mailto:someone@example.com"},
        {u"Someone Else", "invalid:nomail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.organizer));
        auto r = Meeting();
        // The organiser keeps only a name and Carol's name is an address with no SMTP property, so
        // both addresses can only come from the names.
        r->pEnvelope->PidTagSentRepresentingName = Utf16Text(c.organizer);
        r->pEnvelope->PidTagSentRepresentingEmailAddress = {};
        r->recipients[1] = Recipient(2, u"carol@example.com", u"");
        const writertest::Parsed p = WriteAndParse(*r, dir, "organizer.ics");
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_EQ(p.Get("ORGANIZER"), c.want);
        EXPECT_EQ(p.All("ATTENDEE"), (std::vector<std::string>{"mailto:bob@example.com", "mailto:carol@example.com"}));
        // Removed so that the next round writes the same name with no file in the way.
        std::filesystem::remove(dir.file("organizer.ics"));
    }
}

// Each value goes into subject, body, location and organiser name at once; one SUMMARY and a count
// of one show that no line break or END/BEGIN inside a value split the event, and the organiser's
// address stays the stored one.
TEST(ICalendarWriter, HostileSummariesStayInTheirOneEvent) {
    const std::u16string values[] = {
        u"x\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nSUMMARY:injected",
        u"x\nEND:VCALENDAR\nBEGIN:VCALENDAR",
        u"Smith, Jr",
        u"A;B",
        // A backslash before "n", "," or ";" is left out: the icalendar
        // package reads such an escaped backslash wrongly (the vCard table has it).
        u"C:\\back\\slash\\",
        u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u0420\u0443\u0441\u0441\u043a\u0438\u0439 \U0001F600 "
        u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e",
    };
    testsupport::TempDir dir;
    PstClass reader;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        auto r = Meeting();
        SetSubject(*r, values[i]);
        r->pEnvelope->PidTagBody = Utf16Text(values[i]);
        r->pSchedule->PidLidLocation = Utf16Text(values[i]);
        r->pEnvelope->PidTagSentRepresentingName = Utf16Text(values[i]);
        const WriteResult w = WriteICalendar(reader, *r, dir.file(std::to_string(i) + ".ics"));
        ASSERT_TRUE(w.ok());
        paths.push_back(w.path);
    }
    const auto parsed = writertest::ParseFiles("ical", paths);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(i);
        const writertest::Parsed& p = parsed[i];
        EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_EQ(p.count, 1);
        // The expected text is the value's UTF-8 passed through AsParsed, and each of the four
        // fields must match it.
        const std::string v = AsParsed(platform::Utf16ToUtf8(values[i]));
        EXPECT_EQ(p.All("SUMMARY"), std::vector<std::string>{v});
        EXPECT_EQ(p.Get("DESCRIPTION"), v);
        EXPECT_EQ(p.Get("LOCATION"), v);
        EXPECT_EQ(p.All("ORGANIZER"), std::vector<std::string>{"mailto:olga@example.com"});
    }
}

// Two process zones with different offsets must give byte-identical files, and a start in 1955,
// before the 1970 epoch of the C time functions, still comes out in UTC.
TEST(ICalendarWriter, FilesAreTheSameInEveryZone) {
    auto r = Meeting();
    r->pSchedule->PidLidAppointmentStartWhole = FileTimeOf(1955, 3, 4, 23, 30);  // before 1970
    r->pSchedule->PidLidAppointmentEndWhole = FileTimeOf(1955, 3, 5, 0, 30);
    testsupport::TempDir dir;
    PstClass reader;
    std::string files[2];
    const char* zones[] = {"America/New_York", "Asia/Kolkata"};
    for (int i = 0; i < 2; ++i) {
        testsupport::ZoneScope zone(zones[i]);
        // The files are named "z0" and "z1", one per zone.
        const WriteResult w = WriteICalendar(reader, *r, dir.file(std::string("z") + char('0' + i)));
        ASSERT_TRUE(w.ok());
        files[i] = ReadFile(w.path);
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_NE(files[0].find("\r\nDTSTART:19550304T233000Z\r\n"), std::string::npos) << files[0];
    EXPECT_NE(files[0].find("\r\nDTEND:19550305T003000Z\r\n"), std::string::npos) << files[0];
}

TEST(ICalendarWriter, WhatTheRecordLacksIsLeftOutOrFilledSoundly) {
    PstClass reader;
    // A record with no envelope: only a creation time and a schedule.
    ItemRecord r;
    r.pSchedule = std::make_unique<ScheduleRecord>();
    r.pSchedule->PidLidReminderSet = 1;  // with a delta of 0
    // With no modification time stored, DTSTAMP and CREATED both take this time.
    r.PidTagCreationTime = FileTimeOf(2020, 2, 29, 12);
    r.pSchedule->PidLidAppointmentStartWhole = 1ULL << 63;  // no time at all
    r.pSchedule->PidLidAppointmentEndWhole = FileTimeOf(2020, 3, 1);
    const std::string text = Calendar(reader, r).value_or("");
    // A lost start is left out, never made up from another time of the
    // item; so is the end that it would begin.
    EXPECT_NE(text.find("\r\nDTSTAMP:20200229T120000Z\r\nCREATED:20200229T120000Z\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("DTSTART"), std::string::npos) << text;
    EXPECT_EQ(text.find("DTEND"), std::string::npos);
    EXPECT_EQ(text.find("ORGANIZER"), std::string::npos);
    EXPECT_EQ(text.find("TRANSP"), std::string::npos);  // no busy status stored
    EXPECT_EQ(text.find("X-MICROSOFT-CDO-IMPORTANCE"), std::string::npos);
    // A reminder set with a delta of 0 still gets a VALARM, triggered at the start.
    EXPECT_NE(text.find("\r\nBEGIN:VALARM\r\nTRIGGER:-PT0M\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nUID:"), std::string::npos);
    EXPECT_EQ(text, Calendar(reader, r).value_or(""));  // the same UID every time

    // A negative delta turns the sign round: -10 gives a trigger 10 minutes after the start.
    r.pSchedule->PidLidReminderDelta = -10;  // after the start
    EXPECT_NE(Calendar(reader, r)->find("\r\nTRIGGER:PT10M\r\n"), std::string::npos);

    // With no schedule there is no text, and no file is created.
    ItemRecord none;
    EXPECT_FALSE(Calendar(reader, none));
    testsupport::TempDir dir;
    EXPECT_FALSE(WriteICalendar(reader, none, dir.file("none.ics")).ok());
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.ics")));
}

TEST(ICalendarWriter, RecurrenceRuleFromThePattern) {
    // Start Friday 2024-01-05 10:00 UTC, 05:00 in New York.
    const std::uint32_t jan5 = storebuilder::PatternDate(2024, 1, 5);
    struct Case {
        const char* label;
        std::uint16_t pattern, calendar;
        std::uint32_t period, mask, day, nth, endType, count, endDate;
        const char* rule;  // null: none, and a note
    };
    // Daily periods count minutes: 2880 / 1440 gives INTERVAL=2, 1440 gives no INTERVAL, and 90 is
    // no whole day, so no rule. Weekly masks read bit by bit from Sunday: 0x0A sets Monday and
    // Wednesday, 0x20 Friday, 0x3E Monday to Friday; nth 5 becomes BYSETPOS=-1.
    // BYMONTHDAY=28,29,30,31 with BYSETPOS=-1 picks a month's last day of those, so February gets
    // the 28th or 29th.
    const Case cases[] = {
        {"every 2 days, 5 times", 0, 0, 2880, 0, 0, 0, 0x2022, 5, 0, "FREQ=DAILY;COUNT=5;INTERVAL=2"},
        {"daily until a date", 0, 0, 1440, 0, 0, 0, 0x2021, 0, storebuilder::PatternDate(2024, 3, 1),
         "FREQ=DAILY;UNTIL=20240301T100000Z"},
        {"every other Monday and Wednesday", 1, 0, 2, 0x0A, 0, 0, 0x2023, 0, 0, "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=SU"},
        {"monthly on the 5th", 2, 0, 1, 0, 5, 0, 0x2023, 0, 0, "FREQ=MONTHLY;BYMONTHDAY=5"},
        {"monthly on the 31st", 2, 0, 1, 0, 31, 0, 0x2023, 0, 0, "FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1"},
        {"yearly on 5 January", 2, 0, 12, 0, 5, 0, 0xFFFFFFFF, 0, 0, "FREQ=YEARLY;BYMONTHDAY=5;BYMONTH=1"},
        {"last day of every 3 months", 4, 0, 3, 0, 0, 0, 0x2023, 0, 0, "FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=-1"},
        {"first Friday monthly", 3, 0, 1, 0x20, 0, 1, 0x2023, 0, 0, "FREQ=MONTHLY;BYDAY=FR;BYSETPOS=1"},
        {"last weekday monthly", 3, 0, 1, 0x3E, 0, 5, 0x2023, 0, 0, "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
        {"a period of minutes", 0, 0, 90, 0, 0, 0, 0x2023, 0, 0, nullptr},
        {"a lunar calendar", 2, 6, 1, 0, 5, 0, 0x2023, 0, 0, nullptr},
        {"after no instance", 0, 0, 1440, 0, 0, 0, 0x2022, 0, 0, nullptr},
    };
    testsupport::TempDir dir;
    PstClass reader;
    std::vector<std::string> paths;
    std::vector<std::vector<std::string>> notes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        auto r = Meeting();
        r->PidLidRecurring = 1;
        ScheduleRecord& s = *r->pSchedule;
        AppointmentRecurrence p;
        p.patternType = k.pattern;
        p.calendarType = k.calendar;
        p.period = k.period;
        p.dayOfWeekMask = k.mask;
        p.dayOfMonth = k.day;
        p.nthWeek = k.nth;
        p.endType = k.endType;
        p.occurrenceCount = k.count;
        // UNTIL takes this date at the start's time, 10:00 UTC.
        p.endDate = k.endDate;
        p.startDate = jan5;
        // 300 minutes after local midnight, 05:00 in the New York zone set next, which is 10:00
        // UTC.
        p.startTimeOffset = 5 * 60;
        s.PidLidAppointmentRecur = p;
        s.PidLidTimeZoneStruct = storebuilder::TimeZoneStructBytes(storebuilder::NewYorkZone());
        WriteContext context(reader);
        std::string error;
        const auto text = BuildICalendar(context, *r, &error);
        ASSERT_TRUE(text);
        // Each build's notes are kept: a case without a rule must leave exactly one, a case with a
        // rule none.
        notes.push_back(context.notes);
        paths.push_back(dir.file(std::to_string(i) + ".ics"));
        // BuildICalendar writes no file, so the text is saved here for the parser.
        std::ofstream(paths.back(), std::ios::binary) << *text;
    }
    const auto parsed = writertest::ParseFiles("ical", paths);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_TRUE(parsed[i].errors.empty()) << parsed[i].errors.front();
        EXPECT_EQ(parsed[i].Get("RRULE"), cases[i].rule ? cases[i].rule : "<absent>");
        // The start stays the same instant either way.
        EXPECT_EQ(parsed[i].Get("DTSTART"), "20240105T100000Z");
        EXPECT_EQ(notes[i].size(), cases[i].rule ? 0u : 1u);
    }
}

// Times and patterns at the edges of what the fields can hold still give
// files the parser reads.
TEST(ICalendarWriter, ExtremeTimesAndPatternsStayReadable) {
    struct Case {
        const char* label;
        std::uint64_t start;
        bool allDay;
        std::uint32_t endDate, deleted;
    };
    const std::uint64_t kFirstDay = 504911232000000000ULL;  // 3201-01-01
    const Case cases[] = {
        {"the last day", FileTimeOf(9999, 12, 31, 23), true, 0x5AE980DF, 0},
        {"the last day, a series", FileTimeOf(9999, 12, 31, 23), false, 0x5AE980DF, 0xFFFFFFFF},
        {"the first day", 0, false, 0, 0},
        {"no end date at all", kFirstDay, false, 0xFFFFFFFF, 0xFFFFFFFF},
        {"an end before the start", kFirstDay, true, 0, 1},
    };
    testsupport::TempDir dir;
    PstClass reader;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto r = Meeting();
        r->PidLidRecurring = 1;
        ScheduleRecord& s = *r->pSchedule;
        // The all-day flag comes from the case, so both timed and all-day forms meet the extremes.
        s.PidLidAppointmentSubType = cases[i].allDay;
        s.PidLidAppointmentStartWhole = cases[i].start;
        // 36,000,000,000 ticks of 100 ns are 3600 seconds, an event of one hour.
        s.PidLidAppointmentEndWhole = cases[i].start + 36000000000ULL;
        s.PidLidTimeZoneStruct = storebuilder::TimeZoneStructBytes(storebuilder::KolkataZone());
        AppointmentRecurrence p;
        p.patternType = 0;
        p.period = 1440;
        p.endType = 0x2021;
        p.endDate = cases[i].endDate;
        // The pattern starts and ends on the same date in every case.
        p.startDate = cases[i].endDate;
        // 1439 minutes after midnight, the last minute of a day.
        p.startTimeOffset = 1439;
        p.deletedInstanceDates = {cases[i].deleted, 0};
        s.PidLidAppointmentRecur = p;
        const WriteResult w = WriteICalendar(reader, *r, dir.file(std::to_string(i) + ".ics"));
        ASSERT_TRUE(w.ok());
        paths.push_back(w.path);
    }
    const auto parsed = writertest::ParseFiles("ical", paths);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Only parsing without errors and a single calendar are required here.
        EXPECT_TRUE(parsed[i].errors.empty()) << cases[i].label << ": " << parsed[i].errors.front();
        EXPECT_EQ(parsed[i].count, 1) << cases[i].label;
    }
}

// A series with as many changed instances as a pattern can list: one
// override per changed day that holds something, in the order of the days
// whatever order the store lists them in, the exception listed last for a day
// winning, and the series' texts where an instance has none of its own.
TEST(ICalendarWriter, EveryChangedInstanceOfALongSeriesIsOneOverrideInDayOrder) {
    // Pattern dates and offsets count minutes, so one day is 1440 and jan5 + k * kDay is the k-th
    // day of the series.
    constexpr std::uint32_t kDay = 1440;
    const std::uint32_t jan5 = storebuilder::PatternDate(2024, 1, 5);
    constexpr std::uint32_t kDays = 65533;  // with the two below, the most a pattern holds
    auto r = Meeting();
    r->PidLidRecurring = 1;
    ScheduleRecord& s = *r->pSchedule;
    s.PidLidTimeZoneStruct = storebuilder::TimeZoneStructBytes(storebuilder::NewYorkZone());
    AppointmentRecurrence p;
    p.patternType = 0;
    p.period = kDay;
    p.endType = kRecurNeverEnd;
    p.startDate = jan5;
    p.startTimeOffset = 5 * 60;
    p.endTimeOffset = 6 * 60;
    // Listed last day first; the day after the last is changed but holds
    // nothing, the day after that deleted only.
    for (std::uint32_t k = kDays + 1; k-- > 0;) p.modifiedInstanceDates.push_back(jan5 + k * kDay);
    // Each modified day is also deleted, plus day kDays + 1, which is deleted only; the test
    // expects a single EXDATE line in all.
    p.deletedInstanceDates = p.modifiedInstanceDates;
    p.deletedInstanceDates.push_back(jan5 + (kDays + 1) * kDay);
    // kDays exceptions, days kDays - 1 down to 0, each moved from 05:00 to 06:00 for an hour; only
    // day 1 sets a subject, marked by kAroSubject, the others take the series' texts.
    for (std::uint32_t k = kDays; k-- > 0;) {
        RecurrenceException e;
        e.originalStartDate = jan5 + k * kDay + 5 * 60;
        e.startDateTime = jan5 + k * kDay + 6 * 60;
        e.endDateTime = e.startDateTime + 60;
        if (k == 1) {
            e.overrideFlags = kAroSubject;
            e.subject = u"Moved";
        }
        p.exceptions.push_back(e);
    }
    // A second exception for the first day, and one for a day not changed.
    RecurrenceException again;
    // A second exception for day 0, listed after the first: it wins, so the first override starts
    // at 08:00, not 06:00.
    again.originalStartDate = jan5 + 5 * 60;
    again.startDateTime = jan5 + 8 * 60;
    again.endDateTime = again.startDateTime + 60;
    p.exceptions.push_back(again);
    RecurrenceException unchanged = again;
    // Its original start is the day before the series, not one of the modified days, so it gives
    // no override.
    unchanged.originalStartDate = jan5 - kDay + 5 * 60;
    p.exceptions.push_back(unchanged);
    s.PidLidAppointmentRecur = p;

    PstClass reader;
    const std::optional<std::string> text = Calendar(reader, *r);
    ASSERT_TRUE(text);
    // The events' lines, unfolded, by event: the first of each name (the
    // reminder's DESCRIPTION comes after the event's).
    struct Event {
        std::string recurrenceId, start, summary, location, description;
    };
    std::vector<Event> events;
    std::size_t exdates = 0;
    // Keeps, per event, the first value of each wanted property; EXDATE lines are counted wherever
    // they stand, other lines before the first BEGIN:VEVENT or without a colon are skipped.
    const auto take = [&](const std::string& line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) return;
        // min works because a colon was found: a line without ';' gives npos, which is larger.
        const std::string name = line.substr(0, std::min(line.find(';'), colon));
        if (line == "BEGIN:VEVENT") {
            events.emplace_back();
        } else if (name == "EXDATE") {
            ++exdates;
        } else if (!events.empty()) {
            Event& e = events.back();
            std::string* field = name == "RECURRENCE-ID" ? &e.recurrenceId
                                 : name == "DTSTART"     ? &e.start
                                 : name == "SUMMARY"     ? &e.summary
                                 : name == "LOCATION"    ? &e.location
                                 : name == "DESCRIPTION" ? &e.description
                                                         : nullptr;
            if (field && field->empty()) *field = line.substr(colon + 1);
        }
    };
    // Unfolds folded lines: a line starting with a space continues the one before, so a logical
    // line reaches take only when the next begins; the first call gets an empty string and returns
    // at once.
    std::string pending;
    for (std::size_t at = 0; at < text->size();) {
        std::size_t end = text->find("\r\n", at);
        if (end == std::string::npos) end = text->size();
        const std::string_view line(text->data() + at, end - at);
        if (!line.empty() && line[0] == ' ') {
            pending.append(line.substr(1));
        } else {
            take(pending);
            pending.assign(line);
        }
        // Steps past the CRLF; on the last line end is the text's size, so at passes it and the
        // loop stops.
        at = end + 2;
    }
    // Hands over the last logical line, which no following line flushed.
    take(pending);
    EXPECT_EQ(exdates, 1u);
    // The master plus one override per day with an exception; the changed but empty day and the
    // day before the series add none.
    ASSERT_EQ(events.size(), 1u + kDays);
    const Event& master = events[0];
    EXPECT_EQ(master.recurrenceId, "");
    // RECURRENCE-ID values have a fixed width, so string order is day order; starting at 2
    // compares events[1] with events[2] and skips the summary of events[2], the one called
    // "Moved".
    for (std::size_t i = 2; i < events.size(); ++i) {
        ASSERT_LT(events[i - 1].recurrenceId, events[i].recurrenceId) << i;
        if (i != 2) {
            ASSERT_EQ(events[i].summary, master.summary) << i;
        }
    }
    // These are the pattern's local times with no Z: 05:00 is its start offset, 08:00 the later of
    // the two day-0 exceptions.
    EXPECT_EQ(events[1].recurrenceId, "20240105T050000");
    EXPECT_EQ(events[1].start, "20240105T080000");
    EXPECT_EQ(events[1].summary, master.summary);
    EXPECT_EQ(events[1].location, master.location);
    EXPECT_EQ(events[1].description, master.description);
    EXPECT_EQ(events[2].recurrenceId, "20240106T050000");
    EXPECT_EQ(events[2].start, "20240106T060000");
    EXPECT_EQ(events[2].summary, "Moved");
    EXPECT_EQ(events[2].location, master.location);
    EXPECT_NE(master.summary, "");
    EXPECT_NE(master.location, "");
    EXPECT_NE(master.description, "");
}

// An all-day event covers the same dates wherever the file is written: the
// dates of the zone it was made in, or without one the midnight nearest to
// the stored start.
TEST(ICalendarWriter, AllDayEventsAreDatesOfTheirZone) {
    struct Case {
        const char* label;
        std::uint64_t start, end;
        bool newYork, kolkata;
        const char* first;
        const char* next;
    };
    // New York's 04:00 UTC is midnight on 9 October at UTC-4, and Kolkata's 18:30 UTC on the 8th
    // is midnight of the 9th at +5:30. Without a zone the nearest midnight wins: 04:00 is 4 hours
    // after that of the 9th, 18:30 on the 8th 5.5 hours before it. With no end, DTEND is the day
    // after the start.
    const Case cases[] = {
        {"New York, by its zone", FileTimeOf(2017, 10, 9, 4), FileTimeOf(2017, 10, 10, 4), true, false, "2017-10-09", "2017-10-10"},
        {"Kolkata, by its zone", FileTimeOf(2017, 10, 8, 18, 30), FileTimeOf(2017, 10, 10, 18, 30), false, true, "2017-10-09", "2017-10-11"},
        {"New York, no zone stored", FileTimeOf(2017, 10, 9, 4), FileTimeOf(2017, 10, 10, 4), false, false, "2017-10-09", "2017-10-10"},
        {"Kolkata, no zone stored", FileTimeOf(2017, 10, 8, 18, 30), FileTimeOf(2017, 10, 9, 18, 30), false, false, "2017-10-09", "2017-10-10"},
        {"no end", FileTimeOf(2017, 10, 9), 0, false, false, "2017-10-09", "2017-10-10"},
    };
    testsupport::TempDir dir;
    PstClass reader;
    std::vector<std::string> paths;
    const char* zones[] = {"America/New_York", "Asia/Kolkata"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto r = Meeting();
        ScheduleRecord& s = *r->pSchedule;
        s.PidLidAppointmentSubType = 1;
        s.PidLidAppointmentStartWhole = cases[i].start;
        if (cases[i].end) s.PidLidAppointmentEndWhole = cases[i].end;
        else s.PidLidAppointmentEndWhole.reset();
        // New York comes as a zone definition with two yearly rules, Kolkata as a zone structure;
        // the other cases store neither.
        if (cases[i].newYork)
            s.appointmentTimeZoneDefinition = storebuilder::TimeZoneDefinitionBytes(
                u"Eastern Standard Time", {{2006, storebuilder::ZoneSpec{300, 0, -60, 10, 0, 5, 2, 4, 0, 1, 2}},
                                           {2007, storebuilder::NewYorkZone()}});
        if (cases[i].kolkata) s.PidLidTimeZoneStruct = storebuilder::TimeZoneStructBytes(storebuilder::KolkataZone());
        std::string files[2];
        // Built under two process zones; identical text shows that the local zone plays no part.
        for (int z = 0; z < 2; ++z) {
            testsupport::ZoneScope zone(zones[z]);
            files[z] = Calendar(reader, *r).value_or("");
        }
        EXPECT_EQ(files[0], files[1]) << cases[i].label;
        paths.push_back(dir.file(std::to_string(i) + ".ics"));
        // Calendar writes no file, so the first text is saved here for the parser.
        std::ofstream(paths.back(), std::ios::binary) << files[0];
    }
    const auto parsed = writertest::ParseFiles("ical", paths);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_TRUE(parsed[i].errors.empty()) << parsed[i].errors.front();
        EXPECT_EQ(parsed[i].Get("DTSTART"), cases[i].first);
        EXPECT_EQ(parsed[i].Get("DTEND"), cases[i].next);
        // VALUE=DATE marks a date with no time of day.
        EXPECT_EQ(parsed[i].Get("DTSTART;VALUE"), "DATE");
    }
}

}  // namespace
