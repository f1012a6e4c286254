#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of a compound file as its own tables describe it: the names of
// the storages above it and its own, joined by '/' (UTF-8; a stored name
// never holds '/'), whether it is a storage, and a stream's size.
struct CompoundDirectoryEntry {
    std::string path;
    bool isStorage = false;
    std::uint64_t size = 0;

    friend bool operator==(const CompoundDirectoryEntry&, const CompoundDirectoryEntry&) = default;
    friend auto operator<=>(const CompoundDirectoryEntry&, const CompoundDirectoryEntry&) = default;
};

// Walks the directory of a compound file held in memory ([MS-CFB]) without
// recursion, before any library is let near it, and lists every entry below
// the root storage. The bytes are untrusted: nothing, with the reason in
// *error, unless the file can be read back whole and written again as it
// is:
// - its header, allocation tables and directory chain are sound and lie
//   inside the file;
// - its storages nest at most `maxDepth` deep and it holds at most
//   `maxEntries` entries, its sibling trees hold no cycle and name no entry
//   twice or outside the directory;
// - every entry is a storage or a stream, with a name of 1 to 31 UTF-16
//   characters, terminated where its length says, without '/', '\', ':' or
//   '!' and without a lone surrogate, unique among its siblings (the
//   format compares names without regard to case);
// - every stream's chain of sectors holds its declared size, no sector
//   serves two chains, and the streams together hold no more than the file.
std::optional<std::vector<CompoundDirectoryEntry>> ListCompoundDirectory(std::string_view bytes, int maxDepth,
                                                                         std::size_t maxEntries,
                                                                         std::string* error);

// Whether a compound file can hold `name` (UTF-8) as an entry's name: 1 to
// 31 UTF-16 characters, none of '/', '\', ':', '!' or a zero.
bool IsStorableCompoundName(std::string_view name);

// The form in which the format compares entry names (UTF-8), by length and
// then without regard to case: two siblings whose keys are equal collide.
std::u16string CompoundNameKey(std::string_view name);
// The same of a UTF-16 name: of one length as the name.
std::u16string CompoundNameKey(std::u16string_view name);

// Whether sibling `a` comes before sibling `b` in a storage's tree, as the
// format orders them: the shorter name first, names of one length by their
// upper-case form.
bool CompoundNameLess(std::u16string_view a, std::u16string_view b);

}  // namespace platform
