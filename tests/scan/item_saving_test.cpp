// Saving folders of a scan through the save service, without a window: one
// file per listed item in each folder's own output folder, carved rows of the
// Deep scan, rows that name nothing, a stop before the start, and a tree of
// more folders than the process may hold open.
#include "scan/item_saving.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "platform/codepage.h"
#include "scan/carved_listing.h"
#include "scan/folder_listing.h"
#include "store/pst_class.h"
#include "store/reader_support.h"
#include "store/recovery_support.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"
#include "writers/save_service.h"

namespace {

// Keeps the last values the save reports rather than summing them: Listed overwrites total,
// ItemSaved overwrites done with the running count it is given, and only failed outcomes add a
// reason.
class CountingSink : public ItemSavingSink {
public:
    void Listed(std::uint64_t n) override { total = n; }
    void ItemSaved(const SaveFolder&, const SaveOutcome& outcome, std::uint64_t d) override {
        done = d;
        if (!outcome.ok()) reasons.push_back(outcome.reason);
    }
    void FolderSaved(const SaveFolder&, std::size_t, std::size_t) override { ++folders; }

    std::uint64_t total = 0, done = 0;
    std::size_t folders = 0;
    std::vector<std::string> reasons;
};

// Counts the rows a listing adds; AddSummaryRow returns the count after the row is added, so the
// first row gets 1.
class Rows : public FolderListingSink {
public:
    std::size_t AddSummaryRow(const SummaryFields&, int) override { return ++rows; }
    void Progress(std::uint64_t) override {}
    std::size_t rows = 0;
};

// The items' files in a folder; an appointment's large file beside its
// calendar file ("<calendar> - <file name>") is no item's.
std::size_t FilesIn(const std::string& folder) {
    std::size_t n = 0;
    // With the error_code overload, a missing or unreadable folder yields no entries and the count
    // is 0 rather than an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        n += e.is_regular_file() && e.path().filename().string().find(" - ") == std::string::npos ? 1 : 0;
    return n;
}

}  // namespace

// Each node whose listing has at least one row becomes a save folder whose path is "f" plus its
// node index, so the files of each folder can be counted apart under the output folder.
TEST(ItemSaving, EveryListedItemOfEachFolderLandsInItsOwnFolder) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.encoding = storebuilder::Encoding::Permute;
    storebuilder::WriteStore(spec, dir.file("s.ost"));
    std::string why;
    std::unique_ptr<PstClass> r = readertest::OpenStandard(dir.file("s.ost"), 2, 1, dir, &why);
    ASSERT_TRUE(r) << why;
    ASSERT_GE(r->LoadNamedPropertyMap(), 0);
    r->BuildFolderHierarchy();

    std::vector<SaveFolder> folders;
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < r->m_nodes.size(); ++i) {
        Rows rows;
        // Nodes that list nothing are skipped, so folders[k] and listed[k] stay paired and every
        // saved folder expects at least one file.
        if (ListFolderItems(*r, i, rows, nullptr) == 0) continue;
        SaveFolder f;
        f.label = u"folder";
        f.path = {u"f" + platform::Utf8ToUtf16(std::to_string(i))};
        f.node = i;
        folders.push_back(f);
        listed.push_back(rows.rows);
    }
    // At least three folders are required, so a save that wrote only one folder, or mixed folders
    // up, would not pass.
    ASSERT_GE(folders.size(), 3u);
    SaveService service(*r);
    ASSERT_TRUE(service.SetOutputFolder(dir.file("out"), &why)) << why;
    CountingSink sink;
    const SaveTotals totals = SaveFolders(*r, service, folders, sink, nullptr);
    std::size_t all = 0;
    for (std::size_t k = 0; k < folders.size(); ++k) {
        EXPECT_EQ(FilesIn(dir.file("out/" + platform::Utf16ToUtf8(folders[k].path[0]))), listed[k]);
        all += listed[k];
    }
    EXPECT_EQ(totals.saved, all);
    EXPECT_EQ(totals.failed, 0u);
    EXPECT_FALSE(totals.stopped);
    // Listed reports the sum over all folders, and the last ItemSaved count equals that sum, so
    // progress ends at its total.
    EXPECT_EQ(sink.total, all);
    EXPECT_EQ(sink.done, all);
    EXPECT_EQ(sink.folders, folders.size());

    // Rows past the reader's nodes, and a stop before the start.
    SaveFolder bad;
    // Three row indices outside the reader's nodes: -1 below the first, m_nodes.size() one past
    // the last, and 1 << 30 far past it; each must fail with the same reason and none may be
    // saved.
    bad.rows = std::vector<int>{-1, static_cast<int>(r->m_nodes.size()), 1 << 30};
    CountingSink badSink;
    const SaveTotals failed = SaveFolders(*r, service, {bad}, badSink, nullptr);
    EXPECT_EQ(failed.saved, 0u);
    EXPECT_EQ(failed.failed, 3u);
    EXPECT_EQ(badSink.reasons, std::vector<std::string>(3, "the item could not be read"));
    BusyFlag busy;
    ASSERT_TRUE(busy.BeginOperation());
    // The stop is requested before SaveFolders starts, so the result is stopped with nothing saved
    // or failed; the reused sink's earlier values do not matter here.
    busy.RequestStop();
    const SaveTotals stopped = SaveFolders(*r, service, folders, sink, &busy);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.saved + stopped.failed, 0u);
}

TEST(ItemSaving, CarvedRowsSaveThroughTheirHeaps) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    // Zeroing both B-tree roots leaves only the Deep scan's carving to find items.
    spec.damage = {storebuilder::Damage::ZeroNodeRoot(), storebuilder::Damage::ZeroBlockRoot()};
    storebuilder::WriteStore(spec, dir.file("s.ost"));
    std::unique_ptr<PstClass> r = recoverytest::OpenDeep(dir.file("s.ost"), 2, 0);
    ASSERT_TRUE(r);
    Rows rows;
    ListCarvedItems(*r, rows, nullptr);
    ASSERT_GT(rows.rows, 3u);
    SaveService service(*r);
    std::string why;
    ASSERT_TRUE(service.SetOutputFolder(dir.file("out"), &why)) << why;
    SaveFolder carved;
    // A carved folder without rows saves every carved item, so the saved total must equal the
    // carved rows listed and each lands as a file in "Lost & Found".
    carved.carved = true;
    carved.path = {u"Lost & Found"};
    CountingSink sink;
    const SaveTotals totals = SaveFolders(*r, service, {carved}, sink, nullptr);
    EXPECT_EQ(totals.saved, rows.rows);
    EXPECT_EQ(totals.failed, 0u);
    EXPECT_EQ(FilesIn(dir.file("out/Lost & Found")), rows.rows);
    // A carved index past the carved heaps names nothing.
    carved.rows = std::vector<int>{static_cast<int>(r->m_carvedItems.size())};
    EXPECT_EQ(SaveFolders(*r, service, {carved}, sink, nullptr).failed, 1u);
}

// 1,100 folders (100 below the Inbox, ten below each of those), one mail in
// each, saved by a child process allowed 64 open files: the save holds open
// only the folders on the current item's path, so every item lands.
TEST(ItemSaving, ATreeOfMoreFoldersThanOpenFilesSavesEveryItem) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    constexpr unsigned kGroups = 100, kLeaves = 10;
    std::uint32_t next = 0x1000;
    // Each call takes the next counter value for the nid, e.g. the first folder gets (0x1000 << 5)
    // | 0x2 = 0x20002, gives the folder one mail, and returns the nid so leaves can name their
    // group as parent.
    auto addFolder = [&](std::uint32_t parent, const std::u16string& name) {
        storebuilder::FolderSpec f;
        f.nid = (next++ << 5) | 0x2;
        f.parentNid = parent;
        f.name = name;
        f.containerClass = "IPF.Note";
        storebuilder::MessageSpec m;
        m.subject = u"Mail in " + name;
        m.body = u"body";
        m.time = storebuilder::kBaseTime;
        f.messages.push_back(m);
        spec.extraFolders.push_back(f);
        return f.nid;
    };
    for (unsigned g = 0; g < kGroups; ++g) {
        const std::u16string group = u"Group " + platform::Utf8ToUtf16(std::to_string(g));
        const std::uint32_t groupNid = addFolder(storebuilder::folder::Inbox, group);
        for (unsigned l = 0; l < kLeaves; ++l)
            addFolder(groupNid, group + u" leaf " + platform::Utf8ToUtf16(std::to_string(l)));
    }
    // 100 groups plus 100 × 10 leaves is 1,100 folders, more than 1024.
    ASSERT_GT(spec.extraFolders.size(), 1024u);
    storebuilder::WriteStore(spec, dir.file("s.ost"));
    std::string why;
    std::unique_ptr<PstClass> r = readertest::OpenStandard(dir.file("s.ost"), 2, 0, dir, &why);
    ASSERT_TRUE(r) << why;
    ASSERT_GE(r->LoadNamedPropertyMap(), 0);
    r->m_nodes = r->BuildFolderHierarchy();

    // Each extra folder with its path of names below the output folder, in
    // tree order as the window walks it.
    std::vector<SaveFolder> folders;
    std::vector<CString> groupPath;
    for (const storebuilder::FolderSpec& f : spec.extraFolders) {
        const auto it = r->m_nidIndexMap.find(f.nid);
        ASSERT_NE(it, r->m_nidIndexMap.end());
        // Each group is pushed just before its ten leaves, so a leaf takes the latest group's
        // path, Inbox/Group g, and appends its own name; reordering extraFolders would give leaves
        // the wrong group.
        if (f.parentNid == storebuilder::folder::Inbox) groupPath = {u"Inbox", f.name};
        SaveFolder folder;
        folder.label = f.name;
        folder.path = groupPath;
        if (f.parentNid != storebuilder::folder::Inbox) folder.path.push_back(f.name);
        folder.node = it->second;
        folders.push_back(folder);
    }

    // The open-file limit is set only in the child, so the parent and other tests keep theirs; the
    // child reports through its exit code: 100 if the limit fails, 101 if the output folder fails,
    // 1 if any item failed or was missing, 0 otherwise.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Soft and hard limits of 64 descriptors, far fewer than the 1,100 folders written.
        rlimit few{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(100);
        SaveService service(*r);
        std::string error;
        if (!service.SetOutputFolder(dir.file("out"), &error)) ::_exit(101);
        CountingSink sink;
        const SaveTotals totals = SaveFolders(*r, service, folders, sink, nullptr);
        ::_exit(totals.failed == 0 && totals.saved == folders.size() ? 0 : 1);
    }
    int status = 0;
    // The child must exit normally with status 0 before its files are checked.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::size_t files = 0;
    // Each folder's path of names under the output folder must hold exactly one item file, its one
    // mail.
    for (const SaveFolder& f : folders) {
        std::string path = dir.file("out");
        for (const CString& name : f.path) path += "/" + platform::Utf16ToUtf8(name);
        const std::size_t n = FilesIn(path);
        EXPECT_EQ(n, 1u) << path;
        files += n;
    }
    EXPECT_EQ(files, folders.size());
}
