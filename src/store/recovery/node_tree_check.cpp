// The Advanced scan takes its nodes from the pages the sweep finds, so a
// node B-tree page that damage destroyed leaves no trace among them: its
// messages would vanish from their folders without a word. The tree the
// header names tells whether that can have happened; only then are listings
// checked against the folders' contents tables.
#include <exception>
#include <string>
#include <vector>

#include "store/pst_class.h"

namespace {

// What the look at the tree found.
struct TreeCheck {
    bool faulted = true;      // as NodeTreeFaulted: listings are checked
    bool pagesLost = false;   // as NodeIndexIncomplete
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
        this->LoadNodeTree();  // a tree that cannot be read counts as faulted
        c.faulted = this->NodeTreeFaulted();
        c.pagesLost = this->NodeIndexIncomplete();
        c.faults = this->Faults();
        return c;
    }
};

}  // namespace

void PstClass::NoteNodeTreeFault(std::uint8_t cryptSetting) {
    TreeCheck c;
    try {
        c = WideIds() ? NodeTreeCheck<PstClass>().Check(m_storeFile, m_nBaseOffset, cryptSetting)
                      : NodeTreeCheck<Pst32Class>().Check(m_storeFile, m_nBaseOffset, cryptSetting);
    } catch (const std::exception&) {
        c = TreeCheck{};
    }
    m_nodeTreeFaulted = c.faulted;
    m_nodeIndexIncomplete = c.pagesLost;
    // The pages the tree lost are the ones whose entries the sweep cannot
    // have met: the log names them as a Standard scan's does.
    if (c.pagesLost)
        for (std::string& fault : c.faults) AddFault(std::move(fault));
}
