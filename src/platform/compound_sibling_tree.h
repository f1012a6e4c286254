#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// A compound file being finished, read and written in place at byte offsets.
struct CompoundFileAccess {
    // Fills `out` with `length` bytes from `at`; false when they cannot be read.
    std::function<bool(std::uint64_t at, std::size_t length, std::string& out)> read;
    std::function<bool(std::uint64_t at, std::string_view bytes)> write;
};

// Makes the children of every storage of a finished compound file a
// balanced red-black tree ([MS-CFB] "Red-Black Tree"), ordered as the
// format orders siblings (CompoundNameLess): the writer links them one after
// another, and a reader that walks siblings by recursion (a common one does)
// fails on a storage of a thousand entries, as deep as such a chain. Only
// the directory's links and colours change. False, with the reason in
// *error, when the file's header, allocation table or directory cannot be
// followed.
bool BalanceSiblingTrees(const CompoundFileAccess& file, std::string* error);

}  // namespace platform
