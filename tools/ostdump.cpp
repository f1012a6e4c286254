// ostdump: runs one of the reader's open sequences on a store and prints what
// it saw, as one line. A diagnostic for tests and benchmarks.
//
//   ostdump [--mode standard|advanced|deep] [--file-type 1|2] [--encoding 0|1|2|3]
//           [--find-base] [--tree] [--items [--with-attachments]] [--item NID]
//           [--save DIR [--as eml|msg]] STORE
//   store<TAB>format=ansi|unicode|4k<TAB>encoding=N<TAB>base=N<TAB>nodes=N<TAB>blocks=N
//
// --mode picks the open sequence: standard (the default) follows the header's
// B-tree roots; advanced sweeps the file for B-tree pages and carves the
// missing blocks of Deleted Items, without reading the header; deep carves
// item heaps byte by byte (encodings 0 and 1 only) and has no nodes or blocks.
// Without --file-type and --encoding both are detected from the header, as
// the settings dialog's Auto Detect does (after the base is found, with
// --find-base); a store whose header is lost needs them given.
//
// --tree then prints the folder tree of the scan, depth first in the order
// the tree shows it; the root is the store itself, labelled with STORE:
//   folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES
// --items adds under each folder the items its listing shows:
//   item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED
// The Advanced tree has "Lost & Found" first under the root, with the nodes
// whose parent is missing. The Deep tree is the root and "Lost & Found" with
// the number of carved items listed, which follow it with --items; with no
// item listed it is empty.
// --with-attachments (standard mode) adds under each item line its attachments:
//   attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD
// --item NID (decimal, or hexadecimal with 0x) prints the full record of one
// item after the store line (not in deep mode), as tools/item_dump.h describes:
//   field<TAB>NAME<TAB>VALUE   (class, type, subject, sender, recipients by
//                               kind, dates, body/HTML/RTF lengths)
//   attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD
// and fails when the item cannot be loaded.
// --save DIR then writes every item that the --items listing shows into DIR
// as an .eml file (a contact as .vcf, an appointment as .ics; a meeting
// request, response or cancellation as .eml with a text/calendar part), in folders below DIR that mirror the folder tree (DIR is created
// when only its last level is missing; a file already there is never
// replaced). One line per item, in listing order:
//   saved<TAB>PATH
//   failed<TAB>NID<TAB>REASON          (NID in hexadecimal, 0x...)
// What a saved file leaves out goes to standard error. The exit status is 1
// when DIR cannot be used, else 0.
// --as msg saves mail (and reports and other message classes) as Outlook
// .msg files instead; contacts, appointments, tasks, notes and journal
// entries keep their own forms. --as eml is the default.
// After the scan (and whatever was printed or saved), standard error gets
// what the reader passed over, in the lines the window's log shows: one
//   Skipped: WHAT WAS WRONG
// per fault the reader keeps (the first 64), then
//   Damaged parts skipped: N.   (or "N (the first 64 are listed above)." when more)
// Nothing when the reader found nothing wrong.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/codepage.h"
#include "scan/fault_log.h"
#include "store/ndb/page.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"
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
                 "usage: ostdump [--mode standard|advanced|deep] [--file-type 1|2] [--encoding 0|1|2|3]\n"
                 "               [--find-base] [--tree] [--items [--with-attachments]] [--item NID]\n"
                 "               [--save DIR [--as eml|msg]] STORE\n"
                 "  --mode              the open sequence: standard (default), advanced (page sweep,\n"
                 "                      no header read) or deep (heaps carved; encodings 0 and 1)\n"
                 "  --tree              the folder tree: folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES\n"
                 "  --items             and each folder's items: item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED\n"
                 "  --with-attachments  and each item's attachments (standard mode):\n"
                 "                      attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD\n"
                 "  --item NID          one item's record (NID decimal or 0x hexadecimal; not in deep mode):\n"
                 "                      field<TAB>NAME<TAB>VALUE lines, then its attachment lines\n"
                 "  --save DIR          (standard mode) write every listed item into DIR as .eml (contacts\n"
                 "                      .vcf, appointments .ics; meeting messages .eml with their calendar),\n"
                 "                      folders mirrored below DIR, never replacing a file; per item, in\n"
                 "                      listing order:\n"
                 "                      saved<TAB>PATH or failed<TAB>NID<TAB>REASON\n"
                 "  --as msg            with --save: mail as Outlook .msg files, other items as with --as eml\n"
                 "Afterwards standard error gets what the reader passed over: Skipped: TEXT per fault\n"
                 "(the first 64), then Damaged parts skipped: N. (nothing when there was none)\n");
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

enum class Mode { Standard, Advanced, Deep };

void PrintStoreLine(PstClass& reader, int encoding, std::size_t nodes, std::uint64_t blocks) {
    std::printf("store\tformat=%s\tencoding=%d\tbase=%lld\tnodes=%zu\tblocks=%llu\n",
                store::ndb::FormatName(reader.CurrentFormat()), encoding,
                static_cast<long long>(reader.m_nBaseOffset), nodes, static_cast<unsigned long long>(blocks));
}

// What to print after the store line.
struct Output {
    bool tree = false;
    bool items = false;
    bool withAttachments = false;
    bool oneItem = false;
    std::uint64_t itemNid = 0;
    std::string saveDir;  // empty: nothing is saved
    SaveOptions saveOptions;
};

int PrintItem(PstClass& reader, const Output& out) {
    if (!out.oneItem) return 0;
    const std::string record = DumpItem(reader, out.itemNid);
    if (record.empty()) return Fail("item " + std::to_string(out.itemNid) + " cannot be loaded");
    std::fputs(record.c_str(), stdout);
    return 0;
}

// Saves every item the listing shows through the save service, one line each.
int SaveListed(PstClass& reader, const Output& out) {
    if (out.saveDir.empty()) return 0;
    SaveService service(reader, out.saveOptions);
    std::string error;
    if (!service.SetOutputFolder(out.saveDir, &error)) return Fail(error);
    for (const ListedItem& item : ListedItems(reader)) {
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

int RunStandard(PstClass& reader, const std::string& storePath, int encoding, bool findBase, const Output& out) {
    if (!reader.OpenStoreFile(storePath)) return Fail("cannot open " + storePath);
    if (findBase) reader.m_nBaseOffset = reader.FindStoreBase(encoding);
    const auto setting = static_cast<std::uint8_t>(encoding);
    if (reader.ReadHeader(setting) != 1) return Fail(FirstFault(reader, "header refused"));
    if (reader.LoadNodeTree() != 1) return Fail(FirstFault(reader, "node B-tree unreadable"));
    SpillPath spill;
    if (spill.path.empty() || !reader.m_spillFile.Open(spill.path, platform::RwFile::Mode::CreateTruncate))
        return Fail("cannot create a spill file");
    if (reader.LoadBlockTree() != 1) return Fail(FirstFault(reader, "block B-tree unreadable"));
    PrintStoreLine(reader, encoding, reader.m_nodes.size() - 1, reader.SpilledBlockCount());
    if (!out.tree && !out.oneItem && out.saveDir.empty()) return 0;
    if (reader.LoadNamedPropertyMap() < 0) return Fail("named-property map unreadable");
    reader.m_nodes = reader.BuildFolderHierarchy();
    if (out.tree)
        DumpFolderTree(reader, storePath, out.items, out.withAttachments,
                       [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
    if (const int rc = PrintItem(reader, out); rc != 0) return rc;
    return SaveListed(reader, out);
}

int RunAdvanced(PstClass& reader, const std::string& storePath, int encoding, bool findBase, const Output& out) {
    SpillPath spill;
    if (spill.path.empty()) return Fail("cannot create a spill file");
    store::recovery::AdvancedOpenSettings settings{storePath, spill.path, encoding, findBase};
    if (!store::recovery::OpenStoreAdvanced(reader, settings, [](const CString&) {}, nullptr))
        return Fail(FirstFault(reader, "Scanning process aborted for selected ost file"));
    PrintStoreLine(reader, encoding, reader.m_nodes.size() - 1, reader.SpilledBlockCount());
    if (out.tree) std::fputs(DumpAdvancedTree(reader, storePath, out.items).c_str(), stdout);
    return PrintItem(reader, out);
}

int RunDeep(PstClass& reader, const std::string& storePath, int encoding, const Output& out) {
    if (encoding == 2) return Fail("Deep mode does not work in High Encryption, please select another encryption option.");
    if (encoding == 3)
        return Fail("Deep mode does not work in Deflect Encryption, please select another encryption option.");
    if (!reader.OpenStoreFile(storePath)) return Fail("cannot open " + storePath);
    store::recovery::CarveForDeepScan(reader, encoding, [](const CString&) {});
    PrintStoreLine(reader, encoding, 0, 0);
    if (out.tree) std::fputs(DumpCarvedItems(reader, storePath, out.items).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Mode mode = Mode::Standard;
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
        if (arg == "--mode" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v == "standard")
                mode = Mode::Standard;
            else if (v == "advanced")
                mode = Mode::Advanced;
            else if (v == "deep")
                mode = Mode::Deep;
            else
                return Usage();
        } else if (arg == "--file-type" && i + 1 < argc) {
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
    if (storePath.empty() || (withAttachments && (!items || mode != Mode::Standard)) ||
        (oneItem && mode == Mode::Deep) || (!saveDir.empty() && mode != Mode::Standard) ||
        (asSet && saveDir.empty()))
        return Usage();

    if (fileType == 0 || encoding < 0) {
        // The settings dialog's Auto Detect: header test, then type, then
        // encoding; with --find-base the header is looked for at the base.
        PstClass probe;
        if (!probe.OpenStoreFile(storePath)) return Fail("cannot open " + storePath);
        if (findBase) probe.FindStoreBase(encoding < 0 ? 0 : encoding);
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
    const Output out{tree, items, withAttachments, oneItem, itemNid, saveDir, saveOptions};
    int rc = 0;
    switch (mode) {
        case Mode::Advanced: rc = RunAdvanced(*reader, storePath, encoding, findBase, out); break;
        case Mode::Deep: rc = RunDeep(*reader, storePath, encoding, out); break;
        case Mode::Standard: rc = RunStandard(*reader, storePath, encoding, findBase, out); break;
    }
    // What the scan passed over, in the lines the window's log shows.
    for (const CString& line : FaultLogLines(*reader))
        std::fprintf(stderr, "%s\n", OneLine(platform::Utf16ToUtf8(line)).c_str());
    return rc;
}
