#include "writers/item_forms.h"

#include "platform/output_folder.h"
#include "store/messaging/item_record.h"
#include "writers/eml_writer.h"
#include "writers/msg_writer.h"

namespace {

// The first matching row wins, so a row for one item type goes before its
// format's catch-all. Until contacts and appointments have writers of their
// own (a vCard row, ITEM_TYPE_CONTACT ".vcf" "text/vcard", and an iCalendar
// row, ITEM_TYPE_APPOINTMENT ".ics" "text/calendar"), every item is mail.
constexpr ItemForm kItemForms[] = {
    // Mail, reports and the other message classes; contacts, appointments,
    // tasks, notes and journal entries keep their Internet forms.
    {SaveFormat::Msg, ITEM_TYPE_NOTE, ".msg", "application/vnd.ms-outlook", &BuildMsg},
    {SaveFormat::Msg, ITEM_TYPE_REPORT, ".msg", "application/vnd.ms-outlook", &BuildMsg},
    {SaveFormat::Msg, ITEM_TYPE_OTHER, ".msg", "application/vnd.ms-outlook", &BuildMsg},
    {SaveFormat::Eml, kAnyItemType, ".eml", "message/rfc822", &BuildEml},
};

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

const ItemForm* FindItemForm(SaveFormat format, std::int32_t itemType) {
    for (const ItemForm& form : kItemForms)
        if (form.format == format && (form.itemType == kAnyItemType || form.itemType == itemType)) return &form;
    return format == SaveFormat::Eml ? nullptr : FindItemForm(SaveFormat::Eml, itemType);
}
