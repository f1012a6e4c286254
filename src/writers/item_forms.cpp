#include "writers/item_forms.h"

#include "platform/output_folder.h"
#include "store/messaging/item_record.h"
#include "writers/distribution_list_card.h"
#include "writers/eml_writer.h"
#include "writers/icalendar_writer.h"
#include "writers/msg_writer.h"
#include "writers/vcard_writer.h"

namespace {

// The first matching row wins, so a row for one item type or class goes
// before its format's catch-all.
constexpr ItemForm kItemForms[] = {
    // A distribution list as the cards of the list and its members, which
    // contact programs import; as a .msg it keeps its stored members.
    {SaveFormat::Eml, kAnyItemType, ".vcf", "text/vcard", &BuildDistributionListCards, "IPM.DistList"},
    {SaveFormat::Eml, ITEM_TYPE_CONTACT, ".vcf", "text/vcard", &BuildVCard},
    {SaveFormat::Eml, ITEM_TYPE_APPOINTMENT, ".ics", "text/calendar", &BuildICalendar},
    // Mail, reports and the other message classes; contacts, appointments,
    // tasks, notes and journal entries keep their Internet forms.
    {SaveFormat::Msg, ITEM_TYPE_NOTE, ".msg", "application/vnd.ms-outlook", &BuildMsg, nullptr, &StreamMsg},
    {SaveFormat::Msg, ITEM_TYPE_REPORT, ".msg", "application/vnd.ms-outlook", &BuildMsg, nullptr, &StreamMsg},
    {SaveFormat::Msg, ITEM_TYPE_OTHER, ".msg", "application/vnd.ms-outlook", &BuildMsg, nullptr, &StreamMsg},
    {SaveFormat::Eml, kAnyItemType, ".eml", "message/rfc822", &BuildEml, nullptr, &StreamEml},
};


bool Matches(const ItemForm& form, std::int32_t itemType, std::u16string_view messageClass) {
    if (form.classPrefix) return !messageClass.empty() && StartsWithNoCase(messageClass, form.classPrefix);
    return form.itemType == kAnyItemType || form.itemType == itemType;
}

}  // namespace

WriteResult WriteItemFile(ItemFileWriter write, PstClass& reader, const ItemRecord& item, const std::string& path,
                          const WriterOptions& options) {
    WriteResult result;
    if (IsStoreFile(reader, path)) {
        result.reason = "the output is the store itself";
        return result;
    }
    WriteContext context(reader, options);
    const std::optional<std::string> bytes = write(context, item, &result.reason);
    result.notes = std::move(context.notes);
    if (bytes && platform::WriteNewFileAt(path, *bytes, &result.reason)) result.path = path;
    return result;
}

const ItemForm* FindItemForm(SaveFormat format, std::int32_t itemType, std::u16string_view messageClass) {
    for (const ItemForm& form : kItemForms)
        if (form.format == format && Matches(form, itemType, messageClass)) return &form;
    return format == SaveFormat::Eml ? nullptr : FindItemForm(SaveFormat::Eml, itemType, messageClass);
}

bool StartsWithNoCase(std::u16string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = static_cast<unsigned char>(prefix[i]);
        if (a >= u'a' && a <= u'z') a = a - u'a' + u'A';
        if (b >= u'a' && b <= u'z') b = b - u'a' + u'A';
        if (a != b) return false;
    }
    return true;
}
