// Entries taken from B-tree leaf pages that fail their check, and older
// copies taken where the newest entry's blocks fail: an item read through
// one is damaged, the page or the blocks named.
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
