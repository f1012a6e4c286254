// The item type of a message class or a folder's container class.
#include <cstddef>

#include "store/messaging/item_record.h"

namespace {

// Maps only ASCII a to z to upper case, so non-ASCII letters compare unchanged.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// ASCII case-insensitive: the class starts with the whole literal.
bool StartsNoCase(std::u16string_view cls, std::string_view literal) {
    // A class shorter than the literal cannot start with it, and this check keeps the loop's
    // indexing within cls.
    if (cls.size() < literal.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i)
        if (Upper(cls[i]) != Upper(static_cast<char16_t>(literal[i]))) return false;
    return true;
}

bool StartsExact(std::u16string_view cls, std::string_view literal) {
    if (cls.size() < literal.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i)
        if (cls[i] != static_cast<char16_t>(literal[i])) return false;
    return true;
}

}  // namespace

// Tests run in order and the first prefix match wins. IPM.Note counts only when the class is
// exactly those 8 units, so "IPM.Note.SMIME" falls through to ITEM_TYPE_OTHER.
// "IPM.Contact.Custom" still matches IPM.Contact.
std::int32_t ItemTypeOfMessageClass(std::u16string_view cls) {
    if (StartsNoCase(cls, "IPM.StickyNote")) return ITEM_TYPE_STICKY_NOTE;
    if (cls.size() == 8 && StartsNoCase(cls, "IPM.Note")) return ITEM_TYPE_NOTE;
    if (StartsNoCase(cls, "IPM.Contact")) return ITEM_TYPE_CONTACT;
    if (StartsNoCase(cls, "REPORT.IPM.Note")) return ITEM_TYPE_REPORT;
    if (StartsNoCase(cls, "IPM.Activity")) return ITEM_TYPE_ACTIVITY;
    if (StartsNoCase(cls, "IPM.Appointment")) return ITEM_TYPE_APPOINTMENT;
    if (StartsNoCase(cls, "IPM.Task")) return ITEM_TYPE_TASK;
    return ITEM_TYPE_OTHER;
}

// Prefixes here are matched case-sensitively, so "ipf.note" gives ITEM_TYPE_OTHER.
// "IPF.Note.Custom" gives ITEM_TYPE_NOTE. IPF.Journal maps to ITEM_TYPE_ACTIVITY.
std::int32_t ItemTypeOfContainerClass(std::u16string_view cls) {
    if (StartsExact(cls, "IPF.Note")) return ITEM_TYPE_NOTE;
    if (StartsExact(cls, "IPF.Contact")) return ITEM_TYPE_CONTACT;
    if (StartsExact(cls, "IPF.Journal")) return ITEM_TYPE_ACTIVITY;
    if (StartsExact(cls, "IPF.Appointment")) return ITEM_TYPE_APPOINTMENT;
    if (StartsExact(cls, "IPF.StickyNote")) return ITEM_TYPE_STICKY_NOTE;
    if (StartsExact(cls, "IPF.Task")) return ITEM_TYPE_TASK;
    return ITEM_TYPE_OTHER;
}
