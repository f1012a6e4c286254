// ostdump: runs the reader's Standard open sequence on a store and prints what
// it saw, as one line. A diagnostic for tests and benchmarks.
//
//   ostdump [--file-type 1|2] [--encoding 0|1|2|3] [--find-base] [--tree] [--items] STORE
//   store<TAB>format=ansi|unicode|4k<TAB>encoding=N<TAB>base=N<TAB>nodes=N<TAB>blocks=N
//
// --tree then prints the folder tree of the Standard scan, depth first in the
// order the tree shows it; the root is the store itself, labelled with STORE:
//   folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES
// --items adds under each folder the items its listing shows:
//   item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/codepage.h"
#include "store/ndb/page.h"
#include "store/pst_class.h"

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "ostdump: %s\n", what.c_str());
    return 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ostdump [--file-type 1|2] [--encoding 0|1|2|3] [--find-base] [--tree] [--items] STORE\n");
    return 2;
}

std::string FirstFault(const PstClass& reader, const char* fallback) {
    return reader.Faults().empty() ? fallback : fallback + std::string(": ") + reader.Faults().front();
}

// A spill file in the private temporary folder, removed when done.
struct SpillPath {
    std::string path;
    SpillPath() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostdump-XXXXXX").string();
        const int fd = mkstemp(tmpl.data());
        if (fd >= 0) {
            ::close(fd);
            path = tmpl;
        }
    }
    ~SpillPath() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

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
    TreePrinter(PstClass& reader, bool items) : m_r(reader), m_items(items), m_seen(reader.m_nodes.size()) {}

    void Print(const std::string& label) {
        const auto& nodes = m_r.m_nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].nid != 0 && nodes[i].nid == nodes[i].nidParent) {
                Folder root{label, i, 0, 0, {}};
                m_folders.push_back(root);
                Build(0);
                Emit(0);
                return;
            }
        }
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
            std::printf("folder\t%d\t%s\t%llu\n", f.depth, f.name.c_str(), static_cast<unsigned long long>(f.messages));
            if (m_items) EmitItems(f.node);
            // Shown last-met first: the stack pops the first-met last.
            for (std::size_t k = 0; k < f.children.size(); ++k) stack.push_back(f.children[k]);
        }
    }

    // The folder listing: a message node without a name of its own, or a
    // contact, note or distribution list, when its summary was read.
    void EmitItems(std::size_t node) {
        std::int64_t c = m_r.m_nodes[node].iFirstChild;
        std::vector<bool> listed(m_r.m_nodes.size());
        while (c >= 0 && static_cast<std::size_t>(c) < listed.size() && !listed[c]) {
            listed[c] = true;
            const std::uint64_t nid = m_r.m_nodes[c].nid;
            const CString name = m_r.GetNodeDisplayName(nid);
            const ItemSummary* s = m_r.ReadItemSummary(nid);
            const bool candidate = name == u"NID_TYPE_NORMAL_MESSAGE" || s->MessageClass == u"IPM.Contact" ||
                                   s->MessageClass == u"IPM.Note" || s->MessageClass == u"IPM.DistList";
            if (candidate && s->status == SummaryStatus::Message && !s->MessageClass.empty())
                std::printf("item\t%s\t%s\t%s\t%s\n", Field(s->MessageClass).c_str(), Field(s->From).c_str(),
                            Field(s->Subject).c_str(), Field(s->Delivered).c_str());
            c = m_r.m_nodes[c].iNextSibling;
        }
    }

    PstClass& m_r;
    bool m_items;
    std::vector<bool> m_seen;
    std::vector<Folder> m_folders;
    unsigned m_folderNo = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int fileType = 0;
    int encoding = -1;
    bool findBase = false;
    bool tree = false;
    bool items = false;
    std::string storePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--file-type" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v != "1" && v != "2") return Usage();
            fileType = v[0] - '0';
        } else if (arg == "--encoding" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v.size() != 1 || v[0] < '0' || v[0] > '3') return Usage();
            encoding = v[0] - '0';
        } else if (arg == "--find-base") {
            findBase = true;
        } else if (arg == "--tree") {
            tree = true;
        } else if (arg == "--items") {
            items = tree = true;
        } else if (!arg.empty() && arg[0] != '-' && storePath.empty()) {
            storePath = arg;
        } else {
            return Usage();
        }
    }
    if (storePath.empty()) return Usage();

    if (fileType == 0 || encoding < 0) {
        // The settings dialog's Auto Detect: header test, then type, then encoding.
        PstClass probe;
        if (!probe.OpenStoreFile(storePath)) return Fail("cannot open " + storePath);
        if (probe.CheckHeader() != 1) return Fail(FirstFault(probe, "not a store"));
        if (fileType == 0) {
            const int t = probe.DetectFileType();
            if (t != 0 && t != 1) return Fail("Unable to detect file version, please select file settings manually.");
            fileType = t == 0 ? 1 : 2;
        }
        if (encoding < 0) {
            const int e = probe.DetectCryptMethod(fileType == 2 ? 1 : 0);
            if (e > 3) return Fail("Unable to detect file encryption, please select file settings manually.");
            encoding = e;
        }
        probe.CloseStoreFile();
    }

    std::unique_ptr<PstClass> reader;
    if (fileType == 1)
        reader = std::make_unique<Pst32Class>();
    else
        reader = std::make_unique<PstClass>();
    if (!reader->OpenStoreFile(storePath)) return Fail("cannot open " + storePath);
    if (findBase) reader->m_nBaseOffset = reader->FindStoreBase(encoding);
    const auto setting = static_cast<std::uint8_t>(encoding);
    if (reader->ReadHeader(setting) != 1) return Fail(FirstFault(*reader, "header refused"));
    if (reader->LoadNodeTree() != 1) return Fail(FirstFault(*reader, "node B-tree unreadable"));
    SpillPath spill;
    if (spill.path.empty() || !reader->m_spillFile.Open(spill.path, platform::RwFile::Mode::CreateTruncate))
        return Fail("cannot create a spill file");
    if (reader->LoadBlockTree() != 1) return Fail(FirstFault(*reader, "block B-tree unreadable"));

    std::printf("store\tformat=%s\tencoding=%d\tbase=%lld\tnodes=%zu\tblocks=%llu\n",
                store::ndb::FormatName(reader->CurrentFormat()), encoding,
                static_cast<long long>(reader->m_nBaseOffset), reader->m_nodes.size() - 1,
                static_cast<unsigned long long>(reader->SpilledBlockCount()));
    if (!tree) return 0;
    if (reader->LoadNamedPropertyMap() < 0) return Fail("named-property map unreadable");
    reader->m_nodes = reader->BuildFolderHierarchy();
    TreePrinter(*reader, items).Print(storePath);
    return 0;
}
