#include "store/messaging/appointment_recurrence.h"

#include <type_traits>

#include "store/ndb/byte_view.h"

using store::ndb::ByteView;

namespace {

constexpr std::uint16_t kReaderVersion = 0x3004;
constexpr std::uint32_t kReaderVersion2 = 0x3006;
// Far more instance dates than any calendar client writes; the bytes that
// hold them bound the count first in any case.
constexpr std::uint32_t kMaxInstanceDates = 1u << 16;

std::optional<AppointmentRecurrence> Fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

// Reads a counted list of 32-bit dates at `at`, moving `at` past it.
bool ReadDates(const ByteView& b, std::size_t& at, std::vector<std::uint32_t>& out) {
    const std::uint32_t count = b.U32(at);
    if (!b.ok()) return false;
    at += 4;
    if (count > kMaxInstanceDates || !b.Has(at, std::size_t{count} * 4)) return false;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i, at += 4) out.push_back(b.U32(at));
    return true;
}

// A counted text of the exception part: a 16-bit length (of 8-bit or of
// 16-bit units), the text after it; false when it does not fit.
bool ReadText8(const ByteView& b, std::size_t& at, std::string& out) {
    // Two lengths: the text's length with and without its end; the second counts.
    const std::uint16_t length = b.U16(at + 2);
    at += 4;
    if (!b.ok() || !b.Has(at, length)) return false;
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(b.U8(at + i)));
    at += length;
    return true;
}

bool ReadText16(const ByteView& b, std::size_t& at, std::u16string& out) {
    const std::uint16_t length = b.U16(at);
    at += 2;
    if (!b.ok() || !b.Has(at, std::size_t{length} * 2)) return false;
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char16_t>(b.U16(at + 2 * i)));
    at += std::size_t{length} * 2;
    return true;
}

// Skips a block that starts with its 32-bit size.
bool SkipBlock(const ByteView& b, std::size_t& at) {
    const std::uint32_t size = b.U32(at);
    at += 4;
    if (!b.ok() || !b.Has(at, size)) return false;
    at += size;
    return true;
}

bool ReadExceptionInfo(const ByteView& b, std::size_t& at, RecurrenceException& e) {
    e.startDateTime = b.U32(at);
    e.endDateTime = b.U32(at + 4);
    e.originalStartDate = b.U32(at + 8);
    e.overrideFlags = b.U16(at + 12);
    at += 14;
    if (!b.ok()) return false;
    const auto u32 = [&](auto& field) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(b.U32(at));
        at += 4;
        return b.ok();
    };
    std::uint32_t ignored = 0;
    if ((e.overrideFlags & kAroSubject) && !ReadText8(b, at, e.subject8)) return false;
    if ((e.overrideFlags & kAroMeetingType) && !u32(ignored)) return false;
    if ((e.overrideFlags & kAroReminderDelta) && !u32(e.reminderDelta)) return false;
    if ((e.overrideFlags & kAroReminder) && !u32(e.reminderSet)) return false;
    if ((e.overrideFlags & kAroLocation) && !ReadText8(b, at, e.location8)) return false;
    if ((e.overrideFlags & kAroBusyStatus) && !u32(e.busyStatus)) return false;
    if ((e.overrideFlags & kAroAttachment) && !u32(ignored)) return false;
    if ((e.overrideFlags & kAroSubType) && !u32(e.subType)) return false;
    if ((e.overrideFlags & kAroAppointmentColor) && !u32(ignored)) return false;
    return true;
}

// The extended part of an exception: its texts in UTF-16. `changeHighlight`
// when the pattern's writer version puts that block first.
bool ReadExtendedException(const ByteView& b, std::size_t& at, bool changeHighlight, RecurrenceException& e) {
    if (changeHighlight && !SkipBlock(b, at)) return false;
    if (!SkipBlock(b, at)) return false;
    if (!(e.overrideFlags & (kAroSubject | kAroLocation))) return true;
    at += 12;  // the times again
    if (!b.Has(at, 0)) return false;
    std::u16string text;
    if (e.overrideFlags & kAroSubject) {
        if (!ReadText16(b, at, text)) return false;
        e.subject = std::move(text);
        text.clear();
    }
    if (e.overrideFlags & kAroLocation) {
        if (!ReadText16(b, at, text)) return false;
        e.location = std::move(text);
    }
    return SkipBlock(b, at);
}

// The exceptions after the times of day; what does not fit is left out.
void ReadExceptions(const ByteView& b, std::size_t at, std::uint32_t writerVersion2, AppointmentRecurrence& r) {
    const std::uint16_t count = b.U16(at);
    at += 2;
    if (!b.ok()) return;
    // Each exception takes 14 bytes at least.
    if (!b.Has(at, std::size_t{count} * 14)) return;
    std::vector<RecurrenceException> list;
    for (std::uint16_t i = 0; i < count; ++i) {
        RecurrenceException e;
        if (!ReadExceptionInfo(b, at, e)) break;
        list.push_back(std::move(e));
    }
    const bool whole = list.size() == count;
    r.exceptions = list;
    if (!whole || !SkipBlock(b, at)) return;
    // The UTF-16 texts come after all exceptions; take them only when every
    // one of them reads.
    for (RecurrenceException& e : list)
        if (!ReadExtendedException(b, at, writerVersion2 >= 0x3009, e)) return;
    r.exceptions = std::move(list);
}

bool MaskOk(std::uint32_t mask) { return (mask & 0x7F) != 0 && (mask & ~0x7Fu) == 0; }

}  // namespace

std::optional<AppointmentRecurrence> ParseAppointmentRecurrence(std::span<const std::uint8_t> value,
                                                                std::string* why) {
    const ByteView b(value);
    AppointmentRecurrence r;
    if (b.size() < 22) return Fail(why, "the recurrence pattern is cut short");
    if (b.U16(0) != kReaderVersion) return Fail(why, "the recurrence pattern has an unknown version");
    r.recurFrequency = b.U16(4);
    r.patternType = b.U16(6);
    r.calendarType = b.U16(8);
    r.firstDateTime = b.U32(10);
    r.period = b.U32(14);
    std::size_t at = 22;
    switch (r.patternType) {
    case kRecurPatternDay: break;
    case kRecurPatternWeek:
        r.dayOfWeekMask = b.U32(at);
        at += 4;
        if (b.ok() && !MaskOk(r.dayOfWeekMask)) return Fail(why, "the weekly pattern names no day");
        break;
    case kRecurPatternMonth: case kRecurPatternMonthEnd:
    case kRecurPatternHjMonth: case kRecurPatternHjMonthEnd:
        r.dayOfMonth = b.U32(at);
        at += 4;
        break;
    case kRecurPatternMonthNth: case kRecurPatternHjMonthNth:
        r.dayOfWeekMask = b.U32(at);
        r.nthWeek = b.U32(at + 4);
        at += 8;
        if (b.ok() && (!MaskOk(r.dayOfWeekMask) || r.nthWeek < 1 || r.nthWeek > 5))
            return Fail(why, "the nth-weekday pattern names no day or week");
        break;
    default: return Fail(why, "the recurrence pattern has an unknown type");
    }
    r.endType = b.U32(at);
    r.occurrenceCount = b.U32(at + 4);
    r.firstDayOfWeek = b.U32(at + 8);
    at += 12;
    if (!b.ok()) return Fail(why, "the recurrence pattern is cut short");
    switch (r.endType) {
    case kRecurEndAfterDate: case kRecurEndAfterCount: case kRecurNeverEnd: case kRecurNeverEndOld: break;
    default: return Fail(why, "the recurrence pattern has an unknown end type");
    }
    if (r.firstDayOfWeek > 6) return Fail(why, "the recurrence pattern has no first day of the week");
    if (!ReadDates(b, at, r.deletedInstanceDates) || !ReadDates(b, at, r.modifiedInstanceDates))
        return Fail(why, "the recurrence pattern's instance dates do not fit in it");
    r.startDate = b.U32(at);
    r.endDate = b.U32(at + 4);
    at += 8;
    // The appointment's part: its versions, then the times of day.
    const std::uint32_t readerVersion2 = b.U32(at);
    const std::uint32_t writerVersion2 = b.U32(at + 4);
    r.startTimeOffset = b.U32(at + 8);
    r.endTimeOffset = b.U32(at + 12);
    if (!b.ok()) return Fail(why, "the recurrence pattern is cut short");
    if (readerVersion2 != kReaderVersion2) return Fail(why, "the appointment pattern has an unknown version");
    if (r.startTimeOffset >= 24 * 60) return Fail(why, "the recurrence pattern's start time is past the day");
    ReadExceptions(b, at + 16, writerVersion2, r);
    return r;
}
