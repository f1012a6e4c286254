// The values an item cannot be without, checked once its record is read: a
// file without them is not what the store held, so the item is marked damaged.
#include <string_view>

#include "platform/filetime.h"
#include "store/messaging/item_record.h"

namespace {

// ASCII case-insensitive: the class starts with the whole literal.
bool StartsNoCase(std::u16string_view cls, std::string_view literal) {
    if (cls.size() < literal.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        char16_t c = cls[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        char l = literal[i];
        if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
        if (c != static_cast<char16_t>(l)) return false;
    }
    return true;
}

// The items saved as a calendar event, whose event needs its start; by the
// message class, as a folder of appointments has the item type of one.
bool IsCalendarEvent(const ItemRecord& record) {
    const std::u16string cls = record.Text16(record.PidTagMessageClass);
    for (const char* prefix : {"IPM.Appointment", "IPM.Schedule.Meeting.Request", "IPM.Schedule.Meeting.Resp.",
                               "IPM.Schedule.Meeting.Canceled"})
        if (StartsNoCase(cls, prefix)) return true;
    return false;
}

}  // namespace

bool InternetFormKeepsNamedValues(const ItemRecord& record) {
    if (record.nItemType == ITEM_TYPE_APPOINTMENT || record.nItemType == ITEM_TYPE_CONTACT) return true;
    const std::u16string cls = record.Text16(record.PidTagMessageClass);
    for (const char* prefix : {"IPM.Appointment", "IPM.Contact", "IPM.DistList", "IPM.Schedule.Meeting."})
        if (StartsNoCase(cls, prefix)) return true;
    return false;
}

void NoteUnrecoveredValues(ItemRecord& record) {
    if (!IsCalendarEvent(record)) return;
    const ScheduleRecord* s = record.pSchedule.get();
    if (!s || !s->PidLidAppointmentStartWhole || !platform::FileTimeToUnixSeconds(*s->PidLidAppointmentStartWhole))
        record.damage.emplace_back("the start time could not be recovered");
}
