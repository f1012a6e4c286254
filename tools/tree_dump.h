#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
// The same text handed to `write` piece by piece as it is made, so that a
// large store's listing is not held whole.
void DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments,
                    const std::function<void(std::string_view)>& write);

// The Advanced scan's tree in the same lines: the root, then "Lost & Found"
// (depth 1, shown first) with the nodes whose parent is missing, then the
// root's folders. Without a folder root, the first node that is its own
// parent is the root and its folders appear under "Lost & Found".
std::string DumpAdvancedTree(PstClass& reader, const std::string& rootLabel, bool items);

// The Deep scan's tree in the same lines, from the carved heaps already in
// the reader: the root and "Lost & Found" with the number of listed items,
// and with `items` the listed items after it. Empty when nothing is listed.
std::string DumpCarvedItems(PstClass& reader, const std::string& rootLabel, bool items);
// The items of that listing, in the same order, each with the names of the
// folders that hold it below the root (outermost first, as the tree shows
// them).
struct ListedItem {
    std::uint64_t nid = 0;
    std::vector<CString> folders;
};
std::vector<ListedItem> ListedItems(PstClass& reader);
