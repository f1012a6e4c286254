// The folder tree and item listing of the Standard scan, as text.
#include "tree_dump.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "item_dump.h"
#include "platform/codepage.h"

namespace {

// Texts go out as UTF-8 on one line: tabs and line breaks become blanks.
std::string Field(const CString& text) {
    std::string out = platform::Utf16ToUtf8(text);
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

// The folder tree as the Standard scan builds it. Folders are named and
// numbered in the order the scan meets them (each parent's child chain,
// depth first), and each is inserted before its earlier siblings, so the
// tree shows siblings in the reverse of that order.
class TreePrinter {
public:
    TreePrinter(PstClass& reader, bool items, bool attachments)
        : m_r(reader), m_items(items), m_attachments(attachments), m_seen(reader.m_nodes.size()) {}

    std::string Print(const std::string& label) {
        if (BuildFromRoot(label)) Emit(0);
        return std::move(m_out);
    }

    std::vector<ListedItem> Items() {
        std::vector<ListedItem> items;
        if (!BuildFromRoot({})) return items;
        ForEachShown(0, [&](std::size_t folder) {
            std::vector<CString> path;
            for (std::size_t f = folder; f != 0; f = m_folders[f].parent) path.insert(path.begin(), m_folders[f].label);
            ForEachListed(m_folders[folder].node,
                          [&](std::uint64_t nid, const ItemSummary&) { items.push_back({nid, path}); });
        });
        return items;
    }

private:
    struct Folder {
        std::string name;
        std::size_t node;
        int depth;
        std::uint64_t messages;
        std::vector<std::size_t> children;  // in chain order
        CString label;           // the name as the tree shows it
        std::size_t parent = 0;  // index in m_folders; the root is its own
    };

    bool BuildFromRoot(const std::string& label) {
        const auto& nodes = m_r.m_nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].nid != 0 && nodes[i].nid == nodes[i].nidParent) {
                m_folders.push_back({label, i, 0, 0, {}, {}, 0});
                Build(0);
                return true;
            }
        }
        return false;
    }

    // Child chain of a node, each node taken once whatever the links say.
    std::vector<std::size_t> Chain(std::size_t node) {
        std::vector<std::size_t> out;
        std::int64_t c = m_r.m_nodes[node].iFirstChild;
        while (c >= 0 && static_cast<std::size_t>(c) < m_seen.size() && !m_seen[c]) {
            m_seen[c] = true;
            out.push_back(static_cast<std::size_t>(c));
            c = m_r.m_nodes[c].iNextSibling;
        }
        return out;
    }

    // Depth first with an explicit stack: a deep tree cannot exhaust the stack.
    void Build(std::size_t rootFolder) {
        struct Frame {
            std::size_t folder;
            std::vector<std::size_t> chain;
            std::size_t next = 0;
        };
        std::vector<Frame> stack;
        m_seen[m_folders[rootFolder].node] = true;
        stack.push_back({rootFolder, Chain(m_folders[rootFolder].node)});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.chain.size()) {
                stack.pop_back();
                continue;
            }
            const std::size_t c = f.chain[f.next++];
            const std::uint64_t nid = m_r.m_nodes[c].nid;
            const int type = PstClass::NidType(nid);
            if (type == 4) ++m_folders[f.folder].messages;
            if (type != 2 && type != 3) continue;
            CString name = m_r.GetNodeDisplayName(nid);
            if (name.empty() || name == u"NID_TYPE_NORMAL_FOLDER") name = u"Folder #" + platform::Utf8ToUtf16(std::to_string(++m_folderNo));
            const std::size_t parent = f.folder;
            m_folders.push_back({Field(name), c, m_folders[parent].depth + 1, 0, {}, name, parent});
            const std::size_t child = m_folders.size() - 1;
            m_folders[parent].children.push_back(child);
            std::vector<std::size_t> chain = Chain(c);
            stack.push_back({child, std::move(chain)});  // f is not used after this
        }
    }

    // The folders in the order the tree shows them.
    template <typename Visit>
    void ForEachShown(std::size_t rootFolder, Visit visit) {
        std::vector<std::size_t> stack{rootFolder};
        while (!stack.empty()) {
            const std::size_t folder = stack.back();
            stack.pop_back();
            visit(folder);
            // Shown last-met first: the stack pops the first-met last.
            const Folder& f = m_folders[folder];
            for (std::size_t k = 0; k < f.children.size(); ++k) stack.push_back(f.children[k]);
        }
    }

    void Emit(std::size_t rootFolder) {
        ForEachShown(rootFolder, [&](std::size_t folder) {
            const Folder& f = m_folders[folder];
            m_out += "folder\t" + std::to_string(f.depth) + "\t" + f.name + "\t" + std::to_string(f.messages) + "\n";
            if (m_items)
                ForEachListed(f.node, [&](std::uint64_t nid, const ItemSummary& s) {
                    m_out += "item\t" + Field(s.MessageClass) + "\t" + Field(s.From) + "\t" + Field(s.Subject) +
                             "\t" + Field(s.Delivered) + "\n";
                    if (m_attachments) {
                        if (std::unique_ptr<ItemRecord> record = m_r.LoadMessageRecord(m_r.m_ppNamedProps.get(), nid))
                            m_out += AttachmentLines(m_r, *record);
                    }
                });
        });
    }

    // The folder listing: a message node without a name of its own, or a
    // contact, note or distribution list, when its summary was read.
    template <typename Visit>
    void ForEachListed(std::size_t node, Visit visit) {
        std::int64_t c = m_r.m_nodes[node].iFirstChild;
        // The chain's own guard against a loop: its cost follows the folder's
        // items, not the whole store, as a store may hold many folders.
        std::unordered_set<std::int64_t> listed;
        while (c >= 0 && static_cast<std::size_t>(c) < m_r.m_nodes.size() && listed.insert(c).second) {
            const std::uint64_t nid = m_r.m_nodes[c].nid;
            const CString name = m_r.GetNodeDisplayName(nid);
            const ItemSummary* s = m_r.ReadItemSummary(nid);
            const bool candidate = name == u"NID_TYPE_NORMAL_MESSAGE" || s->MessageClass == u"IPM.Contact" ||
                                   s->MessageClass == u"IPM.Note" || s->MessageClass == u"IPM.DistList";
            if (candidate && s->status == SummaryStatus::Message && !s->MessageClass.empty()) visit(nid, *s);
            c = m_r.m_nodes[c].iNextSibling;
        }
    }

    PstClass& m_r;
    bool m_items;
    bool m_attachments;
    std::vector<bool> m_seen;
    std::vector<Folder> m_folders;
    unsigned m_folderNo = 0;
    std::string m_out;
};

}  // namespace

std::string DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments) {
    return TreePrinter(reader, items, attachments).Print(rootLabel);
}

std::vector<ListedItem> ListedItems(PstClass& reader) { return TreePrinter(reader, true, false).Items(); }
