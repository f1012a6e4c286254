#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/pst_class.h"

// The folder tree the Standard scan builds from a reader whose hierarchy is
// linked, depth first in the order the tree shows it, one line a folder:
//   folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES
// The root is the store itself, at depth 0 with `rootLabel` as its name. With
// `items`, each folder's line is followed by the items its listing shows:
//   item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED
// and, with `attachments`, each item line by its attachment lines
// (AttachmentLines in item_dump.h).
// Texts are UTF-8; tabs and line breaks in them become blanks.
std::string DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments = false);

// The items of that listing, in the same order, each with the names of the
// folders that hold it below the root (outermost first, as the tree shows
// them).
struct ListedItem {
    std::uint64_t nid = 0;
    std::vector<CString> folders;
};
std::vector<ListedItem> ListedItems(PstClass& reader);
