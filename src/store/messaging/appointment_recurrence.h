#pragma once
// The recurrence pattern of a recurring appointment, as the store keeps it in
// PidLidAppointmentRecur ([MS-OXOCAL] AppointmentRecurrencePattern): how the
// series repeats, when it ends, and which of its instances were deleted or
// changed. The value is untrusted: every count is checked against the bytes
// that hold it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Pattern types.
inline constexpr std::uint16_t kRecurPatternDay = 0x0000;
inline constexpr std::uint16_t kRecurPatternWeek = 0x0001;
inline constexpr std::uint16_t kRecurPatternMonth = 0x0002;
inline constexpr std::uint16_t kRecurPatternMonthNth = 0x0003;
inline constexpr std::uint16_t kRecurPatternMonthEnd = 0x0004;
inline constexpr std::uint16_t kRecurPatternHjMonth = 0x000A;
inline constexpr std::uint16_t kRecurPatternHjMonthNth = 0x000B;
inline constexpr std::uint16_t kRecurPatternHjMonthEnd = 0x000C;
// End types.
inline constexpr std::uint32_t kRecurEndAfterDate = 0x2021;
inline constexpr std::uint32_t kRecurEndAfterCount = 0x2022;
inline constexpr std::uint32_t kRecurNeverEnd = 0x2023;
inline constexpr std::uint32_t kRecurNeverEndOld = 0xFFFFFFFF;
// Calendar types this system's calendars follow (the others are lunar or
// fiscal calendars).
inline constexpr std::uint16_t kRecurCalendarDefault = 0x0000;
inline constexpr std::uint16_t kRecurCalendarGregorian = 0x0001;

// What an instance that was changed (moved or edited) holds instead of the
// series' values ([MS-OXOCAL] ExceptionInfo and ExtendedException). Times are
// minutes since 1601-01-01 on the appointment's wall clock.
struct RecurrenceException {
    std::uint32_t startDateTime = 0;
    std::uint32_t endDateTime = 0;
    std::uint32_t originalStartDate = 0;  // the start the series planned for it
    std::uint16_t overrideFlags = 0;      // which of the values below it holds (kAro*)
    // The subject and location as code-page text, and as UTF-16 where the
    // pattern's extended part holds them.
    std::string subject8, location8;
    std::optional<std::u16string> subject, location;
    std::uint32_t busyStatus = 0;
    std::uint32_t reminderSet = 0;
    std::int32_t reminderDelta = 0;
    std::uint32_t subType = 0;  // 1 all day
};

// Override flags of an exception.
inline constexpr std::uint16_t kAroSubject = 0x0001;
inline constexpr std::uint16_t kAroMeetingType = 0x0002;
inline constexpr std::uint16_t kAroReminderDelta = 0x0004;
inline constexpr std::uint16_t kAroReminder = 0x0008;
inline constexpr std::uint16_t kAroLocation = 0x0010;
inline constexpr std::uint16_t kAroBusyStatus = 0x0020;
inline constexpr std::uint16_t kAroAttachment = 0x0040;
inline constexpr std::uint16_t kAroSubType = 0x0080;
inline constexpr std::uint16_t kAroAppointmentColor = 0x0100;
inline constexpr std::uint16_t kAroExceptionalBody = 0x0200;

struct AppointmentRecurrence {
    std::uint16_t recurFrequency = 0;  // 0x200A daily, 0x200B weekly, 0x200C monthly, 0x200D yearly
    std::uint16_t patternType = 0;
    std::uint16_t calendarType = 0;
    std::uint32_t firstDateTime = 0;
    // Minutes for the day pattern, weeks for the week pattern, months for
    // the month patterns (12 a year).
    std::uint32_t period = 0;
    // The week and nth-weekday patterns: bit 0 Sunday ... bit 6 Saturday.
    std::uint32_t dayOfWeekMask = 0;
    std::uint32_t dayOfMonth = 0;  // the month patterns: 1 to 31
    std::uint32_t nthWeek = 0;     // the nth-weekday patterns: 1 to 4, 5 the last
    std::uint32_t endType = 0;
    std::uint32_t occurrenceCount = 0;
    std::uint32_t firstDayOfWeek = 0;  // 0 Sunday
    // Dates in minutes since 1601-01-01, each the midnight on the
    // appointment's wall clock of the day an instance was first planned for.
    // A changed instance is also among the deleted ones.
    std::vector<std::uint32_t> deletedInstanceDates;
    std::vector<std::uint32_t> modifiedInstanceDates;
    std::uint32_t startDate = 0;  // the first instance's day, as above
    std::uint32_t endDate = 0;    // the last instance's day; far in the future for a series without end
    // Minutes after midnight on the appointment's wall clock at which each
    // instance starts and ends.
    std::uint32_t startTimeOffset = 0;
    std::uint32_t endTimeOffset = 0;
    // The changed instances, as far as the pattern holds them whole; a part
    // that does not fit leaves the list with the exceptions read before it.
    std::vector<RecurrenceException> exceptions;
};

// The pattern of a PidLidAppointmentRecur value; nothing, with the reason in
// *why, when the value is not one this reader can read (cut short, an
// unknown version, pattern or end type, counts that do not fit).
std::optional<AppointmentRecurrence> ParseAppointmentRecurrence(std::span<const std::uint8_t> value,
                                                                std::string* why);
