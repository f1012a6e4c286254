/*
 * Exercises RwFile, a read-write file with a current position, and BackgroundWriter, which writes
 * queued chunks at their own offsets through one RwFile. Each RwFile case opens a file in a temp
 * directory and checks writes, seeks, reads by offset, file length and open modes. The
 * BackgroundWriter case queues chunks, then calls Finish, which returns whether every write
 * succeeded and can give the offset where one failed.
 */
#include "platform/rw_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/background_writer.h"
#include "test_support.h"

using platform::RwFile;

TEST(RwFile, WritesSeeksAndReadsBack) {
    testsupport::TempDir dir;
    RwFile f;
    ASSERT_TRUE(f.Open(dir.file("spill"), RwFile::Mode::CreateTruncate));
    ASSERT_TRUE(f.Write(std::string(24, 'a')));
    ASSERT_TRUE(f.Write(std::string(24, 'b')));
    // The two 24-byte writes go one after the other from the position, so the length is 24 + 24 =
    // 48.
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
    // ReadAt takes its own offset, so the position the append left at 49 does not matter here.
    r = f.ReadAt(0, buf, 2);
    EXPECT_EQ(std::string(buf, 2), "xy");
    // "xy" only overwrote bytes 0 and 1, so only the "z" appended at 48 grows the file, to 49
    // bytes.
    EXPECT_EQ(f.Length(), 49u);
}

TEST(RwFile, CreateTruncatesAndExclusiveRefusesAnExistingFile) {
    testsupport::TempDir dir;
    auto path = dir.write("out.eml", "old content");
    {
        RwFile f;
        // dir.write has already created the file, so the exclusive open fails, and the truncating
        // open then cuts the 11 bytes of "old content" to 0.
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
    // The parent folders in the path do not exist, so the create fails.
    EXPECT_FALSE(f.Open(dir.file("no/such/folder/f"), RwFile::Mode::CreateTruncate));
}

// Chunks handed to the background writer land at their own offsets, in any
// order and however many; a write that fails is reported by Finish.
TEST(BackgroundWriter, ChunksLandAtTheirOffsetsAndAFailureIsReported) {
    testsupport::TempDir dir;
    RwFile f;
    ASSERT_TRUE(f.Open(dir.file("spill"), RwFile::Mode::CreateTruncate));
    std::string expected(64 * 100, '\0');
    {
        platform::BackgroundWriter w(f);
        for (int k : {3, 0, 1, 2}) w.Write(k * 2, std::vector<std::uint8_t>(2, static_cast<std::uint8_t>('a' + k)));
        for (int k = 1; k < 100; ++k) {
            std::vector<std::uint8_t> chunk = w.SpareBuffer();
            // Whatever buffer SpareBuffer returns must be empty, so assign sets all 64 bytes of
            // the chunk.
            EXPECT_TRUE(chunk.empty());
            chunk.assign(64, static_cast<std::uint8_t>(k));
            w.Write(64 * k, std::move(chunk));
            // The expected copy mirrors each chunk: for k = 1, bytes 64 to 127 hold 1. Bytes 8 to
            // 63 are never written and stay zero.
            expected.replace(64 * k, 64, 64, static_cast<char>(k));
        }
        EXPECT_TRUE(w.Finish());
    }
    expected.replace(0, 8, "aabbccdd");
    std::string got(expected.size(), '\0');
    ASSERT_TRUE(f.ReadAt(0, got.data(), got.size()).complete(got.size()));
    EXPECT_EQ(got, expected);

    RwFile full;
    // Every write to /dev/full fails, so each queued chunk fails.
    ASSERT_TRUE(full.Open("/dev/full", RwFile::Mode::OpenExisting));
    platform::BackgroundWriter w(full);
    w.Write(48, std::vector<std::uint8_t>(24, 1));
    w.Write(72, std::vector<std::uint8_t>(24, 2));
    std::uint64_t failedAt = 0;
    EXPECT_FALSE(w.Finish(&failedAt));
    // Both writes fail, and the offset reported is 48, the offset of the first chunk queued.
    EXPECT_EQ(failedAt, 48u);
}
