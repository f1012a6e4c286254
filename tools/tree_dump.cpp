// The folder tree and item listing of the Standard scan, as text.
#include "tree_dump.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "item_dump.h"
#include "platform/codepage.h"
#include "store/recovery/recovery_scan.h"
#include "ui/model/carved_listing.h"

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
        const auto& nodes = m_r.m_nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].nid != 0 && nodes[i].nid == nodes[i].nidParent) {
                Folder root{label, i, 0, 0, {}};
                m_folders.push_back(root);
                Build(0);
                Emit(0);
                break;
            }
        }
        return std::move(m_out);
    }

    // The Advanced scan's tree: the root's folders, and "Lost & Found" first
    // under the root with the nodes whose parent is missing.
    std::string PrintAdvanced(const std::string& label) {
        const auto roots = store::recovery::FindAdvancedTreeRoots(m_r.m_nodes, nullptr);
        if (!roots.found) return {};
        m_folders.push_back({label, roots.root, 0, 0, {}});
        if (roots.lostAndFound != roots.root) Build(0);
        m_folders.push_back({"Lost & Found", roots.lostAndFound, 1, 0, {}});
        const std::size_t lost = m_folders.size() - 1;
        m_folders[0].children.push_back(lost);
        Build(lost);
        Emit(0);
        return std::move(m_out);
    }

private:
    struct Folder {
        std::string name;
        std::size_t node;
        int depth;
        std::uint64_t messages;
        std::vector<std::size_t> children;  // in chain order
    };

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
            m_folders.push_back({Field(name), c, m_folders[parent].depth + 1, 0, {}});
            const std::size_t child = m_folders.size() - 1;
            m_folders[parent].children.push_back(child);
            std::vector<std::size_t> chain = Chain(c);
            stack.push_back({child, std::move(chain)});  // f is not used after this
        }
    }

    void Emit(std::size_t rootFolder) {
        std::vector<std::size_t> stack{rootFolder};
        while (!stack.empty()) {
            const Folder& f = m_folders[stack.back()];
            stack.pop_back();
            m_out += "folder\t" + std::to_string(f.depth) + "\t" + f.name + "\t" + std::to_string(f.messages) + "\n";
            if (m_items) EmitItems(f.node);
            // Shown last-met first: the stack pops the first-met last.
            for (std::size_t k = 0; k < f.children.size(); ++k) stack.push_back(f.children[k]);
        }
    }

    // The folder listing: a message node without a name of its own, or a
    // contact, note or distribution list, when its summary was read.
    void EmitItems(std::size_t node) {
        std::int64_t c = m_r.m_nodes[node].iFirstChild;
        // The chain's own guard against a loop: its cost follows the folder's
        // items, not the whole store, as a store may hold many folders.
        std::unordered_set<std::int64_t> listed;
        while (c >= 0 && static_cast<std::size_t>(c) < m_r.m_nodes.size() && listed.insert(c).second) {
            const std::uint64_t nid = m_r.m_nodes[c].nid;
            // The summary carries the node's name: the heap is read once.
            const ItemSummary* s = m_r.ReadItemSummary(nid);
            const CString name = s->DisplayName.empty() ? PstClass::NidTypeName(nid) : s->DisplayName;
            const bool candidate = name == u"NID_TYPE_NORMAL_MESSAGE" || s->MessageClass == u"IPM.Contact" ||
                                   s->MessageClass == u"IPM.Note" || s->MessageClass == u"IPM.DistList";
            if (candidate && s->status == SummaryStatus::Message && !s->MessageClass.empty()) {
                m_out += "item\t" + Field(s->MessageClass) + "\t" + Field(s->From) + "\t" + Field(s->Subject) + "\t" +
                         Field(s->Delivered) + "\n";
                if (m_attachments) {
                    if (std::unique_ptr<ItemRecord> record = m_r.LoadMessageRecord(m_r.m_ppNamedProps.get(), nid))
                        m_out += AttachmentLines(m_r, *record);
                }
            }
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

std::string DumpAdvancedTree(PstClass& reader, const std::string& rootLabel, bool items) {
    return TreePrinter(reader, items, false).PrintAdvanced(rootLabel);
}

namespace {

class CarvedRows : public FolderListingSink {
public:
    std::size_t AddSummaryRow(const SummaryFields& s, int) override {
        lines += "item\t" + Field(s.messageClass) + "\t" + Field(s.from) + "\t" + Field(s.subject) + "\t" +
                 Field(s.deliveryTime) + "\n";
        return ++rows;
    }
    void Progress(std::uint64_t) override {}

    std::string lines;
    std::size_t rows = 0;
};

}  // namespace

std::string DumpCarvedItems(PstClass& reader, const std::string& rootLabel, bool items) {
    CarvedRows sink;
    ListCarvedItems(reader, sink, nullptr);
    if (sink.rows == 0) return {};
    return "folder\t0\t" + rootLabel + "\t0\nfolder\t1\tLost & Found\t" + std::to_string(sink.rows) + "\n" +
           (items ? sink.lines : std::string());
}
