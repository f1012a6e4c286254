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

#include "store/ndb/page.h"
#include "store/pst_class.h"
#include "tree_dump.h"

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
    DumpFolderTree(*reader, storePath, items,
                   [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
    return 0;
}
