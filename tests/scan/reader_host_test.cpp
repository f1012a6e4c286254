// The reader host (one owner of the reader and its spill file) and the open
// sequences of the three modes, without a window.
#include "scan/reader_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "scan/open_store.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace {

class RecordingReport : public ScanReport {
public:
    void LogLine(const CString& text) override { lines.push_back(platform::Utf16ToUtf8(text)); }
    void MessageBox(const CString& text) override { boxes.push_back(platform::Utf16ToUtf8(text)); }
    std::vector<std::string> lines, boxes;
};

RunSettings Settings(int fileType, int mode, int encryption = 0) {
    RunSettings s;
    s.SetFileType(fileType);
    s.SetRecoveryMode(mode);
    s.SetEncryption(encryption);
    return s;
}

std::string Touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "spill";
    return path;
}

}  // namespace

TEST(ReaderHost, ANewReaderReplacesTheOldAndASpillFileLeftElsewhereGoes) {
    testsupport::TempDir dir;
    ReaderHost host;
    PstClass& ansi = host.Create(Settings(1, 1), dir.file("a/QuarvOSTRecTmpv2/stdTmp.txt"));
    EXPECT_NE(dynamic_cast<Pst32Class*>(&ansi), nullptr);
    EXPECT_EQ(host.ScanSettings().FileType(), 1);
    ASSERT_TRUE(ansi.m_spillFile.Open(Touch(host.SpillPath()), platform::RwFile::Mode::CreateTruncate));
    EXPECT_EQ(host.KeptFiles(), std::vector<std::string>{host.SpillPath()});
    int marker = 0;
    host.SetFolderItemCount(reinterpret_cast<HTREEITEM>(&marker), 7);
    EXPECT_EQ(host.FolderItemCount(reinterpret_cast<HTREEITEM>(&marker)), 7u);

    // The same temporary folder: the new reader takes the file over.
    PstClass& unicode = host.Create(Settings(2, 1), dir.file("a/QuarvOSTRecTmpv2/stdTmp.txt"));
    EXPECT_EQ(dynamic_cast<Pst32Class*>(&unicode), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.file("a/QuarvOSTRecTmpv2/stdTmp.txt")));
    EXPECT_EQ(host.FolderItemCount(reinterpret_cast<HTREEITEM>(&marker)), 0u);  // the counts went with the tree
    EXPECT_TRUE(host.KeptFiles().empty());  // nothing open yet

    // Another temporary folder: no later wipe reaches the old file, so it goes
    // now, with its folder; a folder holding anything else stays.
    host.Create(Settings(2, 1), dir.file("b/QuarvOSTRecTmpv2/stdTmp.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a/QuarvOSTRecTmpv2/stdTmp.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a/QuarvOSTRecTmpv2")));
    Touch(dir.file("b/QuarvOSTRecTmpv2/stdTmp.txt"));
    Touch(dir.file("b/QuarvOSTRecTmpv2/Tmp1.html"));
    host.Create(Settings(2, 3), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("b/QuarvOSTRecTmpv2/stdTmp.txt")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("b/QuarvOSTRecTmpv2/Tmp1.html")));

    // A failed open sequence: the reader and the spill file it made go.
    host.Create(Settings(2, 1), Touch(dir.file("c/stdTmp.txt")));
    host.Delete(true);
    EXPECT_EQ(host.Reader(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("c/stdTmp.txt")));
}

TEST(ReaderHost, RestoreNeedsAnOpenStoreAndMakesTheSpillFile) {
    testsupport::TempDir dir;
    storebuilder::WriteStore({}, dir.file("store.ost"));
    ReaderHost host;
    EXPECT_EQ(host.Restore({}), 0);  // no reader
    PstClass& r = host.Create(Settings(2, 1), dir.file("stdTmp.txt"));
    EXPECT_EQ(host.Restore({}), 0);  // store not open
    ASSERT_TRUE(r.OpenStoreFile(dir.file("store.ost")));
    ReaderState state;
    state.blockEntries = {{0x4, 0x400, 16, 2, 0}, {0x8, 0x500, 32, 2, 0}};
    ASSERT_EQ(host.Restore(state), 1);
    EXPECT_EQ(std::filesystem::file_size(dir.file("stdTmp.txt")), 2 * BlockEntry::kSize);
    EXPECT_EQ(host.KeptFiles(), std::vector<std::string>{dir.file("stdTmp.txt")});
    EXPECT_TRUE(r.LookupBlock(0x8).found);
}

TEST(OpenStore, ATemporaryFolderThatCannotBeMadeIsLoggedWithItsReason) {
    testsupport::TempDir dir;
    storebuilder::WriteStore({}, dir.file("store.ost"));
    // A file sits where the temporary folder should be.
    std::ofstream(dir.file("QuarvOSTRecTmpv2")) << "x";
    OpenJob job;
    job.path = platform::Utf8ToUtf16(dir.file("store.ost"));
    job.settings = Settings(2, 1);
    auto folder = tempfolder::GetTempFolder(platform::Utf8ToUtf16(dir.path().string()), &job.spillError);
    ASSERT_FALSE(folder);
    PstClass reader;
    RecordingReport report;
    EXPECT_FALSE(OpenStoreStandard(reader, job, report));
    EXPECT_FALSE(job.spillCreated);
    ASSERT_FALSE(report.lines.empty());
    EXPECT_EQ(report.lines.back(), "Cannot create the temporary folder: " + job.spillError);
    EXPECT_NE(job.spillError.find("Not a directory"), std::string::npos) << job.spillError;

    // A spill path that cannot be created names the file and the reason.
    reader.CloseStoreFile();
    PstClass again;
    job.spillPath = dir.file("no/such/folder/stdTmp.txt");
    EXPECT_FALSE(OpenStoreStandard(again, job, report));
    EXPECT_EQ(report.lines.back(), "Cannot create " + job.spillPath + ": No such file or directory");
}

TEST(OpenStore, AdvancedSweepsAStoreWithoutRootsAndDeepOpensTheStoreOnly) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.damage = {storebuilder::Damage::ZeroNodeRoot(), storebuilder::Damage::ZeroBlockRoot()};
    storebuilder::WriteStore(spec, dir.file("store.ost"));
    OpenJob job;
    job.path = platform::Utf8ToUtf16(dir.file("store.ost"));
    job.settings = Settings(2, 2);
    job.spillPath = dir.file("AdvTmp.txt");
    PstClass advanced;
    RecordingReport report;
    EXPECT_TRUE(OpenStoreAdvanced(advanced, job, report));
    EXPECT_TRUE(job.spillCreated);
    EXPECT_EQ(report.lines,
              (std::vector<std::string>{"Checking ost file integrity....", "Scanning ost file....", "Parsing file....",
                                        "Loading file attributes ....", "Creating internal tree structure of file..",
                                        "Scanning Deleted Items in ost file.....",
                                        "Displaying folder structure in tree control...."}));
    EXPECT_TRUE(report.boxes.empty());
    EXPECT_GT(advanced.m_nodes.size(), 10u);
    EXPECT_GT(advanced.SpilledBlockCount(), 0u);
    advanced.CloseStoreFile();

    // The spill file cannot be made: the reason is logged after the step.
    PstClass noSpill;
    RecordingReport noSpillReport;
    job.spillPath = dir.file("no/such/folder/AdvTmp.txt");
    EXPECT_FALSE(OpenStoreAdvanced(noSpill, job, noSpillReport));
    EXPECT_FALSE(job.spillCreated);
    EXPECT_EQ(noSpillReport.lines.back(), "Cannot create " + job.spillPath + ": No such file or directory");
    noSpill.CloseStoreFile();

    PstClass deep;
    RecordingReport deepReport;
    job.settings = Settings(2, 3);
    EXPECT_TRUE(OpenStoreDeep(deep, job, deepReport));
    EXPECT_TRUE(deep.m_storeFile.IsOpen());
    EXPECT_TRUE(deepReport.lines.empty());
    EXPECT_FALSE(deep.m_spillFile.IsOpen());
}

// With the alignment option, Deep too finds where a shifted store starts:
// its heaps are carved anywhere, but the named-property map is read from the
// header and B-tree roots there.
TEST(OpenStore, DeepWithTheAlignmentOptionReadsTheMapWhereTheStoreStarts) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.damage = {storebuilder::Damage::Shift(4096)};
    storebuilder::WriteStore(spec, dir.file("store.ost"));
    for (const int adjust : {0, 1}) {
        SCOPED_TRACE(adjust);
        OpenJob job;
        job.path = platform::Utf8ToUtf16(dir.file("store.ost"));
        job.settings = Settings(2, 3);
        job.settings.SetAdjustFactor(adjust);
        PstClass deep;
        RecordingReport report;
        ASSERT_TRUE(OpenStoreDeep(deep, job, report));
        EXPECT_EQ(report.lines, adjust ? std::vector<std::string>{"Checking adjustment factor in ost file...."}
                                       : std::vector<std::string>{});
        EXPECT_EQ(deep.m_nBaseOffset, adjust ? 4096 : 0);
        store::recovery::CarveForDeepScan(deep, 0, [](const CString&) {});
        EXPECT_EQ(deep.m_ppNamedProps != nullptr, adjust == 1);
        EXPECT_GT(deep.m_carvedItems.size(), 15u);
    }
}
