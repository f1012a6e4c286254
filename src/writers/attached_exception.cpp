/*
 * Fills in an attached appointment exception's missing subject, location, times and busy status
 * from its series. The planned start, taken from the attachment or else from the exception,
 * selects the series pattern's entry whose original start is nearest. That match also gives the
 * offset between the pattern's wall clock and UTC. The entry's overridden fields come first.
 * Otherwise texts are copied from the series only when both items store text the same way, and a
 * missing end is derived from the series' length. Fields the exception already holds are kept;
 * only the item type is always set.
 */
#include "writers/attached_exception.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/messaging/item_record.h"
#include "writers/item_forms.h"

namespace {

// Times count 10^7 ticks per second, so one minute is 60 × 10^7 ticks.
constexpr std::uint64_t kTicksPerMinute = 600000000ull;
// A wall clock lies at most this far from UTC.
constexpr std::int64_t kMaxZoneMinutes = 14 * 60;

// A text of the pattern in the form the record stores its texts: UTF-16LE in
// a Unicode store, the 8-bit text in an ANSI one. Nothing when the pattern
// lacks that form.
ItemText StoredText(const ItemRecord& record, const std::optional<std::u16string>& wide, const std::string& narrow) {
    // An ANSI record takes the 8-bit bytes as they are; an empty text gives nothing rather than an
    // empty value.
    if (!record.bUnicodeText) {
        if (narrow.empty()) return std::nullopt;
        return std::vector<std::uint8_t>(narrow.begin(), narrow.end());
    }
    if (!wide || wide->empty()) return std::nullopt;
    // Each UTF-16 unit is written low byte first, so u"A" becomes 0x41 0x00.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(wide->size() * 2);
    for (char16_t c : *wide) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

bool Holds(const ItemText& text) { return text && !text->empty(); }

// The pattern's entry for the instance planned at `planned` (a UTC
// instant): the one whose planned start on the series' clock lies within a
// zone's offset of it. The offset between that clock and UTC comes with it.
const RecurrenceException* PatternEntry(const ItemRecord& series, std::uint64_t planned, std::int64_t* offset) {
    const ScheduleRecord* s = series.pSchedule.get();
    if (!s || !s->PidLidAppointmentRecur) return nullptr;
    const auto plannedMinutes = static_cast<std::int64_t>(planned / kTicksPerMinute);
    const RecurrenceException* found = nullptr;
    std::int64_t best = kMaxZoneMinutes + 1;
    for (const RecurrenceException& e : s->PidLidAppointmentRecur->exceptions) {
        const std::int64_t gap = plannedMinutes - static_cast<std::int64_t>(e.originalStartDate);
        // Strict < keeps the first of equally near entries. For example, planned 10:00 UTC against
        // an original 12:00 on a UTC+2 clock gives a gap of -120 minutes.
        if (std::llabs(gap) < std::llabs(best)) {
            best = gap;
            found = &e;
        }
    }
    // Even the nearest entry is rejected when it lies more than 14 hours away, so a planned time
    // without a matching entry yields none.
    if (!found || std::llabs(best) > kMaxZoneMinutes) return nullptr;
    *offset = best;
    return found;
}

std::uint64_t Instant(std::uint32_t clockMinutes, std::int64_t offset) {
    const std::int64_t minutes = static_cast<std::int64_t>(clockMinutes) + offset;
    // A negative sum clamps to zero instead of wrapping round as unsigned.
    return minutes < 0 ? 0 : static_cast<std::uint64_t>(minutes) * kTicksPerMinute;
}

}  // namespace

bool IsAppointmentException(const ItemRecord& attached) {
    return StartsWithNoCase(attached.Text16(attached.PidTagMessageClass),
                            "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}");
}

void CompleteAppointmentException(ItemRecord& exception, const ItemRecord& series, const AttachmentRecord& attachment) {
    // Missing envelope and schedule records are created first, so the steps below can always write
    // into them.
    if (!exception.pEnvelope) exception.pEnvelope = std::make_unique<EnvelopeRecord>();
    if (!exception.pSchedule) exception.pSchedule = std::make_unique<ScheduleRecord>();
    EnvelopeRecord& e = *exception.pEnvelope;
    ScheduleRecord& s = *exception.pSchedule;
    const EnvelopeRecord* seriesEnvelope = series.pEnvelope.get();
    const ScheduleRecord* seriesSchedule = series.pSchedule.get();
    // Series texts are copied only when both items use the same text form, since bytes of one form
    // would be misread as the other.
    const bool sameText = exception.bUnicodeText == series.bUnicodeText;

    ItemTime planned = attachment.PidTagExceptionReplaceTime;
    if (!planned) planned = s.PidLidExceptionReplaceTime;
    std::int64_t offset = 0;
    // Without a planned time no pattern entry is sought and the offset stays zero.
    const RecurrenceException* entry = planned ? PatternEntry(series, *planned, &offset) : nullptr;

    if (!e.PidTagSubject || !Holds(e.PidTagSubject->text)) {
        ItemText subject;
        if (entry && (entry->overrideFlags & kAroSubject))
            subject = StoredText(exception, entry->subject, entry->subject8);
        if (subject) {
            e.PidTagSubject = std::make_unique<SubjectRecord>();
            e.PidTagSubject->text = std::move(subject);
        } else if (sameText && seriesEnvelope && seriesEnvelope->PidTagSubject) {
            e.PidTagSubject = std::make_unique<SubjectRecord>(*seriesEnvelope->PidTagSubject);
        }
    }
    if (!Holds(s.PidLidLocation)) {
        ItemText location;
        if (entry && (entry->overrideFlags & kAroLocation))
            location = StoredText(exception, entry->location, entry->location8);
        if (location) s.PidLidLocation = std::move(location);
        else if (sameText && seriesSchedule) s.PidLidLocation = seriesSchedule->PidLidLocation;
    }
    if (!s.PidLidAppointmentStartWhole) {
        if (entry) {
            // Pattern times are wall-clock minutes; adding the offset turns them into UTC ticks.
            s.PidLidAppointmentStartWhole = Instant(entry->startDateTime, offset);
            // An end before its start is not taken here; the series' length supplies the end below
            // instead.
            if (!s.PidLidAppointmentEndWhole && entry->endDateTime >= entry->startDateTime)
                s.PidLidAppointmentEndWhole = Instant(entry->endDateTime, offset);
        } else if (planned) {
            // Without a pattern entry, the planned time itself becomes the start.
            s.PidLidAppointmentStartWhole = planned;
        }
    }
    // For example, a series running 9:00 to 9:30 has a 30-minute length, so an exception starting
    // at 14:00 ends at 14:30.
    if (!s.PidLidAppointmentEndWhole && s.PidLidAppointmentStartWhole && seriesSchedule &&
        seriesSchedule->PidLidAppointmentStartWhole && seriesSchedule->PidLidAppointmentEndWhole &&
        *seriesSchedule->PidLidAppointmentEndWhole >= *seriesSchedule->PidLidAppointmentStartWhole) {
        // The series' length; stored times can be anything, so a sum past
        // the range of a time gives no end rather than a wrapped one.
        const std::uint64_t length = *seriesSchedule->PidLidAppointmentEndWhole - *seriesSchedule->PidLidAppointmentStartWhole;
        if (length <= UINT64_MAX - *s.PidLidAppointmentStartWhole)
            s.PidLidAppointmentEndWhole = *s.PidLidAppointmentStartWhole + length;
    }
    if (!s.hasPidLidBusyStatus && seriesSchedule && seriesSchedule->hasPidLidBusyStatus) {
        s.hasPidLidBusyStatus = 1;
        // Filled only when the series has a busy status; the pattern's override then wins over the
        // series value.
        s.PidLidBusyStatus = entry && (entry->overrideFlags & kAroBusyStatus)
                                 ? static_cast<std::int32_t>(entry->busyStatus)
                                 : seriesSchedule->PidLidBusyStatus;
    }
    exception.nItemType = ITEM_TYPE_APPOINTMENT;
}
