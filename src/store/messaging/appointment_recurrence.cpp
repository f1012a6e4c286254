#include "store/messaging/appointment_recurrence.h"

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
    r.startTimeOffset = b.U32(at + 8);
    r.endTimeOffset = b.U32(at + 12);
    if (!b.ok()) return Fail(why, "the recurrence pattern is cut short");
    if (readerVersion2 != kReaderVersion2) return Fail(why, "the appointment pattern has an unknown version");
    if (r.startTimeOffset >= 24 * 60) return Fail(why, "the recurrence pattern's start time is past the day");
    return r;
}
