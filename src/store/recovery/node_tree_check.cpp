// The Advanced scan takes its nodes from the pages the sweep finds, so a
// node B-tree page that damage destroyed leaves no trace among them: its
// messages would vanish from their folders without a word. The tree the
// header names tells whether that can have happened; only then are listings
// checked against the folders' contents tables.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "store/pst_class.h"

namespace {

// What the look at the tree found.
struct TreeCheck {
    bool faulted = true;         // as NodeTreeFaulted: listings are checked
    bool pagesRefused = false;   // the log names the tree's faults
    bool entriesLost = false;    // a leaf refused, or pages past a cut
    bool rootLost = false;       // the walk read nothing of the tree
    std::vector<std::string> faults;  // why, when the header could be read
};

// A reader of the same format sharing the store file, that walks the node
// B-tree from the header's root checking its pages and keeps no entry.
template <class Base>
class NodeTreeCheck final : public Base {
public:
    TreeCheck Check(const platform::StoreFile& file, std::int64_t baseOffset, std::uint8_t cryptSetting) {
        TreeCheck c;
        if (!this->m_storeFile.OpenShared(file, file.Path())) return c;
        this->m_nBaseOffset = baseOffset;
        this->m_nFileSize = this->m_storeFile.Length();
        // Without a header there is no tree to check: what the sweep found
        // is all there is to know (and the header's loss is why the
        // Advanced scan exists).
        if (this->ReadHeader(cryptSetting) == 0) return c;
        this->m_nodeWalkChecksOnly = true;
        // A tree that cannot be read counts as faulted.
        c.rootLost = this->LoadNodeTree() == 0;
        c.faulted = this->NodeTreeFaulted();
        c.pagesRefused = this->m_nodePagesRefused;
        c.entriesLost = this->m_nodeEntriesLost;
        c.faults = this->Faults();
        return c;
    }
    // The entries of the leaf pages that fail their check, each with its
    // page's fault in Pages().
    const std::vector<std::pair<store::ndb::NodeLeafEntry, std::uint32_t>>& UnsoundEntries() const {
        return this->m_checkedUnsoundNodes;
    }
    const std::vector<std::string>& Pages() const { return this->m_unsoundPages; }
};

}  // namespace

void PstClass::NoteNodeTreeFault(std::uint8_t cryptSetting, bool markEntries) {
    // A node whose record is the entry of a failing page was taken from it.
    auto mark = [&](const auto& check) {
        if (!markEntries) return;
        std::vector<std::uint32_t> pageAt(check.Pages().size(), UINT32_MAX);  // each page's fault kept once
        for (const auto& [e, page] : check.UnsoundEntries()) {
            const std::int64_t i = FindNodeIndex(e.nid);
            if (i < 0 || page >= check.Pages().size() || m_unsoundNodeEntries.count(e.nid)) continue;
            const NodeRecord& r = m_nodes[static_cast<std::size_t>(i)];
            if (r.bidData != e.bidData || r.bidSub != e.bidSub) continue;
            if (pageAt[page] == UINT32_MAX) pageAt[page] = AddUnsoundPage(check.Pages()[page]);
            m_unsoundNodeEntries.emplace(e.nid, pageAt[page]);
        }
    };
    TreeCheck c;
    try {
        if (WideIds()) {
            NodeTreeCheck<PstClass> check;
            c = check.Check(m_storeFile, m_nBaseOffset, cryptSetting);
            mark(check);
        } else {
            NodeTreeCheck<Pst32Class> check;
            c = check.Check(m_storeFile, m_nBaseOffset, cryptSetting);
            mark(check);
        }
    } catch (const std::exception&) {
        c = TreeCheck{};
    }
    m_nodeTreeFaulted = c.faulted;
    // The sweep finds the leaves of a refused inner page (a lost root, roots
    // the header no longer names) again; a refused leaf's entries, and those
    // past the end of a file cut short, it cannot have met. Entries lost
    // with pages the walk never reached are found by the folders' tables
    // (NoteLostFolders, LostItemsOf), which are checked as the tree is faulted.
    m_nodeIndexIncomplete = c.entriesLost;
    // A root that is a leaf itself (a small store) leaves no inner page to
    // tell: when the sweep found no folder, the tree's entries are lost.
    if (c.rootLost && c.pagesRefused &&
        std::none_of(m_nodes.begin(), m_nodes.end(), [](const NodeRecord& n) { return n.nid != 0 && (NidType(n.nid) == 2 || NidType(n.nid) == 3); }))
        m_nodeIndexIncomplete = true;
    // The log names the refused pages as a Standard scan's does.
    if (c.pagesRefused)
        for (std::string& fault : c.faults) AddFault(std::move(fault));
}
