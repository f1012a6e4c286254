// Outputs the user names (snapshots, reports, logs) are written whole or not
// at all: a full file system leaves the chosen name as it was and no partial
// file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "full_folder.h"
#include "platform/output_file.h"
#include "snapshot/snapshot_support.h"
#include "store/reader_support.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(OutputFile, ReplacesTheChosenFileOnlyWhenComplete) {
    testsupport::TempDir dir;
    const std::string path = dir.write("out.txt", "old");
    {
        platform::OutputFile out;
        ASSERT_TRUE(out.Create(path));
        ASSERT_TRUE(out.Write(std::string(200000, 'n')));
        EXPECT_EQ(Slurp(path), "old");  // not yet
        // Not committed: the temporary file goes, the old file stays.
    }
    EXPECT_EQ(Slurp(path), "old");
    std::string why;
    ASSERT_TRUE(platform::WriteOutputFile(path, "new", dir.file("store.ost"), &why)) << why;
    EXPECT_EQ(Slurp(path), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_FALSE(platform::WriteOutputFile(dir.file("no-such-folder/out.txt"), "x", "", &why));
}

TEST(OutputFile, AFullFileSystemLeavesNoPartialFile) {
    testsupport::TempDir dir;
    storebuilder::WriteStore({}, dir.file("store.ost"));
    auto reader = readertest::OpenStandard(dir.file("store.ost"), 2, 0, dir);
    ASSERT_TRUE(reader);
    reader->BuildFolderHierarchy();

    testsupport::FullFolder full(dir.file("full"));
    std::ofstream(dir.file("full/kept.OSTQRV")) << "an older snapshot";
    full.Fill();
    const auto names = full.Names();
    {
        const auto scope = full.Full();
        EXPECT_NE(snapshottest::Save(dir.file("full/kept.OSTQRV"),
                                     snapshottest::ScanSettingsOf(dir.file("store.ost"), 2, 0, 1), reader.get()),
                  "");
        EXPECT_NE(snapshottest::Save(dir.file("full/new.OSTQRV"),
                                     snapshottest::ScanSettingsOf(dir.file("store.ost"), 2, 0, 1), reader.get()),
                  "");
        // The log says the file is created only once it is.
        snapshottest::Report report;
        std::string why;
        EXPECT_FALSE(SaveSnapshotFile(dir.file("full/new.OSTQRV"),
                                      snapshottest::ScanSettingsOf(dir.file("store.ost"), 2, 0, 1), reader.get(),
                                      report, &why));
        for (const std::string& line : report.lines) EXPECT_EQ(line.find("is created."), std::string::npos) << line;
        EXPECT_FALSE(platform::WriteOutputFile(dir.file("full/report.html"), std::string(100000, 'r'), "", &why));
        EXPECT_NE(why, "");
    }
    EXPECT_EQ(full.Names(), names);
    EXPECT_EQ(Slurp(dir.file("full/kept.OSTQRV")), "an older snapshot");
}

}  // namespace
