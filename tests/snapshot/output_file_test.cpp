// Outputs the user names (snapshots, reports, logs) are written whole or not
// at all: a full file system leaves the chosen name as it was and no partial
// file beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// ostdump's snapshot save with few file descriptors left (a low limit on
// open files, set in a child process): it fails saying what failed, the
// system's reason, and leaves nothing at the chosen name.
TEST(OutputFile, ASnapshotSaveWithoutDescriptorsSaysWhy) {
#if defined(__SANITIZE_ADDRESS__)
    // The ostdump of this build runs the sanitizers, whose own runtime needs
    // descriptors the limit takes (and fails in ways of its own without them).
    GTEST_SKIP() << "not under the sanitizers";
#endif
    testsupport::TempDir dir;
    storebuilder::WriteStore({}, dir.file("store.ost"));
    const std::string ostdump = std::string(OSTR_TOOLS_DIR) + "/ostdump";
    // The scan holds the store and its spill file open beside the standard
    // three: with 5 none is left for the snapshot, with 6 one.
    for (const rlim_t limit : {5, 6}) {
        SCOPED_TRACE(limit);
        const std::string snapshot = dir.file("snap-" + std::to_string(limit) + ".OSTQRV");
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipeFds[1], 2);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
            const rlimit few{limit, limit};
            if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(100);
            ::execl(ostdump.c_str(), "ostdump", "--save-snapshot", snapshot.c_str(), dir.file("store.ost").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string said;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << said;
        EXPECT_EQ(said.rfind("ostdump: cannot save the snapshot " + snapshot + ": ", 0), 0u) << said;
        EXPECT_NE(said.find("Too many open files"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(snapshot));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
