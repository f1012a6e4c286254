// Folders whose entries the node index lost. Their messages hang below them,
// so no listing shows a row for any of them: without a word of the folder
// the user would not know that anything is missing. A folder's hierarchy
// table names its subfolders, with their names and item counts, and it is a
// node of its own: it often outlives the entry of one of them, and the
// context block of one of them, whose name it keeps.
#include <climits>
#include <deque>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/codepage.h"
#include "store/ltp/table_row_ids.h"
#include "store/messaging/item_summary.h"
#include "store/ndb/hex_text.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"

using namespace store::ltp;
using store::ndb::NodeId;

namespace {

// Node id types ([MS-PST] NID_TYPE).
constexpr std::uint32_t kNormalFolder = 0x02;
constexpr std::uint32_t kSearchFolder = 0x03;
constexpr std::uint32_t kHierarchyTable = 0x0D;
constexpr std::uint32_t kContentsTable = 0x0E;
constexpr std::uint32_t kAssocContentsTable = 0x0F;
// The tables' templates (0x60D, 0x60E, 0x60F) have no folder of their own.
constexpr std::uint64_t kTemplateIndex = 0x30;
constexpr std::uint16_t kPidTagDisplayName = 0x3001;
constexpr std::uint16_t kPidTagContentCount = 0x3602;
constexpr std::uint16_t kPidTagSubfolders = 0x360A;
constexpr std::uint16_t kPidTagLtpRowId = 0x67F2;
// Rows read of one hierarchy table, and lost folders named in all: far more
// than a store's folders; a damaged table claims no more.
constexpr std::size_t kMaxRows = 1 << 16;
constexpr std::size_t kMaxLost = 1 << 16;

bool IsFolder(std::uint64_t nid) {
    const std::uint32_t t = NodeId{nid}.Type();
    return t == kNormalFolder || t == kSearchFolder;
}

bool IsHierarchyColumn(std::int32_t id) {
    return id == kPidTagDisplayName || id == kPidTagContentCount || id == kPidTagSubfolders || id == kPidTagLtpRowId;
}

std::string Quoted(const CString& name) { return "\"" + platform::Utf16ToUtf8(name) + "\""; }

}  // namespace

void PstClass::ReadHierarchyRows(std::uint64_t folderNid, std::vector<std::uint32_t>& ids,
                                 std::unordered_map<std::uint32_t, HierarchyRow>& rows) {
    ids.clear();
    rows.clear();
    const std::uint64_t table = (NodeId{folderNid}.Index() << 5) | kHierarchyTable;
    if (FindNodeIndex(table) < 0) return;
    // A table of wide rows keeps its row matrix in a subnode.
    SubnodeList subnodes;
    if (const BlockRef sub = FindNodeSubnodeBlock(table); sub.found) ReadSubnodeLevel(sub, subnodes);
    WithNodeHeap(FindNodeDataBlock(table), [&](const HeapSource& heap) {
        ids = TableRowIds(heap, kMaxRows);
        // The names are a help: a table whose rows cannot be held still
        // gives its ids.
        try {
            WalkOptions o = ContextOptions(nullptr, &subnodes);
            o.readSubnodes = false;
            o.rowMatrixInSubnode = true;
            o.keepId = IsHierarchyColumn;
            for (const PropertyRow& r : WalkContext(heap, o)) {
                std::optional<std::uint32_t> id;
                HierarchyRow row;
                for (const PropertyValue& v : r.ppValues) {
                    const bool inline32 = v.nPropType == kPtypInteger32 && v.Bytes().size() >= 4;
                    const std::uint32_t value = inline32 ? store::ndb::ByteView(v.Bytes()).U32(0) : 0;
                    if (v.nPropId == kPidTagLtpRowId && inline32) id = value;
                    if (v.nPropId == kPidTagContentCount && inline32) row.count = value;
                    if (v.nPropId == kPidTagSubfolders && v.nPropType == kPtypBoolean && !v.Bytes().empty())
                        row.subfolders = v.Bytes()[0] != 0;
                    if (v.nPropId == kPidTagDisplayName)
                        if (auto text = PropertyText(v)) row.name = *text;
                }
                if (id) rows.emplace(*id, std::move(row));
            }
        } catch (const std::bad_alloc&) {
            rows.clear();
        }
    });
}

std::string PstClass::FolderPlaceText(std::uint64_t folder) {
    if (const std::int64_t at = FindNodeIndex(folder); at >= 0) {
        const NodeRecord& n = m_nodes[static_cast<std::size_t>(at)];
        // The folder above every other, which the tree shows as the store.
        if (n.nid == n.nidParent) return "the store's root folder";
        const CString name = GetNodeDisplayName(folder);
        if (!name.empty() && name.rfind(u"NID_TYPE_", 0) != 0) return Quoted(name);
    }
    return "folder " + store::ndb::Hex(folder);
}

void PstClass::NoteLostFolders() {
    struct Lost {
        std::uint64_t nid, parent;
        HierarchyRow row;
    };
    std::vector<Lost> lost;
    std::unordered_set<std::uint64_t> named;           // lost folders found by a table
    std::unordered_map<std::uint64_t, CString> lostNames;  // their names, for their subfolders' lines
    // Every folder the index holds; then each lost one, whose own hierarchy
    // table may still stand.
    std::deque<std::uint64_t> folders;
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        if (IsFolder(m_nodes[i].nid)) folders.push_back(m_nodes[i].nid);
    std::vector<std::uint32_t> ids;
    std::unordered_map<std::uint32_t, HierarchyRow> rows;
    while (!folders.empty() && Running()) {
        const std::uint64_t folder = folders.front();
        folders.pop_front();
        ReadHierarchyRows(folder, ids, rows);
        for (const std::uint32_t id : ids) {
            if (!IsFolder(id) || FindNodeIndex(id) >= 0 || m_sweptRemovedFolders.count(id) || lost.size() >= kMaxLost ||
                !named.insert(id).second)
                continue;
            const auto it = rows.find(id);
            lost.push_back({id, folder, it == rows.end() ? HierarchyRow{} : it->second});
            lostNames.emplace(id, lost.back().row.name);
            folders.push_back(id);
        }
    }
    // Folders no standing table names, told by what still points to them:
    // their tables' nodes, and the parent links of their messages and
    // subfolders.
    std::unordered_set<std::uint64_t> unnamed;
    auto missing = [&](std::uint64_t index) {
        const std::uint64_t normal = (index << 5) | kNormalFolder, search = (index << 5) | kSearchFolder;
        auto absent = [&](std::uint64_t nid) {
            return FindNodeIndex(nid) < 0 && !named.count(nid) && !m_sweptRemovedFolders.count(nid);
        };
        return absent(normal) && absent(search);
    };
    for (std::size_t i = 1; i < m_nodes.size() && unnamed.size() < kMaxLost && Running(); ++i) {
        const NodeId node{m_nodes[i].nid};
        const std::uint32_t t = node.Type();
        if ((t == kHierarchyTable || t == kContentsTable || t == kAssocContentsTable) && node.Index() != 0 &&
            node.Index() != kTemplateIndex && missing(node.Index()))
            unnamed.insert(node.Index());
        const NodeId parent{m_nodes[i].nidParent};
        // Most nodes were linked to their parent already: no look-up for them.
        const std::int64_t linked = m_nodes[i].iParent;
        if (linked > 0 && static_cast<std::size_t>(linked) < m_nodes.size() &&
            m_nodes[static_cast<std::size_t>(linked)].nid == parent.value)
            continue;
        if (parent.value != 0 && IsFolder(parent.value) && missing(parent.Index())) unnamed.insert(parent.Index());
    }

    if (!lost.empty() || !unnamed.empty()) {
        // Entries left the index, perhaps from a sound page: listings look
        // for the messages the index lost too.
        m_nodeIndexIncomplete = true;
        m_nodeTreeFaulted = true;
    }
    auto nameOf = [&](std::uint64_t folder) {
        if (const auto it = lostNames.find(folder); it != lostNames.end() && !it->second.empty())
            return Quoted(it->second);
        return FolderPlaceText(folder);
    };
    for (const Lost& f : lost) {
        std::string line = "folder " + (f.row.name.empty() ? store::ndb::Hex(f.nid) : Quoted(f.row.name)) + " in " +
                           nameOf(f.parent);
        // Its subfolders' items are lost with it unless their own entries
        // stand, which no listing shows: the count is of its own items.
        const std::string subfolders = f.row.subfolders ? ", and its subfolders" : "";
        if (f.row.count)
            line += " (" + std::to_string(*f.row.count) + (*f.row.count == 1 ? " item" : " items") + subfolders + ")";
        else if (f.row.subfolders)
            line += " (with its subfolders)";
        AddFault(line + ": its entry in the store's node index is lost");
    }
    if (unnamed.size() == 1)
        AddFault("1 folder whose entry in the store's node index is lost, and no folder's list of subfolders "
                 "names it");
    else if (!unnamed.empty())
        AddFault(std::to_string(unnamed.size()) + " folders whose entries in the store's node index are lost, and no "
                 "folder's list of subfolders names them");
    NoteUnsoundFolderEntries();
}

CString PstClass::NameOfFolderWithoutProperties(std::uint64_t nid, const std::function<CString()>& numbered) {
    // Its parent's list of subfolders names it as the folder's own
    // properties did: the tree and the saved files' paths keep the name.
    CString name;
    const std::int64_t at = FindNodeIndex(nid);
    const std::uint64_t parent = at >= 0 ? m_nodes[static_cast<std::size_t>(at)].nidParent : 0;
    if (parent != 0 && parent != nid) {
        std::vector<std::uint32_t> ids;
        std::unordered_map<std::uint32_t, HierarchyRow> rows;
        ReadHierarchyRows(parent, ids, rows);
        if (const auto it = rows.find(static_cast<std::uint32_t>(nid)); it != rows.end() && nid <= UINT32_MAX)
            name = it->second.name;
    }
    const bool fromRow = !name.empty();
    if (!fromRow) name = numbered();
    if (m_foldersWithoutProperties.insert(nid).second) {
        const std::string place = "folder " + (fromRow ? Quoted(name) : store::ndb::Hex(nid)) + " in " +
                                  (parent != 0 && parent != nid ? FolderPlaceText(parent) : "no known folder");
        AddFault(place + ": its own properties are lost; " +
                 (fromRow ? std::string("its name comes from its parent's list of subfolders")
                          : "no folder's list of subfolders names it, and it is shown as " + Quoted(name)));
    }
    return name;
}
