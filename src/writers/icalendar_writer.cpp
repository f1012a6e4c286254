#include "writers/icalendar_writer.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <new>

#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/pst_class.h"
#include "writers/address_sources.h"
#include "writers/attachment_media_type.h"
#include "writers/base64_text.h"
#include "writers/calendar_time.h"
#include "writers/content_lines.h"
#include "writers/event_times.h"
#include "writers/item_forms.h"

namespace {

constexpr const char* kProductId = "-//OST Recovery//Item writer//EN";
// An appointment's file goes into its calendar file up to this size; a
// larger one becomes a file beside it.
constexpr std::uint64_t kInlineAttachmentBytes = 256 * 1024;
constexpr std::uint32_t kMinutesPerDay = 1440;

// A mail address that a mailto URI can carry; the X.500 names of directory
// entries are no such address.
bool IsMailAddress(const std::string& address) { return address.find('@') != std::string::npos; }

// A calendar user (RFC 5545 section 3.3.3) for ORGANIZER and ATTENDEE: its
// mail address; else, as in the .eml, its name when that is itself an
// address ("bob@example.com" as a client shows an address without a name);
// else, for a user known only by name, the "invalid:nomail" that calendar
// clients use for one.
std::string CalendarAddress(const std::string& address, const std::string& name) {
    if (IsMailAddress(address)) return "mailto:" + address;
    if (const std::string fromName = NameAsAddress(name); !fromName.empty()) return "mailto:" + fromName;
    return "invalid:nomail";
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

// A calendar user of the recipient table: its SMTP address, else its stored
// address.
std::string RecipientAddress(const ItemRecord& record, const RecipientRecord& recipient) {
    std::string address = record.Text8(recipient.PidTagSmtpAddress);
    if (!IsMailAddress(address)) address = record.Text8(recipient.PidTagEmailAddress);
    return address;
}

// The meeting's UID from its global object id ([MS-OXOCAL] PidLidGlobalObjectId):
// the iCalendar UID it wraps ("vCal-Uid" form), else the clean id (without
// an instance's date) in upper-case hexadecimal, so that the request, its
// responses and the calendar item of one meeting share one UID. Nothing when
// the item holds no id.
std::optional<std::string> MeetingUid(const ScheduleRecord* schedule) {
    if (!schedule) return std::nullopt;
    std::vector<std::uint8_t> id;
    if (schedule->PidLidCleanGlobalObjectId && schedule->PidLidCleanGlobalObjectId->size() >= 40)
        id = *schedule->PidLidCleanGlobalObjectId;
    else if (schedule->PidLidGlobalObjectId && schedule->PidLidGlobalObjectId->size() >= 40)
        id = *schedule->PidLidGlobalObjectId;
    else
        return std::nullopt;
    // The instance's date (year, month, day at 16 to 19) is no part of the meeting's id.
    std::fill(id.begin() + 16, id.begin() + 20, std::uint8_t{0});
    static const char kVCalUid[] = "vCal-Uid\x01\x00\x00\x00";
    constexpr std::size_t kMarker = sizeof kVCalUid - 1;
    const std::size_t dataSize =
        std::size_t{id[36]} | std::size_t{id[37]} << 8 | std::size_t{id[38]} << 16 | std::size_t{id[39]} << 24;
    const std::size_t data = 40, end = data + std::min(dataSize, id.size() - data);
    if (end - data > kMarker && std::equal(kVCalUid, kVCalUid + kMarker, id.begin() + data)) {
        std::string uid;
        for (std::size_t i = data + kMarker; i < end && id[i] != 0; ++i) uid.push_back(static_cast<char>(id[i]));
        // Printable ASCII only; anything else is no UID a calendar could match.
        const bool printable = !uid.empty() && std::all_of(uid.begin(), uid.end(), [](char c) {
            return c >= 0x20 && c < 0x7F;
        });
        if (printable) return uid;
    }
    return Hex(id.data(), id.size());
}

// A file name as a relative URI reference (RFC 3986): every octet other than
// the unreserved ones percent-encoded.
std::string UriOfFileName(const std::string& name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', digits[c >> 4], digits[c & 15]};
        }
    }
    return out;
}

// An attachment that holds a changed instance of its series rather than a
// file: an attached item that names the instance it replaces, or a hidden
// attached item of a series.
bool IsExceptionAttachment(const ItemRecord& record, const AttachmentRecord& a) {
    if (a.PidTagAttachMethod != kAttachMethodEmbedded) return false;
    return a.PidTagExceptionReplaceTime.has_value() || (record.PidLidRecurring && a.PidTagAttachmentHidden);
}

// The event's line for a busy status ([MS-OXOCAL] PidLidBusyStatus): free
// is transparent time, tentative and busy or away its status; no line for
// any other value.
void AddBusyStatus(ContentLines& lines, std::uint32_t busyStatus) {
    switch (busyStatus) {
        case 0: lines.Add("TRANSP", "TRANSPARENT"); break;
        case 1: lines.Add("STATUS", "TENTATIVE"); break;
        case 2:
        case 3: lines.Add("STATUS", "CONFIRMED"); break;
        default: break;
    }
}

// Code-page text of the recurrence pattern as UTF-8.
std::string CodePageText(const std::string& bytes) {
    return platform::Utf16ToUtf8(platform::MultiByteToUtf16(platform::CP_ACP, bytes).value_or(CString()));
}

class EventBuilder {
public:
    EventBuilder(WriteContext& context, const ItemRecord& record, const char* method = nullptr)
        : m_context(context), m_reader(context.reader), m_record(record), m_envelope(record.pEnvelope.get()),
          m_schedule(record.pSchedule.get()), m_zoned(ZonedTimes(record, context.notes)),
          m_method(method ? method : "") {}

    std::string Build() {
        AddTimes();
        AddTexts();
        AddPeople();
        AddSchedule();
        AddAttachments();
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
        AddOverrides(tail);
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
        m_stamp = stampText;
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
            std::string name = Text(m_envelope->PidTagSentRepresentingName);
            std::string address = SenderAddress();
            // A sender known by a directory name only: the recipient flagged
            // as the organiser holds the mail address.
            if (!IsMailAddress(address)) {
                if (const RecipientRecord* organizer = FlaggedOrganizer()) {
                    address = RecipientAddress(m_record, *organizer);
                    if (name.empty()) name = Text(organizer->PidTagDisplayName);
                }
            }
            if (!name.empty() || !address.empty())
                m_lines.Add("ORGANIZER" + CommonName(name), CalendarAddress(address, name));
        }
        for (const RecipientRecord& recipient : m_record.recipients) {
            const std::string name = Text(recipient.PidTagDisplayName);
            const std::string address = RecipientAddress(m_record, recipient);
            if (name.empty() && address.empty()) continue;
            std::string property = "ATTENDEE";
            switch (recipient.PidTagRecipientType) {
                case 1: property += ";ROLE=REQ-PARTICIPANT"; break;
                case 2: property += ";ROLE=OPT-PARTICIPANT"; break;
                case 3: property += ";ROLE=NON-PARTICIPANT"; break;
                default: break;
            }
            m_lines.Add(property + CommonName(name), CalendarAddress(address, name));
        }
    }

    // The recipient the table flags as the meeting's organiser, with a mail
    // address; null for none.
    const RecipientRecord* FlaggedOrganizer() const {
        for (const RecipientRecord& recipient : m_record.recipients)
            if ((recipient.PidTagRecipientFlags & kRecipientOrganizer) && IsMailAddress(RecipientAddress(m_record, recipient)))
                return &recipient;
        return nullptr;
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
            m_lines.Add("ORGANIZER" + CommonName(name), CalendarAddress(address, name));
            break;
        }
        if (!m_envelope) return;
        const std::string name = Text(m_envelope->PidTagSentRepresentingName);
        const std::string address = SenderAddress();
        std::string property = "ATTENDEE";
        if (const char* status = ReplyStatus(m_record.Text16(m_record.PidTagMessageClass)))
            property += std::string(";PARTSTAT=") + status;
        m_lines.Add(property + CommonName(name), CalendarAddress(address, name));
    }

    // The meeting's version as stored (RFC 5545 section 3.8.7.4): what
    // orders two versions of one meeting with one UID, and what makes an
    // importer take a cancellation for the version it holds.
    void AddSequence(ContentLines& lines) const {
        if (m_schedule && m_schedule->hasPidLidAppointmentSequence && m_schedule->PidLidAppointmentSequence >= 0)
            lines.Add("SEQUENCE", std::to_string(m_schedule->PidLidAppointmentSequence));
    }

    void AddSchedule() {
        AddSequence(m_lines);
        if (m_method == "CANCEL") {
            m_lines.Add("STATUS", "CANCELLED");
        } else if (m_schedule && m_schedule->hasPidLidBusyStatus) {
            AddBusyStatus(m_lines, static_cast<std::uint32_t>(m_schedule->PidLidBusyStatus));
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

    // The appointment's files (RFC 5545 section 3.8.1.1): inline in base64 up
    // to kInlineAttachmentBytes, above it a file beside the calendar file
    // that ATTACH points to, where the save gives a folder for one. The
    // attached items that hold changed instances of a series are no files.
    void AddAttachments() {
        if (!m_method.empty()) return;  // a meeting message's files go into its mail
        for (std::size_t i = 0; i < m_record.attachments.size(); ++i) {
            const AttachmentRecord& a = *m_record.attachments[i];
            const std::size_t ordinal = i + 1;
            if (IsExceptionAttachment(m_record, a)) continue;
            if (a.PidTagAttachMethod == kAttachMethodEmbedded) {
                NoteAttachment(m_context, ordinal, "an attached item, left out of the calendar");
                continue;
            }
            CString fileName;
            if (a.PidTagAttachLongFilename && !a.PidTagAttachLongFilename->empty()) fileName = *a.PidTagAttachLongFilename;
            else if (a.PidTagAttachFilename) fileName = *a.PidTagAttachFilename;
            if (fileName.empty()) fileName = u"attachment" + platform::Utf8ToUtf16(std::to_string(ordinal));
            const std::string name = platform::Utf16ToUtf8(tempfolder::MakeValidFileName(fileName));
            const std::string parameters = ";FMTTYPE=" +
                                           AttachmentMediaType(a.PidTagAttachMimeTag.value_or(CString()), fileName) +
                                           ";X-FILENAME=" + QuotedParam(name);
            std::vector<std::uint8_t> loaded;
            std::span<const std::uint8_t> data;
            const std::uint64_t hold = std::min(kInlineAttachmentBytes, m_context.attachmentBytesLeft);
            const int read = ReadAttachmentData(m_context.reader, a, loaded, data, hold);
            if (read < 0) {
                NoteAttachment(m_context, ordinal, "its data could not be read");
            } else if (read == PstClass::kAttachmentDataTooLarge) {
                loaded = {};
                std::optional<std::string> beside;
                if (m_context.besideFile) beside = m_context.besideFile(a, ordinal);
                else NoteAttachment(m_context, ordinal, "left out, too large to go into the calendar file");
                if (beside) m_lines.Add("ATTACH" + parameters, UriOfFileName(*beside));
            } else {
                if (read == 0) NoteAttachment(m_context, ordinal, "its data is cut short by a damaged block");
                m_context.attachmentBytesLeft -= data.size();
                m_lines.Add("ATTACH" + parameters + ";ENCODING=BASE64;VALUE=BINARY", Base64EncodeAlloc(data));
            }
        }
    }

    // One changed instance of the series, as its blob and its attached item
    // give it.
    struct Instance {
        std::uint32_t day = 0;  // the planned day, minutes since 1601 at midnight of the series' clock
        const RecurrenceException* exception = nullptr;
        std::unique_ptr<ItemRecord> item;
    };

    // The series' subject, location and description, each where it has one.
    struct SeriesTexts {
        std::optional<std::string> subject, location, body;
    };

    // The changed instances of a series as overrides (RFC 5545 section
    // 3.8.4.4): one VEVENT each, with the series' UID, the planned start as
    // RECURRENCE-ID, and its own times, subject, location and description.
    // An instance the store lists as changed but holds nothing of stays in
    // the series as planned.
    void AddOverrides(ContentLines& out) {
        if (!m_zoned || !m_zoned->series || !m_schedule || !m_schedule->PidLidAppointmentRecur) return;
        const AppointmentRecurrence& r = *m_schedule->PidLidAppointmentRecur;
        // Both lists come with counts from the store (tens of thousands at
        // most): look days up in a sorted copy and keep the instances by day,
        // so that a hostile pattern costs no more than n log n.
        std::vector<std::uint32_t> modified = r.modifiedInstanceDates;
        std::sort(modified.begin(), modified.end());
        const auto changed = [&](std::uint32_t day) {
            return std::binary_search(modified.begin(), modified.end(), day);
        };
        std::map<std::uint32_t, Instance> instances;
        const auto find = [&](std::uint32_t day) -> Instance& {
            Instance& instance = instances[day];
            instance.day = day;
            return instance;
        };
        for (const RecurrenceException& e : r.exceptions) {
            const std::uint32_t day = e.originalStartDate - e.originalStartDate % kMinutesPerDay;
            if (changed(day)) find(day).exception = &e;
        }
        for (std::size_t i = 0; i < m_record.attachments.size(); ++i) {
            const AttachmentRecord& a = *m_record.attachments[i];
            if (!IsExceptionAttachment(m_record, a)) continue;
            std::unique_ptr<ItemRecord> item = TakeAttachedItem(m_context, a, i + 1);
            if (!item) continue;
            ItemTime replaced = a.PidTagExceptionReplaceTime;
            if (!replaced && item->pSchedule) replaced = item->pSchedule->PidLidExceptionReplaceTime;
            const auto minutes = replaced ? SeriesClockMinutes(*m_zoned, *replaced) : std::nullopt;
            if (!minutes) continue;
            const std::uint32_t day = *minutes - *minutes % kMinutesPerDay;
            if (!changed(day)) continue;
            Instance& instance = find(day);
            if (!instance.item) instance.item = std::move(item);
        }
        if (instances.empty()) return;
        // The series' texts, for the instances that hold none of their own.
        SeriesTexts series;
        if (m_envelope && m_envelope->PidTagSubject) series.subject = Text(m_envelope->PidTagSubject->text);
        if (m_schedule->PidLidLocation) series.location = Text(m_schedule->PidLidLocation);
        if (m_envelope && m_envelope->PidTagBody) series.body = Text(m_envelope->PidTagBody);
        for (const auto& [day, instance] : instances) AddOverride(out, r, series, instance);
    }

    void AddOverride(ContentLines& out, const AppointmentRecurrence& r, const SeriesTexts& series,
                     const Instance& instance) {
        const auto planned = SeriesTimeLine(*m_zoned, "RECURRENCE-ID", instance.day + r.startTimeOffset);
        if (!planned) return;
        const RecurrenceException* e = instance.exception;
        const ItemRecord* item = instance.item.get();
        const ScheduleRecord* itemSchedule = item ? item->pSchedule.get() : nullptr;
        const EnvelopeRecord* itemEnvelope = item ? item->pEnvelope.get() : nullptr;
        // Its times: the blob's wall clock, else the attached item's instants.
        std::optional<std::pair<std::string, std::string>> start, end;
        if (e) {
            start = SeriesTimeLine(*m_zoned, "DTSTART", e->startDateTime);
            if (e->endDateTime >= e->startDateTime) end = SeriesTimeLine(*m_zoned, "DTEND", e->endDateTime);
        } else if (itemSchedule && itemSchedule->PidLidAppointmentStartWhole) {
            if (const auto m = SeriesClockMinutes(*m_zoned, *itemSchedule->PidLidAppointmentStartWhole))
                start = SeriesTimeLine(*m_zoned, "DTSTART", *m);
            if (itemSchedule->PidLidAppointmentEndWhole)
                if (const auto m = SeriesClockMinutes(*m_zoned, *itemSchedule->PidLidAppointmentEndWhole))
                    end = SeriesTimeLine(*m_zoned, "DTEND", *m);
        }
        if (!start) return;
        out.Add("BEGIN", "VEVENT");
        out.Add("UID", EscapeText(Uid()));
        out.Add("DTSTAMP", m_stamp);
        AddSequence(out);
        out.Add(planned->first, planned->second);
        out.Add(start->first, start->second);
        if (end && end->second >= start->second) out.Add(end->first, end->second);
        // Its texts: the blob's, else the attached item's, else the series'.
        std::optional<std::string> subject, location, body;
        if (e && (e->overrideFlags & kAroSubject))
            subject = e->subject ? platform::Utf16ToUtf8(*e->subject) : CodePageText(e->subject8);
        else if (itemEnvelope && itemEnvelope->PidTagSubject)
            subject = item->Text8(itemEnvelope->PidTagSubject->text);
        else
            subject = series.subject;
        if (e && (e->overrideFlags & kAroLocation))
            location = e->location ? platform::Utf16ToUtf8(*e->location) : CodePageText(e->location8);
        else if (itemSchedule && itemSchedule->PidLidLocation)
            location = item->Text8(itemSchedule->PidLidLocation);
        else
            location = series.location;
        if (itemEnvelope && itemEnvelope->PidTagBody) body = item->Text8(itemEnvelope->PidTagBody);
        else body = series.body;
        if (subject) out.Add("SUMMARY", EscapeText(*subject));
        if (body) out.Add("DESCRIPTION", EscapeText(*body));
        if (location) out.Add("LOCATION", EscapeText(*location));
        std::optional<std::uint32_t> busy;
        if (e && (e->overrideFlags & kAroBusyStatus)) busy = e->busyStatus;
        else if (m_schedule->hasPidLidBusyStatus) busy = static_cast<std::uint32_t>(m_schedule->PidLidBusyStatus);
        if (busy) AddBusyStatus(out, *busy);
        out.Add("END", "VEVENT");
    }

    // The meeting's id when the item holds one; else the item's entry id,
    // which identifies it in its store; without one its record key, and
    // without either a digest of what the event holds.
    std::string Uid() {
        if (m_uid.empty()) m_uid = MakeUid();
        return m_uid;
    }

    std::string MakeUid() const {
        if (auto meeting = MeetingUid(m_schedule)) return *meeting;
        if (m_record.entryIdHex && !m_record.entryIdHex->empty()) return platform::Utf16ToUtf8(*m_record.entryIdHex);
        if (m_record.PidTagRecordKey && !m_record.PidTagRecordKey->empty())
            return Hex(m_record.PidTagRecordKey->data(), m_record.PidTagRecordKey->size());
        std::uint64_t digest = Digest(m_lines.Text());
        std::uint8_t bytes[8];
        for (int i = 7; i >= 0; --i, digest >>= 8) bytes[i] = static_cast<std::uint8_t>(digest);
        return Hex(bytes, sizeof bytes);
    }

    WriteContext& m_context;
    const PstClass& m_reader;
    const ItemRecord& m_record;
    const EnvelopeRecord* m_envelope;
    const ScheduleRecord* m_schedule;
    std::optional<ZonedEventTimes> m_zoned;
    std::string m_method;  // empty: a calendar file of its own, no METHOD
    ContentLines m_lines;
    std::string m_stamp;
    std::string m_uid;
};

}  // namespace

std::optional<std::string> BuildICalendar(WriteContext& context, const ItemRecord& item, std::string* error) {
    if (!item.pSchedule && !item.pEnvelope) {
        if (error) *error = "the item holds no appointment properties";
        return std::nullopt;
    }
    return BuildWithinMemory(error, [&] { return EventBuilder(context, item).Build(); });
}

const char* MeetingMethodOfClass(std::u16string_view messageClass) {
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Request")) return "REQUEST";
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Resp.")) return "REPLY";
    if (StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Canceled")) return "CANCEL";
    return nullptr;
}

std::optional<std::string> BuildMeetingCalendar(WriteContext& context, const ItemRecord& item, const char* method,
                                                std::string* error) {
    return BuildWithinMemory(error, [&] { return EventBuilder(context, item, method).Build(); });
}

WriteResult WriteICalendar(PstClass& reader, const ItemRecord& item, const std::string& path,
                           const WriterOptions& options) {
    return WriteItemFile(&BuildICalendar, reader, item, path, options);
}
