// ostdump: runs the reader's Standard open sequence on a store and prints what
// it saw, as one line. A diagnostic for tests and benchmarks.
//
//   ostdump [--file-type 1|2] [--encoding 0|1|2|3] [--find-base]
//           [--tree] [--items [--with-attachments]] [--item NID]
//           [--save DIR [--as eml|msg]] STORE
//   store<TAB>format=ansi|unicode|4k<TAB>encoding=N<TAB>base=N<TAB>nodes=N<TAB>blocks=N
//
// --tree then prints the folder tree of the Standard scan, depth first in the
// order the tree shows it; the root is the store itself, labelled with STORE:
//   folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES
// --items adds under each folder the items its listing shows:
//   item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED
// --with-attachments adds under each item line its attachments:
//   attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD
// --item NID (decimal, or hexadecimal with 0x) prints the full record of one
// item after the store line, as tools/item_dump.h describes:
//   field<TAB>NAME<TAB>VALUE   (class, type, subject, sender, recipients by
//                               kind, dates, body/HTML/RTF lengths)
//   attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD
// and fails when the item cannot be loaded.
// --save DIR then writes every item that the --items listing shows into DIR
// as an .eml file, in folders below DIR that mirror the folder tree (DIR is
// created when only its last level is missing; a file already there is never
// replaced). One line per item, in listing order:
//   saved<TAB>PATH
//   failed<TAB>NID<TAB>REASON          (NID in hexadecimal, 0x...)
// What a saved file leaves out goes to standard error. The exit status is 1
// when DIR cannot be used, else 0.
// --as msg saves mail (and reports and other message classes) as Outlook
// .msg files instead; contacts, appointments, tasks, notes and journal
// entries keep their own forms. --as eml is the default.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "store/ndb/page.h"
#include "store/pst_class.h"
#include "item_dump.h"
#include "tree_dump.h"
#include "writers/save_service.h"

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "ostdump: %s\n", what.c_str());
    return 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ostdump [--file-type 1|2] [--encoding 0|1|2|3] [--find-base]\n"
                 "               [--tree] [--items [--with-attachments]] [--item NID]\n"
                 "               [--save DIR [--as eml|msg]] STORE\n"
                 "  --tree              the folder tree: folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES\n"
                 "  --items             and each folder's items: item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED\n"
                 "  --with-attachments  and each item's attachments:\n"
                 "                      attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD\n"
                 "  --item NID          one item's record (NID decimal or 0x hexadecimal):\n"
                 "                      field<TAB>NAME<TAB>VALUE lines, then its attachment lines\n"
                 "  --save DIR          write every listed item into DIR as .eml, folders mirrored below\n"
                 "                      DIR, never replacing a file; per item, in listing order:\n"
                 "                      saved<TAB>PATH or failed<TAB>NID<TAB>REASON\n"
                 "  --as msg            with --save: mail as Outlook .msg files, other items as with --as eml\n");
    return 2;
}

// A text for one output field: tabs and line breaks become blanks.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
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
    bool withAttachments = false;
    bool oneItem = false;
    std::uint64_t itemNid = 0;
    std::string saveDir;
    bool asSet = false;
    SaveOptions saveOptions;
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
        } else if (arg == "--with-attachments") {
            withAttachments = true;
        } else if (arg == "--item" && i + 1 < argc) {
            char* end = nullptr;
            const char* v = argv[++i];
            errno = 0;
            itemNid = std::strtoull(v, &end, 0);
            if (*v == '\0' || *v == '-' || *end != '\0' || errno != 0) return Usage();
            oneItem = true;
        } else if (arg == "--save" && i + 1 < argc) {
            saveDir = argv[++i];
            if (saveDir.empty()) return Usage();
        } else if (arg == "--as" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v == "eml") saveOptions.format = SaveFormat::Eml;
            else if (v == "msg") saveOptions.format = SaveFormat::Msg;
            else return Usage();
            asSet = true;
        } else if (!arg.empty() && arg[0] != '-' && storePath.empty()) {
            storePath = arg;
        } else {
            return Usage();
        }
    }
    if (storePath.empty() || (withAttachments && !items) || (asSet && saveDir.empty())) return Usage();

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
    if (!tree && !oneItem && saveDir.empty()) return 0;
    if (reader->LoadNamedPropertyMap() < 0) return Fail("named-property map unreadable");
    reader->m_nodes = reader->BuildFolderHierarchy();
    if (tree) std::fputs(DumpFolderTree(*reader, storePath, items, withAttachments).c_str(), stdout);
    if (oneItem) {
        const std::string record = DumpItem(*reader, itemNid);
        if (record.empty()) return Fail("item " + std::to_string(itemNid) + " cannot be loaded");
        std::fputs(record.c_str(), stdout);
    }
    if (saveDir.empty()) return 0;

    SaveService service(*reader, saveOptions);
    std::string error;
    if (!service.SetOutputFolder(saveDir, &error)) return Fail(error);
    for (const ListedItem& item : ListedItems(*reader)) {
        const SaveOutcome outcome = service.SaveItem({item.nid, item.folders});
        if (outcome.ok())
            std::printf("saved\t%s\n", OneLine(outcome.path).c_str());
        else
            std::printf("failed\t0x%llx\t%s\n", static_cast<unsigned long long>(item.nid),
                        OneLine(outcome.reason).c_str());
        for (const std::string& note : outcome.notes)
            std::fprintf(stderr, "ostdump: 0x%llx: %s\n", static_cast<unsigned long long>(item.nid),
                         OneLine(note).c_str());
        std::fflush(stdout);
    }
    return 0;
}
