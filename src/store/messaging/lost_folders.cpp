// Folders whose entries the node index lost. Their messages hang below them,
// so no listing shows a row for any of them: without a word of the folder
// the user would not know that anything is missing. A folder's hierarchy
// table names its subfolders, with their names and item counts, and it is a
// node of its own: it often outlives the entry of one of them.
#include <deque>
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
    return id == kPidTagDisplayName || id == kPidTagContentCount || id == kPidTagLtpRowId;
}

// What a hierarchy table's row says of a subfolder.
struct FolderRow {
    CString name;
    std::optional<std::uint32_t> count;
};

std::string Quoted(const CString& name) { return "\"" + platform::Utf16ToUtf8(name) + "\""; }

}  // namespace

void PstClass::NoteLostFolders() {
    if (!m_nodeTreeFaulted) return;
    struct Lost {
        std::uint64_t nid, parent;
        FolderRow row;
    };
    std::vector<Lost> lost;
    std::unordered_set<std::uint64_t> named;           // lost folders found by a table
    std::unordered_map<std::uint64_t, CString> lostNames;  // their names, for their subfolders' lines
    // Every folder the index holds; then each lost one, whose own hierarchy
    // table may still stand.
    std::deque<std::uint64_t> folders;
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        if (IsFolder(m_nodes[i].nid)) folders.push_back(m_nodes[i].nid);
    while (!folders.empty() && Running()) {
        const std::uint64_t folder = folders.front();
        folders.pop_front();
        const std::uint64_t table = (NodeId{folder}.Index() << 5) | kHierarchyTable;
        if (FindNodeIndex(table) < 0) continue;
        std::vector<std::uint32_t> ids;
        std::unordered_map<std::uint32_t, FolderRow> rows;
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
                    FolderRow row;
                    for (const PropertyValue& v : r.ppValues) {
                        const bool inline32 = v.nPropType == kPtypInteger32 && v.Bytes().size() >= 4;
                        const std::uint32_t value = inline32 ? store::ndb::ByteView(v.Bytes()).U32(0) : 0;
                        if (v.nPropId == kPidTagLtpRowId && inline32) id = value;
                        if (v.nPropId == kPidTagContentCount && inline32) row.count = value;
                        if (v.nPropId == kPidTagDisplayName)
                            if (auto text = PropertyText(v)) row.name = *text;
                    }
                    if (id) rows.emplace(*id, std::move(row));
                }
            } catch (const std::bad_alloc&) {
                rows.clear();
            }
        });
        for (const std::uint32_t id : ids) {
            if (!IsFolder(id) || FindNodeIndex(id) >= 0 || lost.size() >= kMaxLost || !named.insert(id).second)
                continue;
            const auto it = rows.find(id);
            lost.push_back({id, folder, it == rows.end() ? FolderRow{} : it->second});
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
        return FindNodeIndex(normal) < 0 && FindNodeIndex(search) < 0 && !named.count(normal) && !named.count(search);
    };
    for (std::size_t i = 1; i < m_nodes.size() && unnamed.size() < kMaxLost && Running(); ++i) {
        const NodeId node{m_nodes[i].nid};
        const std::uint32_t t = node.Type();
        if ((t == kHierarchyTable || t == kContentsTable || t == kAssocContentsTable) && node.Index() != 0 &&
            node.Index() != kTemplateIndex && missing(node.Index()))
            unnamed.insert(node.Index());
        const NodeId parent{m_nodes[i].nidParent};
        if (parent.value != 0 && IsFolder(parent.value) && missing(parent.Index())) unnamed.insert(parent.Index());
    }

    if (!lost.empty() || !unnamed.empty()) m_nodeIndexIncomplete = true;
    auto nameOf = [&](std::uint64_t folder) {
        CString name;
        if (const auto it = lostNames.find(folder); it != lostNames.end())
            name = it->second;
        else if (const std::int64_t at = FindNodeIndex(folder); at >= 0) {
            const NodeRecord& n = m_nodes[static_cast<std::size_t>(at)];
            // The folder above every other, which the tree shows as the store.
            if (n.nid == n.nidParent) return std::string("the store's root folder");
            name = GetNodeDisplayName(folder);
        }
        if (name.empty() || name.rfind(u"NID_TYPE_", 0) == 0) return "folder " + store::ndb::Hex(folder);
        return Quoted(name);
    };
    for (const Lost& f : lost) {
        std::string line = "folder " + (f.row.name.empty() ? store::ndb::Hex(f.nid) : Quoted(f.row.name)) + " in " +
                           nameOf(f.parent);
        if (f.row.count) line += " (" + std::to_string(*f.row.count) + (*f.row.count == 1 ? " item)" : " items)");
        AddFault(line + ": its entry in the store's node index is lost");
    }
    if (unnamed.size() == 1)
        AddFault("1 folder whose entry in the store's node index is lost, and no folder's list of subfolders "
                 "names it");
    else if (!unnamed.empty())
        AddFault(std::to_string(unnamed.size()) + " folders whose entries in the store's node index are lost, and no "
                 "folder's list of subfolders names them");
}
