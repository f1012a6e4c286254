// The folder tree and item listing of the Standard scan, as text.
#include "tree_dump.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"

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
    TreePrinter(PstClass& reader, bool items, const Writer& write)
        : m_r(reader), m_items(items), m_seen(reader.m_nodes.size()), m_write(write) {}

    void Print(const std::string& label) {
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
        Flush();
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
            if (m_out.size() >= kFlushAt) Flush();
            if (m_items) EmitItems(f.node);
            // Shown last-met first: the stack pops the first-met last.
            for (std::size_t k = 0; k < f.children.size(); ++k) stack.push_back(f.children[k]);
        }
    }

    // The folder listing, as the window shows it.
    void EmitItems(std::size_t node) {
        m_r.ForEachListedItem(node, [this](const ItemSummary& s, std::size_t) {
            m_out += "item\t";
            for (const CString* field : {&s.MessageClass, &s.From, &s.Subject, &s.Delivered}) {
                if (field != &s.MessageClass) m_out += '\t';
                AppendField(m_out, *field);
            }
            m_out += '\n';
            if (m_out.size() >= kFlushAt) Flush();
            return true;
        });
    }

    static constexpr std::size_t kFlushAt = 1 << 16;
    void Flush() {
        if (!m_out.empty()) m_write(m_out);
        m_out.clear();
    }

    PstClass& m_r;
    bool m_items;
    std::vector<bool> m_seen;
    std::vector<Folder> m_folders;
    unsigned m_folderNo = 0;
    std::string m_out;  // text not yet written
    const Writer& m_write;
};

}  // namespace

void DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items,
                    const std::function<void(std::string_view)>& write) {
    TreePrinter(reader, items, write).Print(rootLabel);
}

std::string DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items) {
    std::string text;
    DumpFolderTree(reader, rootLabel, items, [&](std::string_view piece) { text += piece; });
    return text;
}
