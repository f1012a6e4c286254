// The Advanced scan takes its nodes from the pages the sweep finds, so a
// node B-tree page that damage destroyed leaves no trace among them: its
// messages would vanish from their folders without a word. The tree the
// header names tells whether that can have happened; only then are listings
// checked against the folders' contents tables.
#include <exception>

#include "store/pst_class.h"

namespace {

// A reader of the same format sharing the store file, that walks the node
// B-tree from the header's root checking its pages and keeps no entry.
template <class Base>
class NodeTreeCheck final : public Base {
public:
    bool Faulted(const platform::StoreFile& file, std::int64_t baseOffset, std::uint8_t cryptSetting) {
        if (!this->m_storeFile.OpenShared(file, file.Path())) return true;
        this->m_nBaseOffset = baseOffset;
        this->m_nFileSize = this->m_storeFile.Length();
        if (this->ReadHeader(cryptSetting) == 0) return true;
        this->m_nodeWalkChecksOnly = true;
        this->LoadNodeTree();  // a tree that cannot be read counts as faulted
        return this->NodeTreeFaulted();
    }
};

}  // namespace

void PstClass::NoteNodeTreeFault(std::uint8_t cryptSetting) {
    try {
        m_nodeTreeFaulted = WideIds() ? NodeTreeCheck<PstClass>().Faulted(m_storeFile, m_nBaseOffset, cryptSetting)
                                      : NodeTreeCheck<Pst32Class>().Faulted(m_storeFile, m_nBaseOffset, cryptSetting);
    } catch (const std::exception&) {
        m_nodeTreeFaulted = true;
    }
}
