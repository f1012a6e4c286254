// ostdump --save on builder stores: every listed item becomes an .eml that
// Python's email package reads without a defect and whose decoded texts and
// attachment data are those of the item's record (or a .vcf or .ics); hostile items stay inside
// the output folder; files already there are never touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>

#include "damaged_items.h"
#include "app/busy_flag.h"
#include "model/item_preview.h"
#include "platform/codepage.h"
#include "store/pst_class.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "writers/attachment_extractor.h"
#include "writers/builder_save.h"
#include "writers/eml_writer.h"
#include "writers/msg_tools.h"
#include "writers/msg_writer.h"
#include "writers/save_service.h"
#include "writers/save_support.h"

namespace {

namespace fs = std::filesystem;

// A file an appointment's calendar file points to: "<calendar> - <file name>"
// beside "<calendar>.ics".
bool IsCalendarFile(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dash = name.find(" - ");
    return dash != std::string::npos && fs::is_regular_file(path.parent_path() / (name.substr(0, dash) + ".ics"));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BuilderSave : public ::testing::TestWithParam<emltest::StoreCombo> {};

TEST_P(BuilderSave, EveryItemSavedAndReadBackAsItsRecord) { emltest::SaveBuilderStoreAndCheck(GetParam(), ""); }

INSTANTIATE_TEST_SUITE_P(Stores, BuilderSave, ::testing::ValuesIn(emltest::kStoreCombos));

// The hostile folder's files: where they land, and nothing anywhere else.
TEST(HostileSave, FilesStayInsideTheOutputFolder) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.hostileItems = true;
    storebuilder::WriteStore(spec, dir.file("store.pst"));
    const std::string out = dir.file("out");
    const emltest::SaveRun run = emltest::RunOstdumpSave(dir.file("store.pst"), out);
    // Saved without its attached items past the 8 levels one file holds.
    ASSERT_EQ(run.exitCode, 2);
    ASSERT_TRUE(run.failed.empty());
    ASSERT_EQ(run.damaged.size(), 1u);
    EXPECT_NE(run.damaged[0].find("/Hostile/Nested level 0.eml\tattached items nested deeper than 8 levels"),
              std::string::npos)
        << run.damaged[0];

    const std::string hostile = out + "/Top of Information Store/Hostile/";
    for (const char* name : {"Injected  Bcc: x@y.eml", "A 40 MiB attachment.eml", "Empty and path-like attachments.eml",
                             "An attached item over 64 KiB.eml", "Nested level 0.eml"})
        EXPECT_TRUE(fs::is_regular_file(hostile + name)) << name;
    // Only item files below the output folder, and nothing beside it but the store.
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        if (entry.is_regular_file()) {
            const std::string extension = entry.path().extension();
            EXPECT_TRUE(extension == ".eml" || extension == ".vcf" || extension == ".ics" || IsCalendarFile(entry.path()))
                << entry.path();
        }
    }
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(dir.path())) top.push_back(entry.path().filename());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"out", "store.pst"}));

    // The 40 MiB attachment is all there (its check against the record is above).
    EXPECT_GT(fs::file_size(hostile + "A 40 MiB attachment.eml"), storebuilder::kHostileLargeAttachment * 4 / 3);
    // The header injection stayed inside its fields (the body may say it).
    std::string header = ReadFile(hostile + "Injected  Bcc: x@y.eml");
    header.resize(header.find("\r\n\r\n"));
    EXPECT_EQ(header.find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(header.find("\r\nBCC: x@y"), std::string::npos);
}

// A folder that already holds files (and a link) named like the outputs keeps
// them as they were; the items get names of their own.
TEST(HostileSave, ExistingFilesAndLinksAreLeftUntouched) {
    testsupport::TempDir dir;
    storebuilder::WriteStore({}, dir.file("store.pst"));
    const std::string inbox = dir.file("out") + "/Top of Information Store/Inbox/";
    fs::create_directories(inbox);
    dir.write("out/Top of Information Store/Inbox/Plain text mail.eml", "mine");
    ASSERT_EQ(::symlink(dir.file("elsewhere.eml").c_str(), (inbox + "HTML mail.eml").c_str()), 0);
    // A folder of the tree that is a link to somewhere else is refused, not followed.
    fs::create_directories(dir.file("target"));
    ASSERT_EQ(::symlink(dir.file("target").c_str(), (dir.file("out") + "/Top of Information Store/Sent Items").c_str()), 0);

    const emltest::SaveRun run = emltest::RunOstdumpSave(dir.file("store.pst"), dir.file("out"));
    ASSERT_EQ(run.exitCode, 2);  // the items of the refused folder failed
    EXPECT_EQ(run.last, run.Totals());
    EXPECT_EQ(ReadFile(inbox + "Plain text mail.eml"), "mine");
    EXPECT_TRUE(fs::is_symlink(inbox + "HTML mail.eml"));
    EXPECT_FALSE(fs::exists(dir.file("elsewhere.eml")));
    EXPECT_TRUE(fs::is_empty(dir.file("target")));
    EXPECT_TRUE(fs::exists(inbox + "Plain text mail (2).eml"));
    EXPECT_TRUE(fs::exists(inbox + "HTML mail (2).eml"));
    EXPECT_EQ(run.failed.size(), 2u);  // the two items of Sent Items
    for (const std::string& line : run.failed) EXPECT_NE(line.find("Sent Items"), std::string::npos) << line;

    // The same save again: every item again, under new names.
    const emltest::SaveRun again = emltest::RunOstdumpSave(dir.file("store.pst"), dir.file("out"));
    EXPECT_EQ(again.saved.size(), run.saved.size());
    EXPECT_TRUE(fs::exists(inbox + "Plain text mail (3).eml"));
    EXPECT_EQ(ReadFile(inbox + "Plain text mail.eml"), "mine");
}

// The exit status and the total line: 2 when items failed, each counted once
// as saved or failed; 1 when the output folder cannot be used at all, told
// before the scan (no store line, no total line).
TEST(OstdumpSaveStatus, FailedItemsGiveStatusTwoAndTheTotals) {
    const struct {
        const char* name;
        bool rootIgnores;  // root writes there anyway
        std::function<std::string(const testsupport::TempDir&)> prepare;  // returns DIR
        int exitCode;
    } cases[] = {
        {"a read-only output folder", true,
         [](const testsupport::TempDir& d) {
             fs::create_directories(d.file("ro"));
             ::chmod(d.file("ro").c_str(), 0555);
             return d.file("ro");
         },
         1},
        {"a file where the top folder goes", false,
         [](const testsupport::TempDir& d) {
             fs::create_directories(d.file("out"));
             d.write("out/Top of Information Store", "not a folder");
             return d.file("out");
         },
         2},
        {"a file where a parent goes", false,
         [](const testsupport::TempDir& d) { return d.write("none", "not a folder") + "/out"; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootIgnores && ::geteuid() == 0) continue;
        testsupport::TempDir dir;
        const storebuilder::Manifest m = storebuilder::WriteStore({}, dir.file("store.pst"));
        const emltest::SaveRun run = emltest::RunOstdumpSave(dir.file("store.pst"), c.prepare(dir));
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.exitCode == 1) {
            EXPECT_TRUE(run.saved.empty() && run.failed.empty());
            EXPECT_EQ(run.last, "");  // nothing scanned, no total line
            continue;
        }
        EXPECT_EQ(run.last, run.Totals());
        EXPECT_TRUE(run.saved.empty());
        EXPECT_EQ(run.failed.size(), m.ItemCount());
    }
}

// Attachment extraction: data as it is, an attached item as a file of its
// own form, never over an existing file, never the store.
TEST(AttachmentExtraction, DataAndAttachedItems) {
    testsupport::TempDir dir;
    const storebuilder::Manifest m = storebuilder::WriteStore({}, dir.file("store.pst"));
    std::string why;
    auto reader = readertest::OpenStandard(dir.file("store.pst"), 2, 0, dir, &why);
    ASSERT_TRUE(reader) << why;
    reader->LoadNamedPropertyMap();
    const storebuilder::FolderInfo* inbox = m.FindFolder("Inbox");
    ASSERT_TRUE(inbox);
    std::uint32_t withData = 0, withItem = 0;
    for (const auto& item : inbox->items) {
        if (item.subject == "Attachments: small, in a subnode, in data trees") withData = item.nid;
        if (item.subject == "Forwarded item inside") withItem = item.nid;
    }
    const auto data = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), withData);
    const auto forward = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), withItem);
    ASSERT_TRUE(data && forward);

    const WriteResult small = ExtractAttachment(*reader, *data, 1, dir.file("small.txt"));
    ASSERT_TRUE(small.ok()) << small.reason;
    EXPECT_EQ(ReadFile(small.path), "A small attachment.\r\n");
    const WriteResult large = ExtractAttachment(*reader, *data, 3, dir.file("large.bin"));
    ASSERT_TRUE(large.ok()) << large.reason;
    EXPECT_EQ(fs::file_size(large.path), 100000u);

    const WriteResult inner = ExtractAttachment(*reader, *forward, 1, dir.file("ContactPicture.jpg"));
    ASSERT_TRUE(inner.ok()) << inner.reason;
    EXPECT_EQ(inner.path, dir.file("ContactPicture.jpg.eml"));
    EXPECT_NE(ReadFile(inner.path).find("Subject: The original message\r\n"), std::string::npos);
    EXPECT_STREQ(AttachedItemExtension(*reader, *forward->attachments[0]), ".eml");
    EXPECT_EQ(AttachedItemExtension(*reader, *data->attachments[0]), nullptr);

    for (const WriteResult& refused :
         {ExtractAttachment(*reader, *data, 1, dir.file("small.txt")),  // exists now
          ExtractAttachment(*reader, *data, 0, dir.file("none")), ExtractAttachment(*reader, *data, 5, dir.file("none")),
          ExtractAttachment(*reader, *data, 1, dir.file("store.pst"))}) {
        EXPECT_FALSE(refused.ok());
        EXPECT_TRUE(refused.path.empty());
        EXPECT_FALSE(refused.reason.empty());
    }
    EXPECT_EQ(ReadFile(dir.file("small.txt")), "A small attachment.\r\n");
    EXPECT_FALSE(fs::exists(dir.file("none")));
    EXPECT_EQ(fs::file_size(dir.file("store.pst")), m.storeSize);
}

}  // namespace

// Messages that lost their class, their subject or their whole context are
// still rows of their folder: ostdump lists every message its folder's count
// names, and --save saves each or says why not, so the lines add up to the
// counts.
TEST(DamagedItemsSave, SavedAndFailedAddUpToTheFolderCounts) {
    for (const auto format : {storebuilder::Format::Unicode, storebuilder::Format::Ansi}) {
        SCOPED_TRACE(storebuilder::FormatName(format));
        testsupport::TempDir dir;
        const std::string store = dir.file("store.pst");
        storebuilder::WriteStore(testsupport::DamagedItemsStore(format, storebuilder::Encoding::Permute), store);
        const std::string tree = testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump --items '" + store + "'");
        std::size_t counted = 0, listed = 0;
        std::vector<std::string> damaged;  // the item lines of the damaged folder
        bool inDamaged = false;
        std::istringstream lines(tree);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("folder\t", 0) == 0) {
                counted += std::stoul(line.substr(line.rfind('\t') + 1));
                inDamaged = line.find("\tDamaged\t") != std::string::npos;
            } else if (line.rfind("item\t", 0) == 0) {
                ++listed;
                if (inDamaged) damaged.push_back(line);
            }
        }
        EXPECT_EQ(listed, counted);
        std::vector<std::string> classes;
        for (const std::string& line : damaged) classes.push_back(line.substr(5, line.find('\t', 5) - 5));
        std::sort(classes.begin(), classes.end());
        EXPECT_EQ(classes, testsupport::DamagedItemRowClasses()) << tree;

        const emltest::SaveRun run = emltest::RunOstdumpSave(store, dir.file("out"));
        EXPECT_EQ(run.saved.size() + run.failed.size(), counted);
        ASSERT_EQ(run.failed.size(), 1u);  // the message whose context is lost
        EXPECT_NE(run.failed[0].find(" (the property context of the message: all its fields) is not in the block index"),
                  std::string::npos)
            << run.failed[0];
    }
}

// Under a file-size limit of 1 MiB the save goes on past the files that do
// not fit: each is a `failed` line saying why, the rest are saved, and no
// temporary file is left anywhere in the output.
TEST(HostileSave, FilesPastTheFileSizeLimitFailAloneAndLeaveNothing) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.hostileItems = true;
    const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));
    for (const std::string format : {"eml", "msg"}) {
        SCOPED_TRACE(format);
        const std::string out = dir.file("out-" + format);
        emltest::SaveRun run;
        const std::string lines = testsupport::RunCommand("ulimit -f 1024 && " + std::string(OSTR_TOOLS_DIR) +
                                                              "/ostdump --save '" + out + "' --as " + format + " '" +
                                                              dir.file("store.pst") + "' 2>/dev/null",
                                                          &run.exitCode);
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("saved\t", 0) == 0) run.saved.push_back(line.substr(6));
            else if (line.rfind("damaged\t", 0) == 0) run.saved.push_back(line.substr(8, line.find('\t', 8) - 8));
            else if (line.rfind("failed\t", 0) == 0) run.failed.push_back(line);
        }
        EXPECT_EQ(run.saved.size() + run.failed.size(), m.ItemCount());
        ASSERT_FALSE(run.failed.empty());
        for (const std::string& line : run.failed) EXPECT_NE(line.find("File too large"), std::string::npos) << line;
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
            if (entry.is_regular_file()) {
                files += !IsCalendarFile(entry.path());
                EXPECT_LE(entry.file_size(), 1u << 20) << entry.path();
            }
        }
        EXPECT_EQ(files, run.saved.size());
    }
}

// A stop while a large attachment's data is streamed into the file ends that
// file: the item fails as stopped and nothing of it stays in the folder, in
// either format.
TEST(HostileSave, AStopDuringALargeAttachmentLeavesNoFile) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.hostileItems = true;
    const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));
    std::uint32_t nid = 0;
    for (const storebuilder::FolderInfo& f : m.folders)
        for (const storebuilder::ItemInfo& i : f.items)
            if (i.subject == "A 40 MiB attachment") nid = i.nid;
    ASSERT_NE(nid, 0u);
    std::string why;
    std::unique_ptr<PstClass> r = readertest::OpenStandard(dir.file("store.pst"), 2, 0, dir, &why);
    ASSERT_TRUE(r) << why;
    const std::unique_ptr<ItemRecord> item = r->LoadMessageRecord(r->m_ppNamedProps.get(), nid);
    ASSERT_TRUE(item);
    for (const SaveFormat format : {SaveFormat::Eml, SaveFormat::Msg}) {
        const std::string out = dir.file(format == SaveFormat::Eml ? "eml" : "msg");
        SaveService service(*r, {format, {}});
        ASSERT_TRUE(service.SetOutputFolder(out, &why)) << why;
        BusyFlag busy;
        ASSERT_TRUE(busy.BeginOperation());
        r->SetBusyFlag(&busy);
        busy.RequestStop();
        const SaveOutcome stopped = service.SaveRecord(*item, nid, {});
        r->SetBusyFlag(nullptr);
        EXPECT_FALSE(stopped.ok());
        EXPECT_NE(stopped.reason.find("stopped"), std::string::npos) << stopped.reason;
        EXPECT_TRUE(fs::is_empty(out));
        // Running again, the same item saves whole.
        const SaveOutcome saved = service.SaveRecord(*item, nid, {});
        ASSERT_TRUE(saved.ok()) << saved.reason;
        EXPECT_GT(fs::file_size(saved.path), storebuilder::kHostileLargeAttachment);
    }
}

// Data that must be held in memory (a file made whole before it is written,
// as an attached item's text is) and passes what may be held is left out
// with that reason, never told as damage.
TEST(HostileSave, HeldDataPastItsLimitIsLeftOutForTheSizeLimit) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.hostileItems = true;
    const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));
    std::uint32_t nid = 0;
    for (const storebuilder::FolderInfo& f : m.folders)
        for (const storebuilder::ItemInfo& i : f.items)
            if (i.subject == "A 40 MiB attachment") nid = i.nid;
    std::string why;
    std::unique_ptr<PstClass> r = readertest::OpenStandard(dir.file("store.pst"), 2, 0, dir, &why);
    ASSERT_TRUE(r) << why;
    const std::unique_ptr<ItemRecord> item = r->LoadMessageRecord(r->m_ppNamedProps.get(), nid);
    ASSERT_TRUE(item);
    for (const ItemFileWriter write : {&BuildEml, &BuildMsg}) {
        WriteContext context(*r);
        context.attachmentBytesLeft = 1 << 20;
        const std::optional<std::string> bytes = write(context, *item, &why);
        ASSERT_TRUE(bytes) << why;
        EXPECT_LT(bytes->size(), 1u << 20);
        ASSERT_EQ(context.notes.size(), 1u);
        EXPECT_NE(context.notes[0].find("held in memory"), std::string::npos) << context.notes[0];
    }
}

namespace {

// A mail to a large list, with as many attachments: past some 447 rows the
// row index of the recipient and attachment tables needs a second level, as
// mail clients build it, and every row is read through it. In each page
// format the listing, --item, the .eml, the .msg and the preview give every
// row the tables hold.
class BigTables : public ::testing::TestWithParam<storebuilder::Format> {};

std::size_t CountLines(const std::string& text, const std::string& start) {
    std::size_t n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) n += line.rfind(start, 0) == 0;
    return n;
}

// The addresses of an .eml's To field (its folded lines joined).
std::size_t ToAddresses(const std::string& eml) {
    const std::size_t head = eml.find("\r\n\r\n");
    const std::size_t to = eml.rfind("\nTo: ", head) != std::string::npos ? eml.rfind("\nTo: ", head) + 1 : 0;
    if (eml.compare(to, 4, "To: ") != 0) return 0;
    std::size_t end = to;
    while ((end = eml.find("\r\n", end + 1)) != std::string::npos && end + 2 < eml.size() &&
           (eml[end + 2] == ' ' || eml[end + 2] == '\t')) {
    }
    return static_cast<std::size_t>(std::count(eml.begin() + static_cast<std::ptrdiff_t>(to),
                                               eml.begin() + static_cast<std::ptrdiff_t>(end), '@'));
}

TEST_P(BigTables, EveryRowThroughEveryLevelOfTheRowIndex) {
    namespace sb = storebuilder;
    const sb::Format format = GetParam();
    const unsigned sizes[] = {446, 447, 600, 1200};
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.format = format;
    spec.extraFolders.push_back({0x81E3, sb::folder::IpmSubtree, u"Lists", true, "IPF.Note", false, {}});
    for (const unsigned rows : sizes) spec.extraFolders.back().messages.push_back(sb::MailToAList(rows));
    const std::string store = dir.file("store.pst");
    const sb::Manifest manifest = sb::WriteStore(spec, store);
    const sb::FolderInfo* folder = manifest.FindFolder(0x81E3);
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->items.size(), std::size(sizes));

    const std::string ostdump = std::string(OSTR_TOOLS_DIR) + "/ostdump ";
    const std::string listing =
        testsupport::RunCommand(ostdump + "--items --with-attachments '" + store + "' 2>/dev/null");
    const emltest::SaveRun eml = emltest::RunOstdumpSave(store, dir.file("eml"));
    const emltest::SaveRun msg = emltest::RunOstdumpSave(store, dir.file("msg"), "msg");
    EXPECT_EQ(eml.exitCode, 0);
    EXPECT_EQ(msg.exitCode, 0);
    std::vector<std::string> records;  // --item, before the reader below locks the store
    for (const sb::ItemInfo& info : folder->items)
        records.push_back(testsupport::RunCommand(ostdump + "--item " + std::to_string(info.nid) + " '" + store +
                                                  "' 2>/dev/null"));
    const std::string missingMsgTool = msgtest::MissingMsgTool();
    const int fileType = format == sb::Format::Ansi ? 1 : 2;
    const int encoding = format == sb::Format::Unicode4K ? 3 : 0;
    std::string why;
    auto reader = readertest::OpenStandard(store, fileType, encoding, dir, &why);
    ASSERT_TRUE(reader) << why;

    for (std::size_t k = 0; k < std::size(sizes); ++k) {
        const sb::ItemInfo& info = folder->items[k];
        const std::size_t rows = sizes[k];
        SCOPED_TRACE(info.subject);
        // The listing: the attachment lines below the item's line.
        const std::size_t at = listing.find("\t" + info.subject + "\t");
        ASSERT_NE(at, std::string::npos);
        const std::size_t next = listing.find("\nitem\t", at);
        const std::string below = listing.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_EQ(CountLines(below, "attachment\t"), rows);
        // --item: one field line per recipient, one line per attachment.
        const std::string& record = records[k];
        EXPECT_EQ(CountLines(record, "field\tto\t"), rows);
        EXPECT_EQ(CountLines(record, "attachment\t"), rows);
        // The .eml: every address in To, every attachment a part.
        std::string emlPath, msgPath;
        for (const std::string& p : eml.saved)
            if (p.ends_with("/" + info.subject + ".eml")) emlPath = p;
        for (const std::string& p : msg.saved)
            if (p.ends_with("/" + info.subject + ".msg")) msgPath = p;
        ASSERT_FALSE(emlPath.empty());
        ASSERT_FALSE(msgPath.empty());
        const std::string text = ReadFile(emlPath);
        EXPECT_EQ(ToAddresses(text), rows);
        EXPECT_EQ(CountLines(text, "Content-Disposition: attachment"), rows);
        // The .msg: a storage per recipient and per attachment.
        if (missingMsgTool.empty()) {
            // olefile walks a storage's children by recursion, at Python's
            // default limit: a balanced tree of 1,200 reads, a chain would not.
            const std::string tops = testsupport::RunCommand(
                "/usr/bin/python3 -c 'import olefile, sys\n"
                "for e in olefile.OleFileIO(sys.argv[1]).listdir(streams=False, storages=True):\n"
                "    print(\"/\".join(e)) if len(e) == 1 else None' '" +
                msgPath + "'");
            EXPECT_EQ(CountLines(tops, "__recip_version1.0_#"), rows);
            EXPECT_EQ(CountLines(tops, "__attach_version1.0_#"), rows);
        }
        // The preview, from the record the window reads.
        const std::unique_ptr<ItemRecord> item = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), info.nid);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->recipients.size(), rows);
        const ItemPreviewContent preview = BuildItemPreview(*reader, *item, {});
        EXPECT_EQ(preview.attachments.size(), rows);
        EXPECT_TRUE(preview.notes.empty());
    }
    if (!missingMsgTool.empty()) GTEST_SKIP() << "not installed, so the .msg files were not read: " << missingMsgTool;
}

INSTANTIATE_TEST_SUITE_P(, BigTables,
                         ::testing::Values(storebuilder::Format::Ansi, storebuilder::Format::Unicode,
                                           storebuilder::Format::Unicode4K),
                         [](const auto& info) {
                             const std::string f = storebuilder::FormatName(info.param);
                             return f == "4k" ? std::string("k4") : f;
                         });

}  // namespace
