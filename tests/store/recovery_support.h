#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "store/ndb/block_trailer.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"
#include "test_support.h"
#include "tree_dump.h"

namespace recoverytest {

inline std::unique_ptr<PstClass> NewReader(int fileType) {
    if (fileType == 1) return std::make_unique<Pst32Class>();
    return std::make_unique<PstClass>();
}

// A reader through the Advanced open sequence; null when a step fails.
inline std::unique_ptr<PstClass> OpenAdvanced(const std::string& path, int fileType, int encoding,
                                              const testsupport::TempDir& dir, bool findBase = false) {
    auto r = NewReader(fileType);
    const store::recovery::AdvancedOpenSettings s{path, dir.file("AdvTmp.txt"), encoding, findBase};
    if (!store::recovery::OpenStoreAdvanced(*r, s, [](const CString&) {}, nullptr)) return nullptr;
    return r;
}

// A reader after the Deep scan's carving; null when the store cannot be
// opened. `findBase`: the store's start is looked for first, as with the
// window's alignment option.
inline std::unique_ptr<PstClass> OpenDeep(const std::string& path, int fileType, int encoding,
                                          bool findBase = false) {
    auto r = NewReader(fileType);
    if (!r->OpenStoreFile(path)) return nullptr;
    if (findBase) r->m_nBaseOffset = r->FindStoreBase(encoding);
    store::recovery::CarveForDeepScan(*r, encoding, [](const CString&) {});
    return r;
}

// The blocks of a reader's index whose trailer check fails, with the reason,
// one a line; the sweep weighs rival entries by that check, so it must pass
// every block of an intact store.
inline std::string BlocksFailingTheirTrailer(PstClass& r) {
    const store::ndb::BlockTrailerLayout& T = store::ndb::BlockTrailerLayoutOf(r.CurrentFormat());
    std::string out;
    std::size_t checked = 0;
    for (const auto& [key, n] : r.m_blockIndexMap) {
        const BlockRef ref = r.LookupBlock(key);
        if (!ref.found) continue;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(T.Footprint(ref.cb)));
        std::uint64_t at = 0;
        std::string fault = "block lies beyond the file";
        if (r.StoreRange(ref.ib, bytes.size(), at) && r.m_storeFile.ReadAt(at, bytes.data(), bytes.size()).bytes == bytes.size())
            fault = store::ndb::BlockTrailerFault(T, store::ndb::ByteView(bytes.data(), bytes.size()), ref.ib, ref.bid,
                                                  ref.cb);
        if (!fault.empty()) out += fault + "\n";
        ++checked;
    }
    if (checked == 0) out += "no block checked\n";
    return out;
}

// The item lines of a tree dump, counted by class, sender and subject (the
// fields every mode reads from the item's own heap).
using ItemCounts = std::map<std::string, int>;
inline ItemCounts ItemsOf(const std::string& dump) {
    ItemCounts items;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("item\t", 0) != 0) continue;
        const std::size_t last = line.rfind('\t');
        ++items[line.substr(5, last - 5)];
    }
    return items;
}

// How many of `wanted` are in `found`.
inline int Recovered(const ItemCounts& wanted, const ItemCounts& found) {
    int n = 0;
    for (const auto& [key, count] : wanted) {
        const auto it = found.find(key);
        n += std::min(count, it == found.end() ? 0 : it->second);
    }
    return n;
}

// What `ostdump --save` wrote below `dir`: each file by its path without the
// " (N)" that tells same-named items of a folder apart (their numbers follow
// the listing order, which differs between modes), with its bytes; the
// random part of every multipart boundary is taken out.
using SavedFiles = std::map<std::string, std::multiset<std::string>>;
inline std::string WithoutBoundaryNoise(std::string text) {
    static const std::string kBoundary = "__=_Part_Boundary_";
    constexpr std::size_t kNoise = 17;  // "001_123456.654321"
    for (std::size_t at = 0; (at = text.find(kBoundary, at)) != std::string::npos;) {
        at += kBoundary.size();
        text.erase(at, std::min(kNoise, text.size() - at));
    }
    return text;
}
inline std::string WithoutCopyNumber(std::string path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t close = dot == std::string::npos ? path.size() : dot;
    if (close == 0 || path[close - 1] != ')') return path;
    const std::size_t open = path.rfind(" (", close);
    if (open == std::string::npos || open + 2 >= close - 1) return path;
    for (std::size_t k = open + 2; k < close - 1; ++k)
        if (path[k] < '0' || path[k] > '9') return path;
    return path.erase(open, close - open);
}
inline SavedFiles SavedFilesOf(const std::string& dir) {
    SavedFiles files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files[WithoutCopyNumber(std::filesystem::relative(e.path(), dir).string())].insert(
            WithoutBoundaryNoise(std::move(bytes)));
    }
    return files;
}

// The paths whose files differ between two saves, for the failure message.
inline std::string DifferingFiles(const SavedFiles& a, const SavedFiles& b) {
    std::string out;
    for (const auto& [path, bytes] : a)
        if (!b.count(path) || b.at(path) != bytes) out += "  " + path + "\n";
    for (const auto& [path, bytes] : b)
        if (!a.count(path)) out += "  " + path + " (only in the second)\n";
    return out;
}

// The last line of an ostdump --save run: total<TAB>SAVED<TAB>FAILED.
inline std::string TotalLine(const std::string& dump) {
    const std::size_t at = dump.rfind("\ntotal\t");
    return at == std::string::npos ? std::string() : dump.substr(at + 1);
}

inline int Total(const ItemCounts& items) {
    int n = 0;
    for (const auto& [key, count] : items) n += count;
    return n;
}

}  // namespace recoverytest
