#include "writers/icalendar_writer.h"

#include <ctime>
#include <new>

#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/pst_class.h"
#include "writers/calendar_time.h"
#include "writers/content_lines.h"
#include "writers/event_times.h"
#include "writers/item_forms.h"

namespace {

constexpr const char* kProductId = "-//OST Recovery//Item writer//EN";

// A mail address that a mailto URI can carry; the X.500 names of directory
// entries are no such address.
bool IsMailAddress(const std::string& address) { return address.find('@') != std::string::npos; }

// A calendar user (RFC 5545 section 3.3.3) for ORGANIZER and ATTENDEE: its
// mail address, or for a user known only by name the "invalid:nomail" that
// calendar clients use for one.
std::string CalendarAddress(const std::string& address) {
    return IsMailAddress(address) ? "mailto:" + address : "invalid:nomail";
}

std::string CommonName(const std::string& name) { return name.empty() ? "" : ";CN=" + QuotedParam(name); }

// A 64-bit FNV-1a digest, for a UID that stays the same from one run to the next.
std::uint64_t Digest(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) out += {digits[data[i] >> 4], digits[data[i] & 15]};
    return out;
}

// The attendee's answer of a response class ([MS-OXOCAL] 2.2.1): accepted,
// declined or tentative.
const char* ReplyStatus(std::u16string_view messageClass) {
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Resp.Pos")) return "ACCEPTED";
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Resp.Neg")) return "DECLINED";
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Resp.Tent")) return "TENTATIVE";
    return nullptr;
}

class EventBuilder {
public:
    EventBuilder(const PstClass& reader, const ItemRecord& record, std::vector<std::string>& notes,
                 const char* method = nullptr)
        : m_reader(reader), m_record(record), m_envelope(record.pEnvelope.get()), m_schedule(record.pSchedule.get()),
          m_zoned(ZonedTimes(record, notes)), m_method(method ? method : "") {}

    std::string Build() {
        AddTimes();
        AddTexts();
        AddPeople();
        AddSchedule();
        ContentLines head;
        head.Add("BEGIN", "VCALENDAR");
        head.Add("VERSION", "2.0");
        head.Add("PRODID", kProductId);
        if (!m_method.empty()) head.Add("METHOD", m_method);
        AddTimeZone(head);
        head.Add("BEGIN", "VEVENT");
        head.Add("UID", EscapeText(Uid()));
        ContentLines tail;
        tail.Add("END", "VEVENT");
        tail.Add("END", "VCALENDAR");
        return head.Take() + m_lines.Text() + tail.Take();
    }

private:
    std::string Text(const ItemText& field) const { return m_record.Text8(field); }

    static std::optional<std::string> TimeText(const ItemTime& time) {
        return time ? UtcDateTimeText(*time) : std::nullopt;
    }

    // DTSTAMP is the last revision of the event in the store (RFC 5545
    // section 3.8.7.2, no METHOD); the time of writing only when the store
    // kept no time at all.
    void AddTimes() {
        std::optional<std::string> stamp = TimeText(m_record.PidTagLastModificationTime);
        if (!stamp) stamp = TimeText(m_record.PidTagCreationTime);
        if (!stamp) stamp = UtcDateTimeText(platform::UnixSecondsToFileTime(std::time(nullptr)));
        const std::string stampText = stamp.value_or("19700101T000000Z");
        m_lines.Add("DTSTAMP", stampText);

        if (m_zoned) {
            for (const auto& [name, value] : m_zoned->lines) m_lines.Add(name, value);
        } else {
            AddUtcTimes();
        }
        if (const auto created = TimeText(m_record.PidTagCreationTime)) m_lines.Add("CREATED", *created);
        if (const auto modified = TimeText(m_record.PidTagLastModificationTime))
            m_lines.Add("LAST-MODIFIED", *modified);
    }

    // The zone the times of a series refer to.
    void AddTimeZone(ContentLines& lines) const {
        if (!m_zoned) return;
        for (const auto& [name, value] : m_zoned->timeZone) lines.Add(name, value);
    }

    // A single timed event: its instants in UTC. A start that was lost is
    // left out rather than made up from another time of the item (the record
    // is marked damaged for it).
    void AddUtcTimes() {
        static const ItemTime kNoTime;
        const ItemTime& start = m_schedule ? m_schedule->PidLidAppointmentStartWhole : kNoTime;
        const std::optional<std::string> startText = TimeText(start);
        if (startText) m_lines.Add("DTSTART", *startText);
        // An end before the start is left out, and so is an end without a start.
        const ItemTime& end = m_schedule ? m_schedule->PidLidAppointmentEndWhole : kNoTime;
        if (startText && end && end.value_or(0) >= start.value_or(0)) {
            if (const auto endText = TimeText(end)) m_lines.Add("DTEND", *endText);
        }
    }

    void AddTexts() {
        if (m_envelope && m_envelope->PidTagSubject)
            m_lines.Add("SUMMARY", EscapeText(Text(m_envelope->PidTagSubject->text)));
        if (m_envelope && m_envelope->PidTagBody) m_lines.Add("DESCRIPTION", EscapeText(Text(m_envelope->PidTagBody)));
        if (m_schedule && m_schedule->PidLidLocation)
            m_lines.Add("LOCATION", EscapeText(Text(m_schedule->PidLidLocation)));
    }

    // The organiser is who the item was sent for; the attendees are its
    // recipients, by their recipient type.
    void AddPeople() {
        if (m_method == "REPLY") return AddReplyPeople();
        if (m_envelope) {
            const std::string name = Text(m_envelope->PidTagSentRepresentingName);
            const std::string address = SenderAddress();
            if (!name.empty() || !address.empty())
                m_lines.Add("ORGANIZER" + CommonName(name), CalendarAddress(address));
        }
        for (const RecipientRecord& recipient : m_record.recipients) {
            const std::string name = Text(recipient.PidTagDisplayName);
            std::string address = Text(recipient.PidTagSmtpAddress);
            if (!IsMailAddress(address)) address = Text(recipient.PidTagEmailAddress);
            if (name.empty() && address.empty()) continue;
            std::string property = "ATTENDEE";
            switch (recipient.PidTagRecipientType) {
                case 1: property += ";ROLE=REQ-PARTICIPANT"; break;
                case 2: property += ";ROLE=OPT-PARTICIPANT"; break;
                case 3: property += ";ROLE=NON-PARTICIPANT"; break;
                default: break;
            }
            m_lines.Add(property + CommonName(name), CalendarAddress(address));
        }
    }

    // Whom the item was sent for: the stored address, else the SMTP address
    // the store keeps beside a directory name (of that user, else of the
    // sending account); the stored one when none is a mail address.
    std::string SenderAddress() const {
        const std::string stored = Text(m_envelope->PidTagSentRepresentingEmailAddress);
        for (const ItemText* field : {&m_envelope->PidTagSentRepresentingSmtpAddress, &m_envelope->PidTagSenderSmtpAddress}) {
            if (IsMailAddress(stored)) break;
            const std::string smtp = Text(*field);
            if (IsMailAddress(smtp)) return smtp;
        }
        return stored;
    }

    // A reply comes from the attendee who answers and goes to the organiser
    // (RFC 5546 3.2.3): the sender is the one ATTENDEE, with the answer.
    void AddReplyPeople() {
        for (const RecipientRecord& recipient : m_record.recipients) {
            if ((recipient.PidTagRecipientType & 0x7FFFFFFF) != 1) continue;
            const std::string name = Text(recipient.PidTagDisplayName);
            std::string address = Text(recipient.PidTagSmtpAddress);
            if (!IsMailAddress(address)) address = Text(recipient.PidTagEmailAddress);
            if (name.empty() && address.empty()) continue;
            m_lines.Add("ORGANIZER" + CommonName(name), CalendarAddress(address));
            break;
        }
        if (!m_envelope) return;
        const std::string name = Text(m_envelope->PidTagSentRepresentingName);
        const std::string address = SenderAddress();
        std::string property = "ATTENDEE";
        if (const char* status = ReplyStatus(m_record.Text16(m_record.PidTagMessageClass)))
            property += std::string(";PARTSTAT=") + status;
        m_lines.Add(property + CommonName(name), CalendarAddress(address));
    }

    void AddSchedule() {
        if (m_method == "CANCEL") {
            m_lines.Add("STATUS", "CANCELLED");
        } else if (m_schedule && m_schedule->hasPidLidBusyStatus) {
            switch (m_schedule->PidLidBusyStatus) {
                case 0: m_lines.Add("TRANSP", "TRANSPARENT"); break;
                case 1: m_lines.Add("STATUS", "TENTATIVE"); break;
                case 2:
                case 3: m_lines.Add("STATUS", "CONFIRMED"); break;
                default: break;
            }
        }
        if (m_schedule) AddCategory(static_cast<std::uint32_t>(m_schedule->PidLidAppointmentColor));
        if (m_envelope && m_envelope->hasPidTagImportance)
            m_lines.Add("X-MICROSOFT-CDO-IMPORTANCE", std::to_string(m_envelope->PidTagImportance));
        if (m_schedule && m_schedule->PidLidReminderSet) AddAlarm(m_schedule->PidLidReminderDelta);
    }

    // The reader's category line for the appointment colour; the first for a
    // colour it has no line for.
    void AddCategory(std::uint32_t colour) {
        const std::vector<CString>& lines = m_reader.m_categoryLines;
        if (lines.empty()) return;
        const std::string line = platform::Utf16ToUtf8(lines[colour < lines.size() ? colour : 0]);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) m_lines.Add(line.substr(0, colon), line.substr(colon + 1));
    }

    // The reminder goes off `minutes` before the start; a negative delta,
    // after it.
    void AddAlarm(std::int32_t minutes) {
        const std::int64_t m = minutes;
        m_lines.Add("BEGIN", "VALARM");
        m_lines.Add("TRIGGER", (m < 0 ? "PT" : "-PT") + std::to_string(m < 0 ? -m : m) + "M");
        m_lines.Add("ACTION", "DISPLAY");
        m_lines.Add("DESCRIPTION", "Reminder");
        m_lines.Add("END", "VALARM");
    }

    // The item's entry id identifies it in its store; without one its record
    // key, and without either a digest of what the event holds.
    std::string Uid() const {
        if (m_record.entryIdHex && !m_record.entryIdHex->empty()) return platform::Utf16ToUtf8(*m_record.entryIdHex);
        if (m_record.PidTagRecordKey && !m_record.PidTagRecordKey->empty())
            return Hex(m_record.PidTagRecordKey->data(), m_record.PidTagRecordKey->size());
        std::uint64_t digest = Digest(m_lines.Text());
        std::uint8_t bytes[8];
        for (int i = 7; i >= 0; --i, digest >>= 8) bytes[i] = static_cast<std::uint8_t>(digest);
        return Hex(bytes, sizeof bytes);
    }

    const PstClass& m_reader;
    const ItemRecord& m_record;
    const EnvelopeRecord* m_envelope;
    const ScheduleRecord* m_schedule;
    std::optional<ZonedEventTimes> m_zoned;
    std::string m_method;  // empty: a calendar file of its own, no METHOD
    ContentLines m_lines;
};

}  // namespace

std::optional<std::string> BuildICalendar(WriteContext& context, const ItemRecord& item, std::string* error) {
    if (!item.pSchedule && !item.pEnvelope) {
        if (error) *error = "the item holds no appointment properties";
        return std::nullopt;
    }
    return BuildWithinMemory(error, [&] { return EventBuilder(context.reader, item, context.notes).Build(); });
}

const char* MeetingMethodOfClass(std::u16string_view messageClass) {
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Request")) return "REQUEST";
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Resp.")) return "REPLY";
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Canceled")) return "CANCEL";
    return nullptr;
}

std::optional<std::string> BuildMeetingCalendar(WriteContext& context, const ItemRecord& item, const char* method,
                                                std::string* error) {
    return BuildWithinMemory(error, [&] { return EventBuilder(context.reader, item, context.notes, method).Build(); });
}

WriteResult WriteICalendar(PstClass& reader, const ItemRecord& item, const std::string& path,
                           const WriterOptions& options) {
    return WriteItemFile(&BuildICalendar, reader, item, path, options);
}
