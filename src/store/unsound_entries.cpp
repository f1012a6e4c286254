// Entries taken from B-tree leaf pages that fail their check, and older
// copies taken where the newest entry's blocks fail: an item read through
// one is damaged, the page or the blocks named; a folder or the
// named-property map taken from a failing page is told in the log.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "store/item_damage.h"
#include "store/ndb/hex_text.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"

using store::ndb::Hex;

std::uint32_t PstClass::AddUnsoundPage(std::string fault) {
    m_unsoundPages.push_back(std::move(fault));
    return static_cast<std::uint32_t>(m_unsoundPages.size() - 1);
}

void PstClass::NoteUnsoundNodeEntry(std::uint64_t nid) {
    if (m_unsoundNodeEntries.empty()) return;
    const auto it = m_unsoundNodeEntries.find(nid);
    if (it == m_unsoundNodeEntries.end() || it->second >= m_unsoundPages.size()) return;
    ItemDamage::Note(this, "node " + Hex(nid) + ": its entry comes from a page that fails its check (" + m_unsoundPages[it->second] + ")");
}

void PstClass::NoteUnsoundBlockEntry(std::uint64_t bid) {
    if (m_unsoundBlockEntries.empty()) return;
    const auto it = m_unsoundBlockEntries.find(store::ndb::BlockId{bid}.Reduced());
    if (it == m_unsoundBlockEntries.end() || it->second >= m_unsoundPages.size()) return;
    ItemDamage::Note(this, "block " + Hex(bid) + ": its entry comes from a page that fails its check (" + m_unsoundPages[it->second] + ")");
}

std::string PstClass::OlderCopyText(std::uint64_t nid, const char* how) const {
    if (m_olderCopies.empty()) return {};
    const auto it = m_olderCopies.find(nid);
    if (it == m_olderCopies.end()) return {};
    return std::string("an older copy of it ") + how + ", from block " + Hex(it->second.olderData) +
           "; its newest entry's block fails: " + it->second.newerFault;
}

void PstClass::NoteOlderCopy(std::uint64_t nid) {
    if (std::string text = OlderCopyText(nid, "was saved"); !text.empty())
        ItemDamage::Note(this, "node " + Hex(nid) + ": " + text);
}

namespace {

// Folders named in one line; the rest are counted.
constexpr std::size_t kNamedFolders = 8;

}  // namespace

void PstClass::NoteUnsoundFolderEntries() {
    if (m_unsoundNodeEntries.empty() || !Running()) return;
    // By failing page, the folders and the map taken from it, in id order
    // (the map, 0x61, comes first).
    std::map<std::uint32_t, std::vector<std::uint64_t>> byPage;
    for (const auto& [nid, page] : m_unsoundNodeEntries) {
        const int type = NidType(nid);
        if ((nid == store::ndb::kNidNameToIdMap || type == 2 || type == 3) && page < m_unsoundPages.size() &&
            FindNodeIndex(nid) >= 0)
            byPage[page].push_back(nid);
    }
    for (auto& [page, nids] : byPage) {
        std::sort(nids.begin(), nids.end());
        std::vector<std::string> parts;
        for (std::size_t k = 0; k < nids.size() && k < kNamedFolders; ++k) {
            if (nids[k] == store::ndb::kNidNameToIdMap) {
                parts.push_back("the named-property map");
                continue;
            }
            std::string place = FolderPlaceText(nids[k]);
            parts.push_back(place.front() == '"' ? "folder " + place : place);
        }
        if (nids.size() > kNamedFolders) {
            const std::size_t more = nids.size() - kNamedFolders;
            parts.push_back(std::to_string(more) + (more == 1 ? " more folder" : " more folders"));
        }
        std::string list = parts.front();
        for (std::size_t k = 1; k < parts.size(); ++k) list += (k + 1 == parts.size() ? " and " : ", ") + parts[k];
        AddFault(list + (nids.size() == 1 ? ": its entry in the store's node index comes"
                                          : ": their entries in the store's node index come") +
                 " from a page that fails its check (" + m_unsoundPages[page] + ")");
    }
}
