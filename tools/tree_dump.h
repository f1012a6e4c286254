#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "store/pst_class.h"

// The folder tree the Standard scan builds from a reader whose hierarchy is
// linked, depth first in the order the tree shows it, one line a folder:
//   folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES
// The root is the store itself, at depth 0 with `rootLabel` as its name. With
// `items`, each folder's line is followed by the items its listing shows:
//   item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED
// Texts are UTF-8; tabs and line breaks in them become blanks.
std::string DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items);
// The same text handed to `write` piece by piece as it is made, so that a
// large store's listing is not held whole.
void DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items,
                    const std::function<void(std::string_view)>& write);
