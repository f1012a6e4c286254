#pragma once
#include <functional>
#include <string>

class BusyFlag;

// The store-file search's walk: `folder` and every folder below it, depth
// first, each folder's entries in name order. Paths are UTF-8.
//
// Links are never followed (a link to a folder is not entered, a link to a
// file is not listed), only regular files are listed, a folder that cannot be
// read is skipped and the walk goes on with the next entry above it. A file
// is listed when the text after the last '.' of its name equals `extension`
// exactly (so "x.OST" is not, ".ost" is, and "ost" without a dot is not).
//
// onEntry sees every entry's full path (the status line); onFound every path
// listed. The walk ends when `busy` reads 0 (null: never).
void FindStoreFiles(const std::string& folder, const std::string& extension, const BusyFlag* busy,
                    const std::function<void(const std::string&)>& onEntry,
                    const std::function<void(const std::string&)>& onFound);
