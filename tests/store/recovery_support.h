#pragma once
#include <map>
#include <memory>
#include <sstream>
#include <string>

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

// A reader after the Deep scan's carving; null when the store cannot be opened.
inline std::unique_ptr<PstClass> OpenDeep(const std::string& path, int fileType, int encoding) {
    auto r = NewReader(fileType);
    if (!r->OpenStoreFile(path)) return nullptr;
    store::recovery::CarveForDeepScan(*r, encoding, [](const CString&) {});
    return r;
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

inline int Total(const ItemCounts& items) {
    int n = 0;
    for (const auto& [key, count] : items) n += count;
    return n;
}

}  // namespace recoverytest
