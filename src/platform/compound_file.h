#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of an OLE2 compound file ([MS-CFB]): a storage, which holds
// further entries, or a stream, which holds bytes. Callers build the whole
// tree, then turn it into the file's bytes with CompoundFileBytes.
struct CompoundEntry {
    std::string name;  // at most 31 UTF-16 characters; unique among its siblings
    bool isStorage = false;
    std::string bytes;                       // a stream's content
    // When set, a stream's content instead: handed to `put` piece by piece
    // while the file is written (called once), so that large content is
    // never held. False, with the reason in *error, fails the file.
    std::function<bool(const std::function<bool(std::string_view)>& put, std::string* error)> produce;
    std::array<std::uint8_t, 16> classId{};  // a storage's CLSID, in its stored byte order
    std::vector<CompoundEntry> children;     // a storage's entries

    static CompoundEntry Storage(std::string name) {
        CompoundEntry e;
        e.name = std::move(name);
        e.isStorage = true;
        return e;
    }
    static CompoundEntry Stream(std::string name, std::string bytes) {
        CompoundEntry e;
        e.name = std::move(name);
        e.bytes = std::move(bytes);
        return e;
    }
};

// The bytes of a compound file whose root storage holds root's children and
// carries root's class id (root's name is not used). Each storage's children
// form a balanced tree (BalanceSiblingTrees), however many they are. Nothing, with the
// reason in *error, when an entry is refused (a name the format cannot
// hold, two siblings of one name) or the file cannot be put together.
std::optional<std::string> CompoundFileBytes(const CompoundEntry& root, std::string* error);

// Writes the same file into `fd`, a new empty file open for reading and
// writing (its directory is read back to order it): stream content goes out
// as it is written, and only small streams and the file's tables are held. False, with the reason in *error, when an entry is refused
// or a write fails.
bool WriteCompoundFile(const CompoundEntry& root, int fd, std::string* error);

// The tree of a compound file held in memory (the bytes of an OLE object a
// store keeps), as CompoundEntry values: `root`'s children and class id are
// the file's root storage's. The bytes are untrusted: nothing, with the
// reason in *error, unless the whole tree reads back as its directory
// describes it and can be written again as it is (ListCompoundDirectory in
// compound_directory.h, with kMaxCompoundDepth and kMaxCompoundEntries):
// every stream its declared size, every name storable and unique among its
// siblings. Whatever the library says while it reads is kept off standard
// error.
inline constexpr int kMaxCompoundDepth = 16;
inline constexpr std::size_t kMaxCompoundEntries = 4096;
std::optional<CompoundEntry> ReadCompoundFile(std::string_view bytes, std::string* error);

}  // namespace platform
