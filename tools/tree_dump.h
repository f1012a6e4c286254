#pragma once
#include <string>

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

// The Advanced scan's tree in the same lines: the root, then "Lost & Found"
// (depth 1, shown first) with the nodes whose parent is missing, then the
// root's folders. Without a folder root, the first node that is its own
// parent is the root and its folders appear under "Lost & Found".
std::string DumpAdvancedTree(PstClass& reader, const std::string& rootLabel, bool items);

// The Deep scan's tree in the same lines, from the carved heaps already in
// the reader: the root and "Lost & Found" with the number of listed items,
// and with `items` the listed items after it. Empty when nothing is listed.
std::string DumpCarvedItems(PstClass& reader, const std::string& rootLabel, bool items);
