#pragma once
#include <array>
#include <string_view>

#include "platform/ustring.h"

// Message class -> "Item Type" text and image of the item-class image strip.
// Used by the grid, the Deep listing, snapshot loading and the search results.
struct MessageClassIconRow {
    const char16_t* messageClass;
    const char16_t* itemType;
    int image;
};

// Compared exactly (case-sensitive, '*' is a literal character) with every row
// in order; every match overwrites, so the later of two matching rows wins.
extern const std::array<MessageClassIconRow, 48> MessageClassIconTable;

struct ItemClassLook {
    CString itemType;  // empty when no row matches
    int image = -1;    // -1: no image
};
ItemClassLook LookupItemClass(std::u16string_view messageClass);

// Images of the strip used outside the table.
namespace gridimage {
constexpr int kImportanceHigh = 53;
constexpr int kImportanceNormal = 54;
constexpr int kAttachment = 56;
constexpr int kImportanceOther = 58;
constexpr int kCount = 59;
}  // namespace gridimage
