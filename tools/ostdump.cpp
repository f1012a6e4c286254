// ostdump: runs one of the reader's open sequences on a store and prints what
// it saw, as one line. A diagnostic for tests and benchmarks.
//
//   ostdump [--mode standard|advanced|deep] [--file-type 1|2] [--encoding 0|1|2|3]
//           [--find-base] [--tree] [--items [--with-attachments]] [--item N]
//           [--save DIR [--as eml|msg]] [--save-snapshot FILE] STORE
//   store<TAB>format=ansi|unicode|4k<TAB>encoding=N<TAB>base=N<TAB>nodes=N<TAB>blocks=N
//
// --mode picks the open sequence: standard (the default) follows the header's
// B-tree roots; advanced sweeps the file for B-tree pages and carves the
// missing blocks of Deleted Items, without reading the header; deep carves
// item heaps byte by byte (encodings 0 and 1 only) and has no nodes or blocks.
// --find-base looks for where the store starts in a file whose front has
// shifted, as the window does with "Handle Alignment errors in OST files";
// deep carves heaps wherever they lie, and reads the named-property map
// from the store's start found so.
// Without --file-type and --encoding both are detected from the header, as
// the settings dialog's Auto Detect does (after the base is found, with
// --find-base); a store whose header is lost needs them given.
//
// Everything after the store line goes through the window's own tree
// builders, listings and save walk, so it is what the window shows and saves
// after the same scan.
//
// --tree then prints the folder tree of the scan, depth first in the order
// the tree shows it; the root is the store itself, labelled with STORE:
//   folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES
// --items adds under each folder the items its listing shows:
//   item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED
// FROM is one person's name with that person's address: the represented
// sender's (on whose behalf it was sent), else the sender's own.
// The Advanced tree has "Lost & Found" first under the root, with the nodes
// whose parent is missing. The Deep tree is the root and "Lost & Found" with
// the number of carved items listed, which follow it with --items; with no
// item listed it is empty.
// --with-attachments adds under each item line its attachments:
//   attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD
// --item N prints the full record of one item after the store line (and the
// tree), as tools/item_dump.h describes:
//   field<TAB>NAME<TAB>VALUE   (class, type, subject, sender, recipients by
//                               kind, dates, body/HTML/RTF lengths; the
//                               sender's name and address are one person's,
//                               as FROM of --items)
//   attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD
// and fails when the item cannot be loaded. N (decimal, or hexadecimal with
// 0x) is the item's node id; after --mode deep it is the carved index: the
// place of the item's heap among all the heaps the scan carved, from 0, in
// file order (listed or not; the window's grid rows carry the same number).
// --save DIR then writes every item that the --items listing shows into DIR
// as an .eml file (a contact as .vcf, a distribution list as .vcf holding
// the list's card and a card per member, an appointment as .ics with its
// files over 256 KiB beside it as "NAME - FILE"; a meeting request, response
// or cancellation as .eml with a text/calendar part), in
// folders below DIR that mirror the folder tree (the Deep scan's items in
// "Lost & Found"), as the window's Save does with every folder checked. DIR
// is created with its parents when missing; a file already there is
// never replaced. One line per item, in listing order, then the totals:
//   saved<TAB>PATH
//   damaged<TAB>PATH<TAB>REASON        (written, but what was read failed a
//                                       check, a block the item names is not
//                                       in the block index, its node or a
//                                       block's entry comes from an index
//                                       page that fails its check, or an
//                                       appointment's file could not be
//                                       written beside it; its file needs
//                                       named values and the store's
//                                       named-property map is lost or fails
//                                       its check; after deep, its
//                                       attachments, recipients or body lie
//                                       outside its carved heap: REASON names
//                                       only what the file lacks; attached
//                                       items past a file's bounds (nested
//                                       deeper than 8 levels, more than 256)
//                                       left out: REASON names it, "; "
//                                       between reasons, a reason inside an
//                                       attached item naming it: attached
//                                       item "NAME" (attachment N), ...;
//                                       counted in SAVED)
//   failed<TAB>NID<TAB>REASON          (REASON names the node, block or page
//                                       to blame and the check it failed;
//                                       NID in hexadecimal, 0x...; after deep,
//                                       the heap's file offset; after a node
//                                       B-tree fault, a message that its
//                                       folder's contents table names but the
//                                       node index lacks is an "unknown" item
//                                       and fails with "its entry in the
//                                       store's node index is lost"; a
//                                       stop while a file was written: "...
//                                       the save was stopped")
//   total<TAB>SAVED<TAB>FAILED
// What a saved file leaves out goes to standard error. The exit status is 1
// when DIR cannot be used (no total line then), 2 when an item failed or was
// saved damaged, or when the scan's node index lost entries (see below),
// else 0. DIR is made (with its parents) and tried for writing
// before the scan starts, so a folder that cannot be used is told at once.
//
// SIGINT, SIGTERM and SIGHUP stop the run as the window's Stop does: the
// file being written and the spill file are removed, a save run still ends
// with its total line (what was saved until then), standard error says
// "stopped by signal N", and the exit status is 128 + N (130 for SIGINT,
// 143 for SIGTERM, 129 for SIGHUP). A second signal ends ostdump at once
// (the signal's default action), after removing the spill file and the file
// being written.
//
// The standard and advanced scans (and loads of their snapshots) keep a
// spill file in TMPDIR, else /tmp (an empty TMPDIR counts as unset; TMP,
// TEMP and TEMPDIR are not read); when none can be made there (TMPDIR
// missing, a file, not writable) ostdump says why ("cannot create a spill
// file: ...") and exits 1. When it cannot be written whole (the folder is
// full: "the temporary folder DIR is full: the spill file FILE cannot be
// written (No space left on device)"; another reason: "the spill file FILE
// cannot be written (WHY)"), the scan fails: ostdump says so, nothing of the
// store is counted as damaged for it, and the exit status is 1. The deep
// scan needs none and goes on.
//
// --save-snapshot FILE then writes the snapshot of the scan it ran (any mode)
// to FILE, as the window's Snapshot Save does; nothing is printed for it, and
// the exit status is 1 when it cannot be written (the reason on standard
// error). The other form loads one, as the window's Snapshot Load does:
//   ostdump --load-snapshot FILE [--tree] [--items [--with-attachments]] [--item N]
//           [--save DIR [--as eml|msg]] [STORE]
// against STORE when given (the store it was made of, moved or renamed), else
// the store path it records, and then prints the store line and lists and
// saves exactly as after a scan of the snapshot's mode, settings and store,
// without scanning. A snapshot that cannot be loaded (damaged, of another
// store, its store missing) exits 1 with the window's log lines and message,
// each after "ostdump: ", on standard error. A store that cannot be opened
// is named with the reason ("... file not found to load recovery snapshot.
// The file cannot be opened (in use by another process)."); the snapshot's
// own store changed since it was made (most of the blocks or carved items it
// names still hold what they held) gives "... has changed since this
// snapshot was made: HOW." (its size, its header, how many of them differ),
// another store "... is not the store file this snapshot was made from.".
//
// When the store cannot be opened, the reason follows "cannot open STORE: "
// (in use by another process, not a regular file, no permission, it does not
// exist, too small to be a store). When the store's size or modification
// time at the end differs from its start (another program cut or wrote it
// meanwhile), a last line on standard error says so: what was printed may
// be incomplete.
// --as msg saves mail (and reports and other message classes, meeting
// messages and distribution lists among them) as Outlook .msg files
// instead; contacts, appointments, tasks, notes and journal entries keep
// their own forms. --as eml is the default. An OLE object (attach method
// 6) goes in as its storage when its compound file reads back whole, else
// as its data, with a note "ostdump: NID: attachment N: the OLE object is
// kept as its data: REASON" on standard error; the mail is saved either way.
// After the scan (and whatever was printed or saved), standard error gets
// what the reader passed over, in the lines the window's log shows: one
//   Skipped: WHAT WAS WRONG
// per fault the reader keeps (the first 64), then
//   Damaged parts skipped: N.   (or "N (the first 64 are listed above)." when more)
// Nothing when the reader found nothing wrong. Among those lines, a store
// whose file ends before the end its header names gives
//   Skipped: store cut short: the file holds N of the M bytes its header names
// and after a node B-tree fault each folder whose entry the node index lost
// is named by its parent's list of subfolders, with the item count that list
// gives (a folder without a name by its node id, 0x...):
//   Skipped: folder "NAME" in "PARENT" (N items): its entry in the store's node index is lost
// and the lost folders that no standing list names are counted by what still
// points to them (their tables' nodes, their items' parent links):
//   Skipped: N folders whose entries in the store's node index are lost, and no folder's list of subfolders names them
// A lost folder whose parent's list says it had subfolders gives
//   Skipped: folder "NAME" in "PARENT" (N items, and its subfolders): its entry in the store's node index is lost
// After advanced, a folder the client deleted (an older index page names it,
// a newer sound one holds its id in its range without naming it) is not
// lost, though an older copy of its parent's list still names it.
// Folders and the named-property map whose node entries come from a node
// B-tree leaf that fails its check give one line for each such page:
//   Skipped: the named-property map, the store's root folder and folder "NAME": their entries in the store's node index come from a page that fails its check (page 0x... at 0x...: WHY)
// (one of them: "...: its entry ... comes from ..."; past eight, "and N more
// folders"). The map read so is doubtful ("Skipped: named-property map: node
// 0x61: its entry comes from a page that fails its check (...); named values
// of items may be mistaken for others") and the items it gives values to are
// damaged; a folder's line alone leaves the exit status as it is.
// A folder whose entry stands but whose own properties cannot be read keeps
// the name its parent's list of subfolders gives, in the tree and the save:
//   Skipped: folder "NAME" in "PARENT": its own properties are lost; its name comes from its parent's list of subfolders
// or, when no list names it:
//   Skipped: folder 0x... in "PARENT": its own properties are lost; no folder's list of subfolders names it, and it is shown as "Folder #N"
// When a check found a loss of the node index (a refused leaf page of the
// node B-tree, after Standard any refused page of it; a contents or
// hierarchy table row whose node the index lacks; node B-tree pages past the
// end of a file cut short), a save ends with status 2 and this last line on
// standard error, also when every listed item was saved:
//   Items may be missing: entries of the store's node index are lost, and no listing shows what they held.
// After Advanced, a refused root or inner page whose leaves the sweep found
// again loses nothing: its Skipped line stays, and the save can end with 0.
// Of the entries that stale and current node index pages hold for one node,
// the newest wins while its blocks are sound; an older copy taken because
// the newest entry's blocks fail makes its item damaged ("node 0x...: an
// older copy of it was saved, from block 0x...; its newest entry's block
// fails: block 0x...: WHY"), and an older copy of the named-property map gives
//   Skipped: named-property map: an older copy of it is used, from block 0x...; its newest entry's block fails: WHY; named values of items that it does not name are left out
// with the items whose values it does not name damaged.
// After Deep, which reads no node index, a file cut short gives instead
//   Items may be missing: the file's tail is lost, and a Deep scan cannot find the items it held.
// and a Deep save with items damaged for parts outside their carved heaps
// says why, last on standard error (before the line above, when there is one):
//   A Deep scan cannot reach the attachments, recipients and bodies that items keep apart from their own heaps: Standard or Advanced recover those parts when they can open the store.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/busy_flag.h"
#include "app/temp_folder.h"
#include "app/stop_signals.h"
#include "platform/abrupt_end.h"
#include "platform/codepage.h"
#include "platform/output_folder.h"
#include "scan/fault_log.h"
#include "scan/open_store.h"
#include "store/ndb/page.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"
#include "item_dump.h"
#include "scan/item_saving.h"
#include "scan/reader_host.h"
#include "snapshot/snapshot_load.h"
#include "snapshot/snapshot_writer.h"
#include "tree_dump.h"
#include "writers/save_service.h"

namespace {

// Whether a save run's total line was printed (a stopped run prints one anyway).
bool g_totalPrinted = false;
// A save run's last lines on standard error: why Deep's own limits damaged
// items, and that items may be missing (null: not said).
const char* g_deepScanLimits = nullptr;
const char* g_itemsMayBeMissing = nullptr;

int Fail(const std::string& what) {
    std::fprintf(stderr, "ostdump: %s\n", what.c_str());
    return 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ostdump [--mode standard|advanced|deep] [--file-type 1|2] [--encoding 0|1|2|3]\n"
                 "               [--find-base] [--tree] [--items [--with-attachments]] [--item N]\n"
                 "               [--save DIR [--as eml|msg]] [--save-snapshot FILE] STORE\n"
                 "       ostdump --load-snapshot FILE [--tree] [--items [--with-attachments]] [--item N]\n"
                 "               [--save DIR [--as eml|msg]] [STORE]\n"
                 "  --mode              the open sequence: standard (default), advanced (page sweep,\n"
                 "                      no header read) or deep (heaps carved; encodings 0 and 1)\n"
                 "  --find-base         look for where the store starts in a file whose front shifted (the\n"
                 "                      window's alignment option); after deep, the named-property map is\n"
                 "                      read from there\n"
                 "  --tree              the folder tree: folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES\n"
                 "  --items             and each folder's items: item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED\n"
                 "                      (FROM: the name and address of the person it was sent for, else\n"
                 "                      of its sender; an address kept only in that person's one-off\n"
                 "                      entry id or search key is taken from there, as the .eml's)\n"
                 "  --with-attachments  and each item's attachments:\n"
                 "                      attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD\n"
                 "  --item N            one item's record: field<TAB>NAME<TAB>VALUE lines, then its attachment\n"
                 "                      lines; N (decimal or 0x hexadecimal) is the node id, after --mode deep\n"
                 "                      the carved index (the heap's place among all carved heaps, from 0)\n"
                 "  --save DIR          write every listed item into DIR as .eml (contacts .vcf, distribution\n"
                 "                      lists .vcf with a card per member, appointments .ics; meeting messages\n"
                 "                      .eml with their calendar), folders mirrored\n"
                 "                      below DIR as the window's Save does, never replacing a file; per item,\n"
                 "                      in listing order: saved<TAB>PATH, damaged<TAB>PATH<TAB>REASON (written,\n"
                 "                      but its data failed a check, a block it names is not in the block\n"
                 "                      index, or its node or block entry comes from an index page that fails\n"
                 "                      its check; counted as saved) or failed<TAB>NID<TAB>REASON (the node,\n"
                 "                      block or page to blame; also a message that its folder's contents\n"
                 "                      table names but a damaged node B-tree lost: \"its entry in the store's\n"
                 "                      node index is lost\"; a stop while a file was written: \"... the save\n"
                 "                      was stopped\"), then total<TAB>SAVED<TAB>FAILED; an appointment whose\n"
                 "                      file over 256 KiB cannot be written beside its .ics is damaged, as is one\n"
                 "                      whose attached items nested deeper than 8 levels or past the 256 one file\n"
                 "                      holds are left out (the bound named); a reason inside an attached item\n"
                 "                      names it: attached item \"NAME\" (attachment N) > ..., REASON; exit status\n"
                 "                      1 when DIR cannot be used, 2 when an item failed or was damaged, else 0;\n"
                 "                      DIR is made with its parents and tried for writing before the scan\n"
                 "  --as msg            with --save: mail as Outlook .msg files, other items as with --as eml;\n"
                 "                      an OLE object as its storage when its compound file reads back\n"
                 "                      whole, else as its data with a note (the OLE object is kept as its\n"
                 "                      data: REASON) on standard error\n"
                 "  --save-snapshot FILE  then write the snapshot of the scan to FILE (as the window's\n"
                 "                      Snapshot Save; exit status 1 when it cannot be written)\n"
                 "  --load-snapshot FILE  load a snapshot (as the window's Snapshot Load) against STORE, or\n"
                 "                      else the store it records, then print, list and save as after\n"
                 "                      that scan, without scanning; exit status 1, with the reason, when\n"
                 "                      it cannot be loaded (a store that cannot be opened, with why; the\n"
                 "                      snapshot's store changed since: \"... has changed since this snapshot\n"
                 "                      was made: HOW.\"; another store: \"... is not the store file this\n"
                 "                      snapshot was made from.\")\n"
                 "Afterwards standard error gets what the reader passed over: Skipped: TEXT per fault\n"
                 "(the first 64), then Damaged parts skipped: N. (nothing when there was none); among them\n"
                 "Skipped: store cut short: the file holds N of the M bytes its header names, and for each\n"
                 "folder the node index lost, Skipped: folder \"NAME\" in \"PARENT\" (N items): its entry in\n"
                 "the store's node index is lost (else Skipped: N folders whose entries ... are lost, ...).\n"
                 "A named-property map that cannot be read, or is read from blocks that fail their checks, is\n"
                 "Skipped: named-property map: WHY; named values of items are left out (or: may be mistaken\n"
                 "for others); the appointments, contacts, distribution lists and meeting messages it gives\n"
                 "values to (with --as msg, any mail that has named values) are then damaged with the map named.\n"
                 "After --mode deep, an item whose attachments (by its flags), recipients (by its display lists,\n"
                 "unless each name is the address itself, which a mail's file carries) or body kept in a subnode\n"
                 "(\"its formatted body (RTF)\" when only that was, beside a plain body in the heap) lie outside\n"
                 "its carved heap is damaged, naming them; the save then ends standard error with\n"
                 "A Deep scan cannot reach the attachments, recipients and bodies that items keep apart from\n"
                 "their own heaps: Standard or Advanced recover those parts when they can open the store.\n"
                 "(exit status 2). The store's header is read too, and a store cut short is told, and its save\n"
                 "exits 2 and ends with Items may be missing: the file's tail is lost, and a Deep scan cannot\n"
                 "find the items it held.\n"
                 "A lost folder whose parent's list says it had subfolders: (N items, and its subfolders).\n"
                 "After advanced, a folder the client deleted (an older index page names it, a newer sound\n"
                 "one holds it in its range without naming it) is not lost, though an older list names it.\n"
                 "Folders and the named-property map whose node entries come from a node B-tree leaf that\n"
                 "fails its check: Skipped: the named-property map, the store's root folder and folder\n"
                 "\"NAME\": their entries in the store's node index come from a page that fails its check\n"
                 "(page 0x... at 0x...: WHY), one line per page (past eight folders: and N more folders);\n"
                 "the map read so may mistake named values (its items damaged); a folder's line alone\n"
                 "leaves the exit status as it is.\n"
                 "A folder whose own properties are lost keeps the name its parent's list of subfolders\n"
                 "gives: Skipped: folder \"NAME\" in \"PARENT\": its own properties are lost; its name comes\n"
                 "from its parent's list of subfolders (when no list names it: ... no folder's list of\n"
                 "subfolders names it, and it is shown as \"Folder #N\"); its items are saved as ever.\n"
                 "A save exits 2 and ends standard error with\n"
                 "Items may be missing: entries of the store's node index are lost, and no listing shows\n"
                 "what they held.\n"
                 "only when a check found a loss of the node index: a refused leaf page of the node B-tree\n"
                 "(after standard, any refused page of it), a contents or hierarchy table row whose node\n"
                 "the index lacks, or node B-tree pages past the end of a file cut short (after deep, a cut\n"
                 "gives the line on the lost tail instead). After advanced,\n"
                 "a refused root or inner page whose leaves the sweep found again loses nothing.\n"
                 "A block entry from a block index page that fails its check makes an item damaged only\n"
                 "when the block's own trailer (id, size, CRC) fails too.\n"
                 "After advanced, of the entries stale and current index pages hold for a node, the newest\n"
                 "wins while its blocks are in the block index and pass their check (from a failing page,\n"
                 "its item is damaged as such). An older copy is used only when the newest entry's blocks\n"
                 "fail: its item is damaged with node 0x...: an older copy of it was saved, from block\n"
                 "0x...; its newest entry's block fails: block 0x...: WHY; an older copy of the\n"
                 "named-property map gives Skipped: named-property map: an older copy of it is used, from\n"
                 "block 0x...; its newest entry's block fails: ...; named values of items that it does not\n"
                 "name are left out, and the items with values it does not name (as above) are damaged.\n"
                 "A store that cannot be opened is named with the reason; a store that another program\n"
                 "changed while it was read is reported on standard error at the end.\n"
                 "SIGINT, SIGTERM or SIGHUP stops the run: the file being written and the spill file are\n"
                 "removed, a save still prints its total line, standard error says \"stopped by signal N\",\n"
                 "and the exit status is 128 + N (130 SIGINT, 143 SIGTERM, 129 SIGHUP). A second signal\n"
                 "ends the run at once, after removing the spill file and the file being written.\n"
                 "The standard and advanced scans (and loads of their snapshots) keep a spill file in\n"
                 "TMPDIR, else /tmp (an empty TMPDIR is unset; TMP, TEMP and TEMPDIR are not read); when\n"
                 "none can be made there (TMPDIR missing, a file, not writable) ostdump says why (cannot\n"
                 "create a spill file: ...) and exits 1. When it cannot be written (the temporary folder DIR\n"
                 "is full: the spill file FILE cannot be written (...), or the spill file FILE cannot be\n"
                 "written (WHY)) the scan fails: ostdump says so, counts nothing of the store as damaged, and\n"
                 "exits 1. Deep needs none.\n");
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

// A spill file in the temporary folder (TMPDIR, else /tmp), removed when
// done, and by a second stop signal that ends the run at once. When none
// can be made, `path` is empty and `error` says why: a scan that needs one
// stops with that, the rest goes on without.
struct SpillPath {
    std::string path;
    std::string error;
    platform::RemovedAtAbruptEnd armed;
    SpillPath() {
        const std::string folder = tempfolder::SystemTempFolder();
        struct stat st {};
        const bool found = ::stat(folder.c_str(), &st) == 0;
        if (!found || !S_ISDIR(st.st_mode)) {
            const int err = found ? ENOTDIR : errno;
            const char* tmpdir = std::getenv("TMPDIR");
            error = "the temporary folder " + folder + (tmpdir && *tmpdir ? " (TMPDIR)" : "") +
                    " cannot be used: " + std::strerror(err);
            return;
        }
        std::string tmpl = (std::filesystem::path(folder) / "ostdump-XXXXXX").string();
        const int fd = mkstemp(tmpl.data());
        if (fd < 0) {
            error = "cannot create it in " + folder + ": " + std::strerror(errno);
            return;
        }
        armed.Arm(AT_FDCWD, tmpl);
        ::close(fd);
        path = tmpl;
    }
    ~SpillPath() {
        if (!path.empty()) ::unlink(path.c_str());
    }
    int Fail() const { return ::Fail("cannot create a spill file: " + error); }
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
    const BusyFlag* busy = nullptr;  // cleared by a stop signal
    std::string snapshotFile;  // --save-snapshot: empty, none is written
    RunSettings scanSettings;  // the scan's settings, for the snapshot
};

// One item's record: a node's item, or after Deep the carved heap at that index.
int PrintItem(PstClass& reader, ScanTreeKind kind, const Output& out) {
    if (!out.oneItem) return 0;
    std::string record;
    if (kind == ScanTreeKind::Deep) {
        std::uint64_t offset = 0;
        const std::unique_ptr<ItemRecord> item =
            out.itemNid <= static_cast<std::uint64_t>(INT_MAX)
                ? LoadRowItem(reader, true, static_cast<int>(out.itemNid), &offset)
                : nullptr;
        if (item) record = DumpRecord(reader, *item);
    } else {
        record = DumpItem(reader, out.itemNid);
    }
    if (record.empty()) return Fail("item " + std::to_string(out.itemNid) + " cannot be loaded");
    std::fputs(record.c_str(), stdout);
    return 0;
}

// The save walk's reports as saved and failed lines.
class SavedLines : public ItemSavingSink {
public:
    void Listed(std::uint64_t) override {}
    void ItemSaved(const SaveFolder&, const SaveOutcome& outcome, std::uint64_t) override {
        if (outcome.damaged())
            std::printf("damaged\t%s\t%s\n", OneLine(outcome.path).c_str(), OneLine(outcome.DamageText()).c_str());
        else if (outcome.ok())
            std::printf("saved\t%s\n", OneLine(outcome.path).c_str());
        else
            std::printf("failed\t0x%llx\t%s\n", static_cast<unsigned long long>(outcome.nid),
                        OneLine(outcome.reason).c_str());
        for (const std::string& note : outcome.notes)
            std::fprintf(stderr, "ostdump: 0x%llx: %s\n", static_cast<unsigned long long>(outcome.nid),
                         OneLine(note).c_str());
        std::fflush(stdout);
    }
    void FolderSaved(const SaveFolder&, std::size_t, std::size_t) override {}
};

// Saves every item the listing shows with the window's save walk, one line
// each, then the totals.
int SaveListed(PstClass& reader, const ScanTree& tree, const Output& out) {
    SaveService service(reader, out.saveOptions);
    std::string error;
    if (!service.SetOutputFolder(out.saveDir, &error)) return Fail(error);
    SavedLines lines;
    const SaveTotals totals = SaveFolders(reader, service, tree.AllFolders(), lines, out.busy);
    std::printf("total\t%zu\t%zu\n", totals.saved, totals.failed);
    g_totalPrinted = true;
    g_deepScanLimits = DeepScanLimitsLine(totals);
    g_itemsMayBeMissing = ItemsMayBeMissingLine(totals);
    return totals.failed == 0 && totals.damaged == 0 && !totals.itemsMayBeMissing ? 0 : 2;
}

// --- snapshots: the window's Save and Load without the window ---------------

// The log lines and messages of a snapshot load or save, shown only when it fails.
class SnapshotLog : public ScanReport {
public:
    void LogLine(const CString& text) override { m_lines.push_back(platform::Utf16ToUtf8(text)); }
    // A message repeats the log line before it, as a rule: said once.
    void MessageBox(const CString& text) override {
        const std::string line = platform::Utf16ToUtf8(text);
        if (m_lines.empty() || m_lines.back() != line) m_lines.push_back(line);
    }
    int Failed() const {
        for (const std::string& line : m_lines) std::fprintf(stderr, "ostdump: %s\n", OneLine(line).c_str());
        return 1;
    }

private:
    std::vector<std::string> m_lines;
};

// --save-snapshot: the snapshot of the scan the reader holds. As in the
// window, a scan that shows nothing (`empty`: its tree has no folder) has none.
int SaveScanSnapshot(const PstClass& reader, bool empty, const Output& out) {
    if (out.snapshotFile.empty()) return 0;
    if (empty)
        return Fail("cannot save the snapshot " + out.snapshotFile + ": the scan shows no folder and no item");
    SnapshotLog log;
    std::string why;
    if (SaveSnapshotFile(out.snapshotFile, out.scanSettings, &reader, log, &why)) return 0;
    return Fail("cannot save the snapshot " + out.snapshotFile + ": " + why);
}

void PrintReaderEnd(const PstClass& reader);
int PrintScan(PstClass& reader, ScanTreeKind kind, const std::string& storePath, const Output& out);

// The settings of the scan ostdump runs, as the snapshot keeps them.
RunSettings SnapshotSettings(const std::string& store, int fileType, int encoding, Mode mode, bool findBase) {
    RunSettings s;
    s.SetStorePath(platform::Utf8ToUtf16(store));
    s.SetFileType(fileType);
    s.SetEncryption(encoding);
    s.SetRecoveryMode(mode == Mode::Standard ? 1 : mode == Mode::Advanced ? 2 : 3);
    s.SetAdjustFactor(findBase ? 1 : 0);
    return s;
}

// --load-snapshot: the reader restored from the snapshot, against `store`
// when given, then what follows the store line as after the scan.
int LoadSnapshot(const std::string& snapshot, const std::string& store, const Output& out) {
    ReaderHost host;
    SnapshotLog log;
    std::optional<PreparedSnapshot> prepared = PrepareSnapshotLoad(snapshot, nullptr, log, store);
    if (!prepared) return log.Failed();
    const std::string storePath = prepared->data.StoreFilePath();
    RunSettings settings;
    TakeSnapshotSettings(prepared->data.settings, settings);
    const int mode = settings.RecoveryMode();
    SpillPath spill;
    if (mode != 3 && spill.path.empty()) return spill.Fail();
    if (!CommitSnapshotLoad(host, std::move(*prepared), settings, mode == 3 ? std::string() : spill.path, log))
        return log.Failed();
    PstClass& reader = *host.Reader();
    reader.SetBusyFlag(out.busy);
    const bool deep = mode == 3;
    PrintStoreLine(reader, settings.Encryption(), deep || reader.m_nodes.empty() ? 0 : reader.m_nodes.size() - 1,
                   deep ? 0 : reader.SpilledBlockCount());
    const ScanTreeKind kind = mode == 1 ? ScanTreeKind::Standard : mode == 2 ? ScanTreeKind::Advanced : ScanTreeKind::Deep;
    const int rc = PrintScan(reader, kind, storePath, out);
    PrintReaderEnd(reader);
    return rc;
}

// The exit status of a run: the run's own, or 128 + the signal that stopped
// it (a save run's total line printed even when the stop came first).
int EndOfRun(int rc, const std::string& saveDir) {
    const int signal = StopSignal();
    if (signal == 0) return rc;
    if (!saveDir.empty() && !g_totalPrinted) std::printf("total\t0\t0\n");
    std::fflush(stdout);
    std::fprintf(stderr, "ostdump: stopped by signal %d\n", signal);
    return 128 + signal;
}

// After the scan or the load: what the reader passed over, in the lines the
// window's log shows, and a store another program changed meanwhile.
void PrintReaderEnd(const PstClass& reader) {
    for (const CString& line : FaultLogLines(reader))
        std::fprintf(stderr, "%s\n", OneLine(platform::Utf16ToUtf8(line)).c_str());
    // What was printed may mix the file before and after another program changed it.
    if (const CString changed = StoreChangeNotice(reader); !changed.empty()) {
        std::fflush(stdout);  // the notice comes after everything printed
        std::fprintf(stderr, "ostdump: %s\n", platform::Utf16ToUtf8(changed).c_str());
    }
    for (const char* line : {g_deepScanLimits, g_itemsMayBeMissing})
        if (line) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", line);
        }
}

// --tree, --item and --save, in that order; `tree` is there when --tree or
// --save asks for it.
int PrintAndSave(PstClass& reader, ScanTreeKind kind, ScanTree* tree, const Output& out) {
    if (out.tree)
        tree->Print(out.items, out.withAttachments,
                    [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
    std::fflush(stdout);
    if (const int rc = PrintItem(reader, kind, out); rc != 0) return rc;
    return out.saveDir.empty() ? 0 : SaveListed(reader, *tree, out);
}

// What follows the store line, the same after every open sequence.
int PrintScan(PstClass& reader, ScanTreeKind kind, const std::string& storePath, const Output& out) {
    // Stopped by a signal during the scan or the load: what it found is
    // partial, so nothing of it is printed, saved or kept as a snapshot
    // (EndOfRun gives the save run its total line and the status).
    if (!KeepsRunning(out.busy)) return 0;
    std::unique_ptr<ScanTree> tree;
    if (out.tree || !out.saveDir.empty()) tree = std::make_unique<ScanTree>(reader, kind, storePath);
    const int rc = PrintAndSave(reader, kind, tree.get(), out);
    // The snapshot comes last, so that a snapshot that cannot be written
    // keeps nothing else from being printed or saved. A stop during the rest
    // ends the run without it.
    if (out.snapshotFile.empty() || !KeepsRunning(out.busy)) return rc;
    // Its failure's 1 stands over a save's 2.
    const int snapshotRc = SaveScanSnapshot(reader, tree ? tree->IsEmpty() : ScanTreeIsEmpty(reader, kind), out);
    return snapshotRc != 0 ? snapshotRc : rc;
}

int RunStandard(PstClass& reader, const std::string& storePath, int encoding, bool findBase, const Output& out) {
    if (!reader.OpenWholeStore(storePath)) return Fail("cannot open " + storePath + ": " + reader.OpenFailure());
    if (findBase) reader.m_nBaseOffset = reader.FindStoreBase(encoding);
    const auto setting = static_cast<std::uint8_t>(encoding);
    if (reader.ReadHeader(setting) != 1) return Fail(FirstFault(reader, "header refused"));
    if (reader.LoadNodeTree() != 1) return Fail(FirstFault(reader, "node B-tree unreadable"));
    SpillPath spill;
    if (spill.path.empty()) return spill.Fail();
    if (!reader.m_spillFile.Open(spill.path, platform::RwFile::Mode::CreateTruncate))
        return Fail("cannot create a spill file: cannot open " + spill.path);
    if (reader.LoadBlockTree() != 1)
        return Fail(reader.SpillWriteFailure().empty() ? FirstFault(reader, "block B-tree unreadable")
                                                       : reader.SpillWriteFailure());
    PrintStoreLine(reader, encoding, reader.m_nodes.size() - 1, reader.SpilledBlockCount());
    if (!out.tree && !out.oneItem && out.saveDir.empty() && out.snapshotFile.empty()) return 0;
    if (reader.LoadNamedPropertyMap() < 0) return Fail("named-property map unreadable");
    reader.BuildFolderHierarchy();
    reader.NoteLostFolders();
    return PrintScan(reader, ScanTreeKind::Standard, storePath, out);
}

int RunAdvanced(PstClass& reader, const std::string& storePath, int encoding, bool findBase, const Output& out) {
    SpillPath spill;
    if (spill.path.empty()) return spill.Fail();
    store::recovery::AdvancedOpenSettings settings{storePath, spill.path, encoding, findBase};
    if (!store::recovery::OpenStoreAdvanced(reader, settings, [](const CString&) {}, nullptr)) {
        if (!reader.SpillWriteFailure().empty()) return Fail(reader.SpillWriteFailure());
        return Fail(reader.OpenFailure().empty() ? FirstFault(reader, "Scanning process aborted for selected ost file")
                                                 : "cannot open " + storePath + ": " + reader.OpenFailure());
    }
    PrintStoreLine(reader, encoding, reader.m_nodes.size() - 1, reader.SpilledBlockCount());
    return PrintScan(reader, ScanTreeKind::Advanced, storePath, out);
}

int RunDeep(PstClass& reader, const std::string& storePath, int encoding, bool findBase, const Output& out) {
    if (encoding == 2) return Fail("Deep mode does not work in High Encryption, please select another encryption option.");
    if (encoding == 3)
        return Fail("Deep mode does not work in Deflect Encryption, please select another encryption option.");
    if (!reader.OpenWholeStore(storePath)) return Fail("cannot open " + storePath + ": " + reader.OpenFailure());
    // The heaps are carved wherever they lie; the base places the header and
    // B-tree pages through which the named-property map is read.
    if (findBase) reader.m_nBaseOffset = reader.FindStoreBase(encoding);
    store::recovery::CarveForDeepScan(reader, encoding, [](const CString&) {});
    PrintStoreLine(reader, encoding, 0, 0);
    return PrintScan(reader, ScanTreeKind::Deep, storePath, out);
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
    std::string saveSnapshot, loadSnapshot;
    bool scanOption = false;  // an option of the scan, which a load does not run
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mode" && i + 1 < argc) {
            scanOption = true;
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
            scanOption = true;
            const std::string v = argv[++i];
            if (v != "1" && v != "2") return Usage();
            fileType = v[0] - '0';
        } else if (arg == "--encoding" && i + 1 < argc) {
            scanOption = true;
            const std::string v = argv[++i];
            if (v.size() != 1 || v[0] < '0' || v[0] > '3') return Usage();
            encoding = v[0] - '0';
        } else if (arg == "--find-base") {
            scanOption = true;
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
        } else if (arg == "--save-snapshot" && i + 1 < argc) {
            saveSnapshot = argv[++i];
            if (saveSnapshot.empty()) return Usage();
        } else if (arg == "--load-snapshot" && i + 1 < argc) {
            loadSnapshot = argv[++i];
            if (loadSnapshot.empty()) return Usage();
        } else if (!arg.empty() && arg[0] != '-' && storePath.empty()) {
            storePath = arg;
        } else {
            return Usage();
        }
    }
    if ((withAttachments && !items) || (asSet && saveDir.empty())) return Usage();
    if (loadSnapshot.empty() && storePath.empty()) return Usage();
    // A load runs no scan: the scan's options have nothing to act on.
    if (!loadSnapshot.empty() && (scanOption || !saveSnapshot.empty())) return Usage();

    BusyFlag busy;
    busy.BeginOperation();
    StopOnSignals(&busy);

    // A folder that cannot take the files is told now, not after a long scan.
    if (!saveDir.empty()) {
        std::string error;
        const std::optional<platform::OutputFolder> folder = platform::OutputFolder::Open(saveDir, &error, true);
        if (!folder || !folder->CheckWritable(&error)) return Fail(error);
    }

    auto MakeOutput = [&] {
        Output out;
        out.tree = tree;
        out.items = items;
        out.withAttachments = withAttachments;
        out.oneItem = oneItem;
        out.itemNid = itemNid;
        out.saveDir = saveDir;
        out.saveOptions = saveOptions;
        out.busy = &busy;
        return out;
    };
    if (!loadSnapshot.empty()) return EndOfRun(LoadSnapshot(loadSnapshot, storePath, MakeOutput()), saveDir);

    if (fileType == 0 || encoding < 0) {
        // The settings dialog's Auto Detect: header test, then type, then
        // encoding; with --find-base the header is looked for at the base.
        PstClass probe;
        if (!probe.OpenWholeStore(storePath)) return Fail("cannot open " + storePath + ": " + probe.OpenFailure());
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
    reader->SetBusyFlag(&busy);
    Output out = MakeOutput();
    out.snapshotFile = saveSnapshot;
    out.scanSettings = SnapshotSettings(storePath, fileType, encoding, mode, findBase);
    int rc = 0;
    switch (mode) {
        case Mode::Advanced: rc = RunAdvanced(*reader, storePath, encoding, findBase, out); break;
        case Mode::Deep: rc = RunDeep(*reader, storePath, encoding, findBase, out); break;
        case Mode::Standard: rc = RunStandard(*reader, storePath, encoding, findBase, out); break;
    }
    PrintReaderEnd(*reader);
    return EndOfRun(rc, saveDir);
}
