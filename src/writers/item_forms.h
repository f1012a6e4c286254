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
    Eml,  // Internet forms: .eml (meeting messages with their calendar part); contacts .vcf, appointments .ics
    Msg,  // mail as Outlook message files (.msg); other items as for Eml
};

// Turns an item into the bytes of its file, or gives nothing with the reason
// in *error. Embedded items are written through the same table, so the
// context carries the nesting depth and the budget of the whole file.
using ItemFileWriter = std::optional<std::string> (*)(WriteContext& context, const ItemRecord& item,
                                                      std::string* error);

// Writes an item's file into `fd`, a new empty file, as it is made, so that
// attachment data of any size is never held whole. False, with the reason
// in *error, when the file could not be completed.
using ItemFileStreamer = bool (*)(WriteContext& context, const ItemRecord& item, int fd, std::string* error);

// Writes the bytes `write` makes of an item to a new file at `path`, which
// must not exist yet: an existing file is never replaced, and the store
// itself is refused. The file appears whole or not at all.
WriteResult WriteItemFile(ItemFileWriter write, PstClass& reader, const ItemRecord& item, const std::string& path,
                          const WriterOptions& options);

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
    // When set, a saved item's file is written through it instead of `write`.
    ItemFileStreamer stream = nullptr;
};

// The form for an item type in a format: the first row of the table that
// matches; for a format other than Eml without such a row, the Eml form.
// Null when there is none. Rows for a message class match only when
// `messageClass` is given: a saved item is chosen by its class too, an
// attached item by its type alone.
const ItemForm* FindItemForm(SaveFormat format, std::int32_t itemType, std::u16string_view messageClass = {});

// Whether `text` (a message class, say) begins with the ASCII `prefix`, any
// case.
bool StartsWithNoCase(std::u16string_view text, std::string_view prefix);
