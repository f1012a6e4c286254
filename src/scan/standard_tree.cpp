#include "scan/standard_tree.h"

#include <climits>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "platform/codepage.h"
#include "store/pst_class.h"

namespace {

bool IsFolderType(int type) { return type == 2 || type == 3; }

CString NumberedFolder(std::uint32_t n) { return u"Folder #" + platform::Utf8ToUtf16(std::to_string(n)); }

}  // namespace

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

FolderTreeStats BuildStandardTree(PstClass& reader, const CString& rootLabel, FolderTreeSink& sink,
                                  const BusyFlag* busy) {
    FolderTreeStats stats;
    const std::vector<NodeRecord>& nodes = reader.m_nodes;
    const std::uint64_t total = nodes.size();
    if (total == 0) return stats;
    std::vector<bool> seen(total);
    std::uint64_t lastPercent = UINT64_MAX;
    auto progress = [&] {
        const std::uint64_t percent = stats.processedEntries * 100 / total;
        if (percent == lastPercent) return;
        lastPercent = percent;
        sink.Progress(percent);
    };
    // The next node of a child chain, or -1: out of range and already taken
    // both end the chain.
    auto valid = [&](std::int64_t c) { return c >= 0 && static_cast<std::uint64_t>(c) < total && !seen[c]; };

    std::size_t rootIndex = 0;
    for (; rootIndex < total && KeepsRunning(busy); ++rootIndex) {
        const NodeRecord& n = nodes[rootIndex];
        if (n.nid != 0 && n.nid == static_cast<std::uint64_t>(n.nidParent)) break;
    }
    if (rootIndex >= total || !KeepsRunning(busy)) return stats;
    stats.rootFound = true;
    stats.processedEntries += 1;
    seen[rootIndex] = true;
    HTREEITEM root = sink.InsertFolder(nullptr, rootLabel, 0, rootIndex);

    struct Frame {
        HTREEITEM item;
        std::int64_t next;  // the chain's next node
        std::uint64_t count = 0;
    };
    std::vector<Frame> stack;
    progress();
    stack.push_back({root, nodes[rootIndex].iFirstChild});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!valid(f.next) || !KeepsRunning(busy)) {
            if (f.count > 0) sink.SetFolderCount(f.item, f.count);
            stack.pop_back();
            continue;
        }
        const auto c = static_cast<std::size_t>(f.next);
        seen[c] = true;
        f.next = nodes[c].iNextSibling;
        const std::uint64_t nid = nodes[c].nid;
        const int type = PstClass::NidType(nid);
        if (!IsFolderType(type)) {
            stats.processedEntries += 1;
            if (type == 4) f.count += 1;
            progress();
            continue;
        }
        CString name = reader.GetNodeDisplayName(nid);
        if (name.empty()) name = NumberedFolder(++stats.folderNo);
        stats.processedEntries += 1;
        progress();
        // A search folder without a name keeps the name of its type.
        if (name == u"NID_TYPE_NORMAL_FOLDER") name = NumberedFolder(++stats.folderNo);
        HTREEITEM item = sink.InsertFolder(f.item, name, FolderImageForLabel(name), c);
        const std::int64_t first = nodes[c].iFirstChild;
        stack.push_back({item, first});  // f is not used after this
        progress();
    }
    return stats;
}
