/*
 * Builds a folder tree from a reader's linked node records. BuildStandardTree takes as root the
 * first node whose non-zero id equals its parent id, and hands it to a FolderTreeWalk, which
 * follows first-child and next-sibling links with its own stack of frames. A seen bit per node
 * means each node is taken once across every call on the same walk. Folder nodes become sink items
 * with a name and an image from FolderImageForLabel. Other nodes are only counted, and type 4
 * nodes are added to their folder's message count, which is sent when that folder's frame ends.
 * Progress is processed entries over the node count, forwarded only when the percentage changes.
 */
#include "scan/standard_tree.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "platform/codepage.h"
#include "store/pst_class.h"

namespace {

// Types 2 and 3 are folders; type 3 is also the one that keeps its type name when it has none of
// its own.
bool IsFolderType(int type) { return type == 2 || type == 3; }

CString NumberedFolder(std::uint32_t n) { return u"Folder #" + platform::Utf8ToUtf16(std::to_string(n)); }

}  // namespace

// Order matters: exact names come first, then any label containing "Search" gets 15, and only
// after that the later names, so "Search Calendar" gets 15, not 1; a label matching nothing gets
// 10.
int FolderImageForLabel(const CString& label) {
    struct Row {
        const char16_t* label;
        int image;
    };
    static const Row kExact[] = {
        {u"Junk E-mail", 14}, {u"Inbox", 3},       {u"Outbox", 6},       {u"RSS Feeds", 17},
        {u"Sent Items", 7},   {u"Drafts", 2},      {u"Deleted Items", 16}, {u"Large Mail", 15},
        {u"Unread Mail", 15}, {u"Categorized Mail", 15}, {u"Search Folders", 15},
    };
    for (const Row& r : kExact)
        if (label == r.label) return r.image;
    if (label.find(u"Search") != CString::npos) return 15;
    static const Row kLater[] = {
        {u"Calendar", 1}, {u"Tasks", 8}, {u"Journal", 4}, {u"Notes", 5}, {u"Contacts", 11},
    };
    for (const Row& r : kLater)
        if (label == r.label) return r.image;
    return 10;
}

FolderTreeWalk::FolderTreeWalk(PstClass& reader, FolderTreeSink& sink, const BusyFlag* busy)
    : m_reader(reader), m_sink(sink), m_busy(busy), m_seen(reader.m_nodes.size()) {}

// For example, 37 handled of 200 nodes gives 3700 / 200 = 18; m_lastPercent starts at UINT64_MAX,
// so the first value is always sent.
void FolderTreeWalk::Progress() {
    const std::uint64_t total = m_seen.size();
    if (total == 0) return;
    const std::uint64_t percent = m_stats.processedEntries * 100 / total;
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    m_sink.Progress(percent);
}

// The root node is marked seen so the walk below cannot reach it again; an index out of range
// still inserts the item but counts nothing.
HTREEITEM FolderTreeWalk::InsertRoot(const CString& label, std::size_t nodeIndex) {
    if (nodeIndex < m_seen.size() && !m_seen[nodeIndex]) {
        m_seen[nodeIndex] = true;
        m_stats.processedEntries += 1;
    }
    HTREEITEM root = m_sink.InsertFolder(nullptr, label, 0, nodeIndex);
    Progress();
    return root;
}

void FolderTreeWalk::BuildFolderTree(HTREEITEM parent, std::size_t nodeIndex) {
    const std::vector<NodeRecord>& nodes = m_reader.m_nodes;
    const std::uint64_t total = m_seen.size();
    if (nodeIndex >= total) return;
    // The next node of a child chain, or -1: out of range and already taken
    // both end the chain.
    auto valid = [&](std::int64_t c) { return c >= 0 && static_cast<std::uint64_t>(c) < total && !m_seen[c]; };

    struct Frame {
        HTREEITEM item;
        std::int64_t next;  // the chain's next node
        std::uint64_t count = 0;
        std::size_t node = 0;  // the folder's node
    };
    std::vector<Frame> stack;
    stack.push_back({parent, nodes[nodeIndex].iFirstChild, 0, nodeIndex});
    while (!stack.empty()) {
        Frame& f = stack.back();
        // A chain ends at a negative, out-of-range or already-seen index, or when busy reads 0;
        // the folder's count is then flushed and its frame popped.
        if (!valid(f.next) || !KeepsRunning(m_busy)) {
            // Items whose node entries are lost still count: the listing
            // shows them as unreadable rows.
            if (m_reader.NodeTreeFaulted() && KeepsRunning(m_busy)) f.count += m_reader.LostItemsOf(f.node).size();
            if (f.count > 0) m_sink.SetFolderCount(f.item, f.count);
            stack.pop_back();
            continue;
        }
        const auto c = static_cast<std::size_t>(f.next);
        // The node is marked before its links are followed, so a link that loops back ends the
        // chain instead of repeating it.
        m_seen[c] = true;
        f.next = nodes[c].iNextSibling;
        const std::uint64_t nid = nodes[c].nid;
        const int type = PstClass::NidType(nid);
        if (!IsFolderType(type)) {
            m_stats.processedEntries += 1;
            if (type == 4) f.count += 1;
            Progress();
            continue;
        }
        const std::optional<CString> own = m_reader.ReadFolderDisplayName(nid);
        // A search folder without a name keeps the name of its type.
        auto unnamed = [&] { return type == 3 ? PstClass::NidTypeName(nid) : NumberedFolder(++m_stats.folderNo); };
        CString name;
        // No properties sends the name through NameOfFolderWithoutProperties; an empty name uses
        // the fallback, so folderNo grows only for type 2 folders that reach it.
        if (!own)
            name = m_reader.NameOfFolderWithoutProperties(nid, unnamed);
        else
            name = own->empty() ? unnamed() : *own;
        m_stats.processedEntries += 1;
        Progress();
        HTREEITEM item = m_sink.InsertFolder(f.item, name, FolderImageForLabel(name), c);
        const std::int64_t first = nodes[c].iFirstChild;
        // push_back may reallocate the vector and leave f dangling; the next round takes
        // stack.back() afresh.
        stack.push_back({item, first, 0, c});  // f is not used after this
        Progress();
    }
}

FolderTreeStats BuildStandardTree(PstClass& reader, const CString& rootLabel, FolderTreeSink& sink,
                                  const BusyFlag* busy) {
    const std::vector<NodeRecord>& nodes = reader.m_nodes;
    const std::size_t total = nodes.size();
    std::size_t rootIndex = 0;
    for (; rootIndex < total && KeepsRunning(busy); ++rootIndex) {
        const NodeRecord& n = nodes[rootIndex];
        // If busy stops the search or no entry qualifies, default stats with rootFound false are
        // returned.
        if (n.nid != 0 && n.nid == static_cast<std::uint64_t>(n.nidParent)) break;
    }
    if (rootIndex >= total || !KeepsRunning(busy)) return {};
    FolderTreeWalk walk(reader, sink, busy);
    HTREEITEM root = walk.InsertRoot(rootLabel, rootIndex);
    walk.BuildFolderTree(root, rootIndex);
    FolderTreeStats stats = walk.Stats();
    stats.rootFound = true;
    return stats;
}
