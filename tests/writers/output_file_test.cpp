/*
 * Tests for WriteNewFile. It writes only to a path that does not exist yet and does not follow a
 * symlink there. A missing folder is reported as CannotCreate. A write that fails part way leaves
 * no file behind, and every failure returns an empty path.
 */
#include "writers/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include "test_support.h"

namespace {

// Reads the whole file through its stream buffer; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts a folder's entries, so a test can check that no temporary or partial file was left.
std::size_t EntriesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(OutputFile, WritesANewFileAndLeavesNothingElse) {
    testsupport::TempDir dir;
    const writers::WriteResult w = writers::WriteNewFile(dir.file("a.vcf"), "BEGIN:VCARD\r\n");
    EXPECT_EQ(w.status, writers::WriteStatus::Written);
    EXPECT_EQ(w.path, dir.file("a.vcf"));
    EXPECT_EQ(ReadFile(w.path), "BEGIN:VCARD\r\n");
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(OutputFile, NeverReplacesOrFollowsWhatIsThere) {
    testsupport::TempDir dir;
    const std::string taken = dir.write("taken.ics", "old");
    // The link points at a name that does not exist, so a write that followed the link would
    // create "target".
    std::filesystem::create_symlink(dir.file("target"), dir.file("link.ics"));
    for (const std::string& path : {taken, dir.file("link.ics")}) {
        const writers::WriteResult w = writers::WriteNewFile(path, "new");
        EXPECT_EQ(w.status, writers::WriteStatus::Exists) << path;
        EXPECT_TRUE(w.path.empty());
    }
    EXPECT_EQ(ReadFile(taken), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
    EXPECT_EQ(EntriesIn(dir.path()), 2u);

    const writers::WriteResult missing = writers::WriteNewFile(dir.file("no/such/folder.ics"), "x");
    EXPECT_EQ(missing.status, writers::WriteStatus::CannotCreate);
    EXPECT_TRUE(missing.path.empty());
}

TEST(OutputFile, AFailedWriteLeavesNoFileAndNoPath) {
    testsupport::TempDir dir;
    // A file size limit makes the write fail part way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Allows 100 bytes against the 1,000 written, so the write fails part way.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const writers::WriteResult w = writers::WriteNewFile(dir.file("big.vcf"), std::string(1000, 'x'));
    // The old limit is restored before the checks, so nothing that runs later is held to 100
    // bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(w.status, writers::WriteStatus::WriteFailed);
    EXPECT_TRUE(w.path.empty());
    EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

}  // namespace
