#include "writers/event_times.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/messaging/item_record.h"
#include "store/messaging/time_zone_rule.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMinutesPerDay = 1440;
// Wall clocks of the years a four-digit date can hold.
constexpr std::int64_t kFirstSecond = -62135596800LL;  // 0001-01-01
constexpr std::int64_t kLastSecond = 253402300799LL;   // 9999-12-31 23:59:59
constexpr const char* kDayNames[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

using Lines = std::vector<std::pair<std::string, std::string>>;

// Room for a zone's offset and a day's time on either side, so that every
// wall-clock time made from an instant in range has four digits of year.
bool InRange(std::int64_t seconds) {
    return seconds >= kFirstSecond + 2 * kSecondsPerDay && seconds <= kLastSecond - 2 * kSecondsPerDay;
}

// Minutes since 1601 (the pattern's dates) as seconds since 1970.
std::int64_t PatternSeconds(std::uint32_t minutes) {
    return std::int64_t{minutes} * 60 - platform::kFileTimeUnixEpochSeconds;
}

void Civil(std::int64_t seconds, std::int64_t& year, unsigned& month, unsigned& day) {
    std::int64_t days = seconds / kSecondsPerDay;
    if (seconds % kSecondsPerDay < 0) --days;
    CivilFromDays(days, year, month, day);
}

std::string DateText(std::int64_t seconds) {
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    Civil(seconds, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(year), month, day);
    return text;
}

// A wall-clock time, "20240105T100000" (RFC 5545 form 1 or 3, as the
// parameters say).
std::string DateTimeText(std::int64_t seconds) {
    std::int64_t s = seconds % kSecondsPerDay;
    if (s < 0) s += kSecondsPerDay;
    char text[32];
    std::snprintf(text, sizeof text, "T%02d%02d%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return DateText(seconds) + text;
}

std::string OffsetText(std::int32_t minutesEast) {
    const std::int32_t m = minutesEast < 0 ? -minutesEast : minutesEast;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02d%02d", minutesEast < 0 ? '-' : '+', m / 60, m % 60);
    return text;
}

std::optional<std::int64_t> Seconds(const ItemTime& time) {
    if (!time) return std::nullopt;
    const auto s = platform::FileTimeToUnixSeconds(*time);
    if (!s || !InRange(*s)) return std::nullopt;
    return s;
}

int YearOf(std::int64_t seconds) {
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    Civil(seconds, year, month, day);
    return static_cast<int>(year);
}

// A zone name that is safe as a parameter value and a text value: the
// characters those would need to quote or escape become others.
std::string ZoneName(std::string name) {
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ':') c = '.';
        else if (u < 0x20 || u == 0x7F || c == '"' || c == ',' || c == ';' || c == '\\') c = ' ';
    }
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string FixedZoneName(std::int32_t minutesEast) {
    if (minutesEast == 0) return "UTC";
    const std::string o = OffsetText(minutesEast);
    return "UTC" + o.substr(0, 3) + "." + o.substr(3);
}

// The zone the appointment was made in, from its definition or its struct.
std::optional<TimeZoneRule> StoredZone(const ScheduleRecord& s, int year) {
    if (s.appointmentTimeZoneDefinition)
        if (auto zone = ParseTimeZoneDefinition(*s.appointmentTimeZoneDefinition, year)) return zone;
    if (s.PidLidTimeZoneStruct) return ParseTimeZoneStruct(*s.PidLidTimeZoneStruct);
    return std::nullopt;
}

// A transition of the zone as an observance of its VTIMEZONE: the first one
// in 1970 and the yearly rule.
void AddObservance(Lines& out, const char* kind, const ZoneTransition& t, std::int32_t from, std::int32_t to) {
    out.emplace_back("BEGIN", kind);
    if (t.year != 0) {
        const std::int64_t day = DaysFromCivil(t.year, t.month, t.day);
        out.emplace_back("DTSTART", DateTimeText(day * kSecondsPerDay + t.hour * 3600 + t.minute * 60));
    } else {
        const std::int64_t day = DaysFromCivil(1970, t.month, TransitionDayOfMonth(t, 1970));
        out.emplace_back("DTSTART", DateTimeText(day * kSecondsPerDay + t.hour * 3600 + t.minute * 60));
        const int nth = t.day >= 5 ? -1 : t.day;
        out.emplace_back("RRULE", "FREQ=YEARLY;BYMONTH=" + std::to_string(t.month) + ";BYDAY=" + std::to_string(nth) +
                                      kDayNames[t.dayOfWeek % 7]);
    }
    out.emplace_back("TZOFFSETFROM", OffsetText(from));
    out.emplace_back("TZOFFSETTO", OffsetText(to));
    out.emplace_back("END", kind);
}

Lines TimeZoneComponent(const std::string& name, const TimeZoneRule& zone) {
    Lines out;
    out.emplace_back("BEGIN", "VTIMEZONE");
    out.emplace_back("TZID", name);
    const std::int32_t standard = zone.StandardOffset(), daylight = zone.DaylightOffset();
    if (zone.HasDaylightTime()) {
        AddObservance(out, "STANDARD", zone.standardDate, daylight, standard);
        AddObservance(out, "DAYLIGHT", zone.daylightDate, standard, daylight);
    } else {
        out.emplace_back("BEGIN", "STANDARD");
        out.emplace_back("DTSTART", "19700101T000000");
        out.emplace_back("TZOFFSETFROM", OffsetText(standard));
        out.emplace_back("TZOFFSETTO", OffsetText(standard));
        out.emplace_back("END", "STANDARD");
    }
    out.emplace_back("END", "VTIMEZONE");
    return out;
}

std::string DayList(std::uint32_t mask) {
    std::string out;
    for (unsigned d = 0; d < 7; ++d)
        if (mask & (1u << d)) out += (out.empty() ? "" : ",") + std::string(kDayNames[d]);
    return out;
}

// BYMONTHDAY for an instance on day `day`: a month too short for it has its
// instance on its last day, as calendar clients keep such a series.
std::string MonthDayPart(std::uint32_t day) {
    if (day <= 28) return ";BYMONTHDAY=" + std::to_string(day);
    std::string days;
    for (std::uint32_t d = 28; d <= day; ++d) days += (d == 28 ? "" : ",") + std::to_string(d);
    return ";BYMONTHDAY=" + days + ";BYSETPOS=-1";
}

// The rule of the pattern without its end; nothing, with the reason, for a
// pattern this writer cannot write.
std::optional<std::string> RuleOf(const AppointmentRecurrence& r, unsigned startMonth, std::string* why) {
    if (r.calendarType != kRecurCalendarDefault && r.calendarType != kRecurCalendarGregorian) {
        *why = "the series follows a calendar other than the Gregorian one";
        return std::nullopt;
    }
    std::string rule;
    std::uint32_t interval = 0;
    const bool yearly = r.period != 0 && r.period % 12 == 0;
    const std::string month = yearly ? ";BYMONTH=" + std::to_string(startMonth) : "";
    switch (r.patternType) {
    case kRecurPatternDay:
        if (r.period == 0 || r.period % kMinutesPerDay != 0) {
            *why = "the series repeats at a period of minutes, not days";
            return std::nullopt;
        }
        rule = "FREQ=DAILY";
        interval = r.period / kMinutesPerDay;
        break;
    case kRecurPatternWeek:
        if (r.period == 0) break;
        rule = "FREQ=WEEKLY";
        interval = r.period;
        break;
    case kRecurPatternMonth:
    case kRecurPatternMonthEnd:
    case kRecurPatternMonthNth:
        if (r.period == 0) break;
        rule = yearly ? "FREQ=YEARLY" : "FREQ=MONTHLY";
        interval = yearly ? r.period / 12 : r.period;
        break;
    default: break;
    }
    if (rule.empty()) {
        *why = "the series has no period or follows a calendar other than the Gregorian one";
        return std::nullopt;
    }
    if (interval > 1) rule += ";INTERVAL=" + std::to_string(interval);
    switch (r.patternType) {
    case kRecurPatternWeek:
        rule += ";BYDAY=" + DayList(r.dayOfWeekMask) + ";WKST=" + kDayNames[r.firstDayOfWeek % 7];
        break;
    case kRecurPatternMonth:
        if (r.dayOfMonth < 1 || r.dayOfMonth > 31) {
            *why = "the monthly series names no day of the month";
            return std::nullopt;
        }
        rule += month + MonthDayPart(r.dayOfMonth);
        break;
    case kRecurPatternMonthEnd: rule += month + ";BYMONTHDAY=-1"; break;
    case kRecurPatternMonthNth:
        rule += month + ";BYDAY=" + DayList(r.dayOfWeekMask) +
                ";BYSETPOS=" + (r.nthWeek >= 5 ? std::string("-1") : std::to_string(r.nthWeek));
        break;
    default: break;
    }
    return rule;
}

class ZonedTimesBuilder {
public:
    ZonedTimesBuilder(const ItemRecord& item, std::vector<std::string>& notes)
        : m_item(item), m_s(*item.pSchedule), m_notes(notes) {}

    std::optional<ZonedEventTimes> Build() {
        const AppointmentRecurrence* pattern = Pattern();
        const bool allDay = m_s.PidLidAppointmentSubType != 0;
        if (!pattern && !allDay) return std::nullopt;
        const auto start = Seconds(m_s.PidLidAppointmentStartWhole);
        if (!start) return std::nullopt;
        auto end = Seconds(m_s.PidLidAppointmentEndWhole);
        if (end && *end < *start) end.reset();
        m_zone = StoredZone(m_s, YearOf(*start));
        m_zoneStored = m_zone.has_value();
        if (!m_zone && pattern) m_zone = ZoneOfPattern(*pattern, *start);
        if (allDay) {
            AllDay(*start, end);
        } else {
            Timed(*start, end);
        }
        // A series whose end cannot be written keeps its first occurrence:
        // as an all-day event, or with its instants in UTC.
        if (pattern && !Recurrence(*pattern, allDay, *start) && !allDay) return std::nullopt;
        return std::move(m_out);
    }

private:
    // The readable, writable pattern of a recurring item; a note for one
    // that is not.
    const AppointmentRecurrence* Pattern() {
        if (!m_item.PidLidRecurring) return nullptr;
        std::string why = m_s.appointmentRecurProblem;
        if (m_s.PidLidAppointmentRecur) {
            m_rule = RuleOf(*m_s.PidLidAppointmentRecur, StartMonth(*m_s.PidLidAppointmentRecur), &why);
            if (m_rule) return &*m_s.PidLidAppointmentRecur;
        } else if (why.empty()) {
            why = "the store holds no recurrence pattern";
        }
        m_notes.push_back("recurrence: " + why + "; saved as its first occurrence");
        return nullptr;
    }

    static unsigned StartMonth(const AppointmentRecurrence& r) {
        std::int64_t year = 0;
        unsigned month = 0, day = 0;
        Civil(PatternSeconds(r.startDate), year, month, day);
        return month;
    }

    // Without a stored zone, the wall clock of the series' first instance
    // against its instant gives the zone's offset then.
    static std::optional<TimeZoneRule> ZoneOfPattern(const AppointmentRecurrence& r, std::int64_t start) {
        const std::int64_t local = PatternSeconds(r.startDate) + std::int64_t{r.startTimeOffset} * 60;
        const std::int64_t offset = local - start;
        if (offset % 60 != 0 || offset > 16 * 3600 || offset < -16 * 3600) return std::nullopt;
        TimeZoneRule zone;
        zone.bias = static_cast<std::int32_t>(-offset / 60);
        return zone;
    }

    std::int64_t Local(std::int64_t utc) const { return m_zone ? ZoneLocalSeconds(*m_zone, utc) : utc; }

    // The dates the event covers: on the zone's clock; without a zone, the
    // midnight nearest to the stored instant, which is where an all-day event
    // of any zone starts.
    std::int64_t LocalDate(std::int64_t utc) const {
        if (m_zone) return Local(utc);
        return utc + kSecondsPerDay / 2 - 1;
    }

    void AllDay(std::int64_t start, std::optional<std::int64_t> end) {
        const std::string first = DateText(LocalDate(start));
        std::string last = end ? DateText(LocalDate(*end)) : std::string();
        if (last <= first) last = DateText(LocalDate(start) + kSecondsPerDay);
        m_out.lines.emplace_back("DTSTART;VALUE=DATE", first);
        m_out.lines.emplace_back("DTEND;VALUE=DATE", last);
    }

    void Timed(std::int64_t start, std::optional<std::int64_t> end) {
        const std::int32_t offset = m_zone ? m_zone->StandardOffset() : 0;
        m_zoneName = ZoneName(m_item.Text8(m_s.PidLidTimeZoneDescription));
        if (m_s.PidLidAppointmentTimeZoneDefinitionStartDisplay) {
            const std::string key = ZoneName(platform::Utf16ToUtf8(*m_s.PidLidAppointmentTimeZoneDefinitionStartDisplay));
            if (!key.empty()) m_zoneName = key;
        }
        if (m_zoneName.empty() || !m_zoneStored) {
            // A zone known by its rule alone is named after its offsets.
            m_zoneName = FixedZoneName(offset);
            if (m_zone && m_zone->HasDaylightTime()) m_zoneName += "/" + FixedZoneName(m_zone->DaylightOffset());
        }
        TimeZoneRule zone = m_zone.value_or(TimeZoneRule{});
        m_out.timeZone = TimeZoneComponent(m_zoneName, zone);
        m_out.lines.emplace_back("DTSTART;TZID=" + m_zoneName, DateTimeText(Local(start)));
        if (end) m_out.lines.emplace_back("DTEND;TZID=" + m_zoneName, DateTimeText(Local(*end)));
    }

    bool Recurrence(const AppointmentRecurrence& r, bool allDay, std::int64_t start) {
        std::string rule = *m_rule;
        if (r.endType == kRecurEndAfterCount) {
            if (r.occurrenceCount == 0) return Unwritable("the series ends after no instance");
            rule += ";COUNT=" + std::to_string(r.occurrenceCount);
        } else if (r.endType == kRecurEndAfterDate) {
            const std::int64_t lastDay = PatternSeconds(r.endDate);
            if (!InRange(lastDay)) return Unwritable("the series ends on no date");
            if (allDay) {
                rule += ";UNTIL=" + DateText(lastDay);
            } else {
                // UNTIL is an instant in UTC: the last instance's start.
                const std::int64_t last = lastDay + std::int64_t{r.startTimeOffset} * 60;
                const std::int64_t utc = m_zone ? ZoneUtcSeconds(*m_zone, last) : last;
                if (!InRange(utc)) return Unwritable("the series ends on no date");
                rule += ";UNTIL=" + DateTimeText(std::max(utc, start)) + "Z";
            }
        }
        m_out.lines.emplace_back("RRULE", rule);
        m_out.series = ZonedEventTimes::SeriesClock{allDay, allDay ? std::string() : m_zoneName, m_zone};
        // A changed instance is also listed as deleted; it is still held by
        // the series (as first planned), so only the instances deleted and
        // not changed are left out. Both lists are as long as the store says
        // (tens of thousands at most): the changed days are looked up in a
        // sorted copy.
        std::vector<std::uint32_t> modified = r.modifiedInstanceDates;
        std::sort(modified.begin(), modified.end());
        for (const std::uint32_t date : r.deletedInstanceDates) {
            if (std::binary_search(modified.begin(), modified.end(), date)) continue;
            const std::int64_t day = PatternSeconds(date);
            if (!InRange(day)) continue;
            if (allDay)
                m_out.lines.emplace_back("EXDATE;VALUE=DATE", DateText(day));
            else
                m_out.lines.emplace_back("EXDATE;TZID=" + m_zoneName,
                                         DateTimeText(day + std::int64_t{r.startTimeOffset} * 60));
        }
        return true;
    }

    bool Unwritable(const char* why) {
        m_notes.push_back(std::string("recurrence: ") + why + "; saved as its first occurrence");
        return false;
    }

    const ItemRecord& m_item;
    const ScheduleRecord& m_s;
    std::vector<std::string>& m_notes;
    std::optional<std::string> m_rule;
    std::optional<TimeZoneRule> m_zone;
    bool m_zoneStored = false;  // m_zone is the store's, not one made from the pattern
    std::string m_zoneName;
    ZonedEventTimes m_out;
};

}  // namespace

std::optional<std::pair<std::string, std::string>> SeriesTimeLine(const ZonedEventTimes& times, const std::string& name,
                                                                  std::uint32_t minutes) {
    if (!times.series) return std::nullopt;
    const std::int64_t local = PatternSeconds(minutes);
    if (!InRange(local)) return std::nullopt;
    if (times.series->allDay) return std::make_pair(name + ";VALUE=DATE", DateText(local));
    return std::make_pair(name + ";TZID=" + times.series->zoneName, DateTimeText(local));
}

std::optional<std::uint32_t> SeriesClockMinutes(const ZonedEventTimes& times, std::uint64_t filetime) {
    if (!times.series) return std::nullopt;
    const auto utc = Seconds(filetime);
    if (!utc) return std::nullopt;
    const std::int64_t local = times.series->zone ? ZoneLocalSeconds(*times.series->zone, *utc) : *utc;
    const std::int64_t minutes = (local + platform::kFileTimeUnixEpochSeconds) / 60;
    if (minutes < 0 || minutes > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(minutes);
}

std::optional<ZonedEventTimes> ZonedTimes(const ItemRecord& item, std::vector<std::string>& notes) {
    if (!item.pSchedule) return std::nullopt;
    return ZonedTimesBuilder(item, notes).Build();
}
