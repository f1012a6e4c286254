// The folder tree and item listing of the Standard scan, as text.
#include "tree_dump.h"

#include <algorithm>
#include <string>
#include <vector>

#include "item_dump.h"
#include "platform/codepage.h"
#include "store/recovery/recovery_scan.h"
#include "scan/carved_listing.h"

namespace {

// Texts go out as UTF-8 on one line: tabs and line breaks become blanks.
void AppendField(std::string& out, const CString& text) {
    const std::size_t from = out.size();
    // Plain ASCII, as most texts are, goes over as it stands.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
        out.append(text.begin(), text.end());
    else
        out += platform::Utf16ToUtf8(text);
    for (std::size_t i = from; i < out.size(); ++i)
        if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n') out[i] = ' ';
}

std::string Field(const CString& text) {
    std::string out;
    AppendField(out, text);
    return out;
}

// The folder tree as the Standard scan builds it. Folders are named and
// numbered in the order the scan meets them (each parent's child chain,
// depth first), and each is inserted before its earlier siblings, so the
// tree shows siblings in the reverse of that order.
class TreePrinter {
public:
    using Writer = std::function<void(std::string_view)>;
    TreePrinter(PstClass& reader, bool items, bool attachments, const Writer* write = nullptr)
        : m_r(reader), m_items(items), m_attachments(attachments), m_seen(reader.m_nodes.size()), m_write(write) {}

    // With a writer the text goes to it piece by piece, and nothing is returned.
    std::string Print(const std::string& label) {
        if (BuildFromRoot(label)) Emit(0);
        if (m_write && !m_out.empty()) (*m_write)(m_out);
        return m_write ? std::string() : std::move(m_out);
    }

    // The Advanced scan's tree: the root's folders, and "Lost & Found" first
    // under the root with the nodes whose parent is missing.
    std::string PrintAdvanced(const std::string& label) {
        const auto roots = store::recovery::FindAdvancedTreeRoots(m_r.m_nodes, nullptr);
        if (!roots.found) return {};
        m_folders.push_back({label, roots.root, 0, 0, {}, {}});
        if (roots.lostAndFound != roots.root) Build(0);
        m_folders.push_back({"Lost & Found", roots.lostAndFound, 1, 0, {}, {}});
        const std::size_t lost = m_folders.size() - 1;
        m_folders[0].children.push_back(lost);
        Build(lost);
        Emit(0);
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
                    m_out += "item\t";
                    for (const CString* field : {&s.MessageClass, &s.From, &s.Subject, &s.Delivered}) {
                        if (field != &s.MessageClass) m_out += '\t';
                        AppendField(m_out, *field);
                    }
                    m_out += '\n';
                    if (m_attachments) {
                        if (std::unique_ptr<ItemRecord> record = m_r.LoadMessageRecord(m_r.m_ppNamedProps.get(), nid))
                            m_out += AttachmentLines(m_r, *record);
                    }
                    if (m_write && m_out.size() >= kWriteAt) {
                        (*m_write)(m_out);
                        m_out.clear();
                    }
                });
        });
    }

    // The folder listing, as the window shows it. Its summaries are read on
    // several threads unless each row loads its item too.
    template <typename Visit>
    void ForEachListed(std::size_t node, Visit visit) {
        m_r.ForEachListedItem(
            node,
            [&](const ItemSummary& s, std::size_t index) {
                visit(m_r.m_nodes[index].nid, s);
                return true;
            },
            m_attachments ? 1 : 0);
    }

    static constexpr std::size_t kWriteAt = 1 << 16;

    PstClass& m_r;
    bool m_items;
    bool m_attachments;
    std::vector<bool> m_seen;
    std::vector<Folder> m_folders;
    unsigned m_folderNo = 0;
    std::string m_out;
    const Writer* m_write;
};

}  // namespace

std::string DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments) {
    return TreePrinter(reader, items, attachments).Print(rootLabel);
}

void DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments,
                    const std::function<void(std::string_view)>& write) {
    TreePrinter(reader, items, attachments, &write).Print(rootLabel);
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
std::vector<ListedItem> ListedItems(PstClass& reader) { return TreePrinter(reader, true, false).Items(); }
