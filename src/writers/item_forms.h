#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "writers/writer_context.h"

struct ItemRecord;

// Which writer turns an item of a given type into a file, for each choice of
// output format: one small table, so that another format or a writer for one
// more item type is one more row.

// The output format chosen for a save.
enum class SaveFormat {
    Eml,  // Internet forms: .eml; contacts .vcf, appointments and meeting requests .ics
    Msg,  // mail as Outlook message files (.msg); other items as for Eml
};

inline constexpr std::int32_t kAnyItemType = -1;

struct ItemForm {
    SaveFormat format;
    std::int32_t itemType;  // an ITEM_TYPE_* code, or kAnyItemType
    const char* extension;  // of the file, with its dot
    const char* mediaType;  // of the MIME part an attached item of this type becomes
    ItemFileWriter write;
    // When set, the row takes the items whose message class starts with it
    // (ASCII case-insensitive), whatever their type.
    const char* classPrefix = nullptr;
};

// The form for an item type in a format: the first row of the table that
// matches; for a format other than Eml without such a row, the Eml form.
// Null when there is none. Rows for a message class match only when
// `messageClass` is given: a saved item is chosen by its class too, an
// attached item by its type alone.
const ItemForm* FindItemForm(SaveFormat format, std::int32_t itemType, std::u16string_view messageClass = {});
