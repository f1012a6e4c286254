#include "platform/rw_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

using platform::RwFile;

TEST(RwFile, WritesSeeksAndReadsBack) {
    testsupport::TempDir dir;
    RwFile f;
    ASSERT_TRUE(f.Open(dir.file("spill"), RwFile::Mode::CreateTruncate));
    ASSERT_TRUE(f.Write(std::string(24, 'a')));
    ASSERT_TRUE(f.Write(std::string(24, 'b')));
    EXPECT_EQ(f.Length(), 48u);

    char buf[24];
    ASSERT_TRUE(f.Seek(24));
    auto r = f.Read(buf, sizeof buf);
    EXPECT_TRUE(r.complete(sizeof buf));
    EXPECT_EQ(std::string(buf, 24), std::string(24, 'b'));
    r = f.Read(buf, sizeof buf);  // at the end: nothing, no error
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, 0u);

    // Overwrite in the middle, then append at the end.
    ASSERT_TRUE(f.Seek(0));
    ASSERT_TRUE(f.Write("xy", 2));
    ASSERT_TRUE(f.SeekToEnd());
    ASSERT_TRUE(f.Write("z", 1));
    r = f.ReadAt(0, buf, 2);
    EXPECT_EQ(std::string(buf, 2), "xy");
    EXPECT_EQ(f.Length(), 49u);
}

TEST(RwFile, CreateTruncatesAndExclusiveRefusesAnExistingFile) {
    testsupport::TempDir dir;
    auto path = dir.write("out.eml", "old content");
    {
        RwFile f;
        EXPECT_FALSE(f.Open(path, RwFile::Mode::CreateExclusive));
        ASSERT_TRUE(f.Open(path, RwFile::Mode::CreateTruncate));
        EXPECT_EQ(f.Length(), 0u);
    }
    // A link planted under a new name does not lead the exclusive create
    // to another file.
    std::filesystem::create_symlink(path, dir.file("link"));
    RwFile g;
    EXPECT_FALSE(g.Open(dir.file("link"), RwFile::Mode::CreateExclusive));
}

TEST(RwFile, WritesToAClosedFileFail) {
    RwFile f;
    EXPECT_FALSE(f.Write("a", 1));
    EXPECT_FALSE(f.Seek(0));
    testsupport::TempDir dir;
    EXPECT_FALSE(f.Open(dir.file("no/such/folder/f"), RwFile::Mode::CreateTruncate));
}
