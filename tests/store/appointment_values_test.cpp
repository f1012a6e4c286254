// The appointment values read from the store: the recurrence pattern (also
// cut, or with counts that do not fit) and the time zone's rules, whose wall
// clock the calendar writer follows.
#include <gtest/gtest.h>

#include <ctime>

#include "store/messaging/appointment_recurrence.h"
#include "store/messaging/time_zone_rule.h"
#include "storebuilder/calendar_values.h"

namespace sb = storebuilder;

namespace {

sb::RecurrenceSpec MonthlyNth() {
    sb::RecurrenceSpec s;
    s.frequency = 0x200C;
    s.patternType = 3;
    s.period = 1;
    s.dayOfWeekMask = 0x04;
    s.nthWeek = 5;
    s.endType = 0x2021;
    s.firstDayOfWeek = 1;
    s.deleted = {sb::PatternDate(2024, 2, 27), sb::PatternDate(2024, 4, 30)};
    s.modified = {sb::PatternDate(2024, 4, 30)};
    s.startDate = sb::PatternDate(2024, 1, 30);
    s.endDate = sb::PatternDate(2024, 12, 31);
    s.startTimeOffset = 570;
    s.endTimeOffset = 600;
    return s;
}

TEST(AppointmentRecurrence, ReadsEveryFieldOfThePattern) {
    const sb::RecurrenceSpec s = MonthlyNth();
    std::string why;
    const auto r = ParseAppointmentRecurrence(sb::AppointmentRecurBytes(s), &why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->recurFrequency, 0x200C);
    EXPECT_EQ(r->patternType, 3);
    EXPECT_EQ(r->period, 1u);
    EXPECT_EQ(r->dayOfWeekMask, 0x04u);
    EXPECT_EQ(r->nthWeek, 5u);
    EXPECT_EQ(r->endType, 0x2021u);
    EXPECT_EQ(r->firstDayOfWeek, 1u);
    EXPECT_EQ(r->deletedInstanceDates, s.deleted);
    EXPECT_EQ(r->modifiedInstanceDates, s.modified);
    EXPECT_EQ(r->startDate, s.startDate);
    EXPECT_EQ(r->endDate, s.endDate);
    EXPECT_EQ(r->startTimeOffset, 570u);
    EXPECT_EQ(r->endTimeOffset, 600u);
}

// Every way a value can fail to be a pattern is refused with a reason, and
// no cut of a good value is read past its end.
TEST(AppointmentRecurrence, RefusesWhatIsNoPattern) {
    const sb::Bytes good = sb::AppointmentRecurBytes(MonthlyNth());
    // The counted lists start after the nth-weekday fields and the end.
    constexpr std::size_t kDeletedCount = 42;
    struct Case {
        const char* label;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"unknown version", 0, 0x3005},
        {"unknown pattern type", 6, 7},
        {"no day in the mask", 22, 0},
        {"week past the last", 26, 6},
        {"unknown end type", 30, 0x2024},
        {"deleted count past the value", kDeletedCount, 0x40000000},
        {"deleted count a little past the value", kDeletedCount, 20},
        {"modified count past the value", kDeletedCount + 12, 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        sb::Bytes bad = good;
        if (k.at < 10 && k.at % 2 == 0 && k.value <= 0xFFFF) {
            sb::Set16(bad.data() + k.at, static_cast<std::uint16_t>(k.value));
        } else {
            sb::Set32(bad.data() + k.at, k.value);
        }
        std::string why;
        EXPECT_FALSE(ParseAppointmentRecurrence(bad, &why));
        EXPECT_FALSE(why.empty());
    }
    // The appointment part ends with its time offsets; every shorter cut is refused.
    const std::size_t needed = good.size() - 10;
    for (std::size_t n = 0; n < needed; ++n) {
        const sb::Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        std::string why;
        EXPECT_FALSE(ParseAppointmentRecurrence(cut, &why)) << n;
    }
    EXPECT_TRUE(ParseAppointmentRecurrence(sb::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(needed)),
                                           nullptr));
}

// The changed instances: their times and override flags, the texts in
// code-page form and, from the extended part, in UTF-16. A cut or a count
// that does not fit leaves the pattern read and the instances read whole
// before it; never anything past the value.
TEST(AppointmentRecurrence, ReadsTheChangedInstances) {
    sb::RecurrenceSpec s = MonthlyNth();
    const std::uint32_t day = sb::PatternDate(2024, 4, 30);
    s.exceptions = {{day + 14 * 60, day + 15 * 60, day + 570, {}, {}, false, false},
                    {day + 600, day + 660, day + 570, u"B\u00fcro day", u"Room \u65e5", true, true}};
    const sb::Bytes good = sb::AppointmentRecurBytes(s);
    std::string why;
    const auto r = ParseAppointmentRecurrence(good, &why);
    ASSERT_TRUE(r) << why;
    ASSERT_EQ(r->exceptions.size(), 2u);
    const RecurrenceException& moved = r->exceptions[0];
    EXPECT_EQ(moved.startDateTime, day + 14 * 60);
    EXPECT_EQ(moved.endDateTime, day + 15 * 60);
    EXPECT_EQ(moved.originalStartDate, day + 570);
    EXPECT_EQ(moved.overrideFlags, 0);
    const RecurrenceException& edited = r->exceptions[1];
    EXPECT_EQ(edited.overrideFlags, kAroSubject | kAroLocation | kAroBusyStatus | kAroExceptionalBody);
    EXPECT_EQ(edited.subject8, "B\xfcro day");
    EXPECT_EQ(edited.subject, std::u16string(u"B\u00fcro day"));
    EXPECT_EQ(edited.location, std::u16string(u"Room \u65e5"));
    EXPECT_EQ(edited.busyStatus, 1u);

    // Cuts after the time offsets.
    const std::size_t patternEnd = sb::AppointmentRecurBytes(MonthlyNth()).size() - 10;
    for (std::size_t n = patternEnd; n < good.size(); ++n) {
        const auto cut = ParseAppointmentRecurrence(sb::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), nullptr);
        ASSERT_TRUE(cut) << n;
        ASSERT_LE(cut->exceptions.size(), 2u) << n;
        for (std::size_t i = 0; i < cut->exceptions.size(); ++i) {
            EXPECT_EQ(cut->exceptions[i].startDateTime, r->exceptions[i].startDateTime) << n;
            EXPECT_FALSE(cut->exceptions[i].subject && n + 4 < good.size()) << "UTF-16 text from a cut value, " << n;
        }
    }
    // A count far past what the value holds.
    sb::Bytes bad = good;
    sb::Set16(bad.data() + patternEnd, 0xFFFF);
    const auto counted = ParseAppointmentRecurrence(bad, nullptr);
    ASSERT_TRUE(counted);
    EXPECT_TRUE(counted->exceptions.empty());
}

std::int64_t UtcSeconds(int y, int mo, int d, int h, int mi = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return timegm(&tm);
}

// The wall clock of a zone around its changes of offset, from either of its
// stored forms, and back.
TEST(TimeZoneRule, WallClockAroundTheChanges) {
    const auto newYork = ParseTimeZoneStruct(sb::TimeZoneStructBytes(sb::NewYorkZone()));
    // Sydney: UTC+10, daylight time from the first Sunday of October to the
    // first Sunday of April (03:00 daylight clock).
    const sb::ZoneSpec sydneySpec{-600, 0, -60, 4, 0, 1, 3, 10, 0, 1, 2};
    const auto sydney = ParseTimeZoneDefinition(
        sb::TimeZoneDefinitionBytes(u"AUS Eastern Standard Time", {{2000, sb::KolkataZone()}, {2008, sydneySpec}}),
        2024);
    // The same definition before its second rule began.
    const auto early = ParseTimeZoneDefinition(
        sb::TimeZoneDefinitionBytes(u"AUS Eastern Standard Time", {{2000, sb::KolkataZone()}, {2008, sydneySpec}}),
        2005);
    ASSERT_TRUE(newYork && sydney && early);
    EXPECT_EQ(early->StandardOffset(), 330);
    struct Case {
        const char* label;
        const TimeZoneRule* zone;
        std::int64_t utc;
        std::int64_t offsetMinutes;
        // The wall clock in the hour repeated when daylight time ends reads
        // back as its first pass, an hour earlier.
        bool repeated = false;
    };
    const Case cases[] = {
        {"New York in winter", &*newYork, UtcSeconds(2024, 1, 15, 12), -300},
        {"New York a second before daylight time", &*newYork, UtcSeconds(2024, 3, 10, 6, 59) + 59, -300},
        {"New York at the start of daylight time", &*newYork, UtcSeconds(2024, 3, 10, 7), -240},
        {"New York a second before standard time", &*newYork, UtcSeconds(2024, 11, 3, 5, 59) + 59, -240},
        {"New York at the return of standard time", &*newYork, UtcSeconds(2024, 11, 3, 6), -300, true},
        {"Sydney in January (daylight time)", &*sydney, UtcSeconds(2024, 1, 15, 0), 660},
        {"Sydney in July", &*sydney, UtcSeconds(2024, 7, 15, 0), 600},
        {"Sydney after the April change", &*sydney, UtcSeconds(2024, 4, 6, 16), 600, true},
        {"Sydney before the April change", &*sydney, UtcSeconds(2024, 4, 6, 15, 59), 660},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const std::int64_t local = ZoneLocalSeconds(*k.zone, k.utc);
        EXPECT_EQ(local - k.utc, k.offsetMinutes * 60);
        EXPECT_EQ(ZoneUtcSeconds(*k.zone, local), k.utc - (k.repeated ? 3600 : 0));
    }
    // A wall-clock time the change skips is read on the clock before it.
    EXPECT_EQ(ZoneUtcSeconds(*newYork, UtcSeconds(2024, 3, 10, 2, 30)), UtcSeconds(2024, 3, 10, 7, 30));
}

TEST(TimeZoneRule, RefusesWhatIsNoZone) {
    sb::Bytes offset = sb::TimeZoneStructBytes(sb::NewYorkZone());
    sb::Set32(offset.data(), 100000);  // beyond any zone
    sb::Bytes month = sb::TimeZoneStructBytes(sb::NewYorkZone());
    sb::Set16(month.data() + 16, 13);
    const sb::Bytes good = sb::TimeZoneStructBytes(sb::NewYorkZone());
    EXPECT_FALSE(ParseTimeZoneStruct(offset));
    EXPECT_FALSE(ParseTimeZoneStruct(month));
    EXPECT_FALSE(ParseTimeZoneStruct(sb::Bytes(good.begin(), good.end() - 1)));

    const sb::Bytes definition = sb::TimeZoneDefinitionBytes(u"Eastern Standard Time", {{2007, sb::NewYorkZone()}});
    for (std::size_t n = 0; n < definition.size(); ++n)
        EXPECT_FALSE(ParseTimeZoneDefinition(sb::Bytes(definition.begin(), definition.begin() + static_cast<std::ptrdiff_t>(n)), 2024)) << n;
    sb::Bytes many = definition;
    sb::Set16(many.data() + 8 + 2 * 21, 0xFFFF);  // rule count past the value
    EXPECT_FALSE(ParseTimeZoneDefinition(many, 2024));
    sb::Bytes header = definition;
    sb::Set16(header.data() + 6, 0xFFFF);  // key name past the value
    EXPECT_FALSE(ParseTimeZoneDefinition(header, 2024));
}

}  // namespace
