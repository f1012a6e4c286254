#include "platform/store_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/read_ahead.h"
#include "test_support.h"

using platform::StoreFile;

namespace {

std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

}  // namespace

TEST(StoreFile, ReadsAreClippedAtTheEndAndReportTheirCount) {
    testsupport::TempDir dir;
    const std::string content = Bytes(1000);
    auto path = dir.write("s.ost", content);
    StoreFile f;
    ASSERT_TRUE(f.Open(path));
    EXPECT_EQ(f.Length(), 1000u);

    struct Case {
        std::uint64_t offset;
        std::size_t size;
        std::size_t expected;
    } cases[] = {
        {0, 512, 512},       // whole read
        {900, 512, 100},     // short read at the end
        {999, 2, 1},         // last byte
        {1000, 16, 0},       // exactly at the end
        {5000, 16, 0},       // far past the end
        {UINT64_MAX - 3, 16, 0},  // an offset that would wrap
    };
    for (const auto& c : cases) {
        std::string buf(c.size, '\x55');
        auto r = f.ReadAt(c.offset, buf.data(), buf.size());
        EXPECT_TRUE(r.ok()) << c.offset;
        EXPECT_EQ(r.bytes, c.expected) << c.offset;
        EXPECT_EQ(r.complete(c.size), c.expected == c.size);
        EXPECT_EQ(buf.substr(0, r.bytes), content.substr(std::min<std::uint64_t>(c.offset, 1000), r.bytes));
        // Bytes beyond what was read are left as they were, never filled.
        EXPECT_EQ(buf.find_first_not_of('\x55', r.bytes), std::string::npos);
    }
}

TEST(StoreFile, SecondOpenFailsWhileTheFirstHoldsTheLock) {
    testsupport::TempDir dir;
    auto path = dir.write("s.ost", Bytes(64));
    StoreFile first;
    ASSERT_TRUE(first.Open(path));

    StoreFile second;
    EXPECT_FALSE(second.Open(path));
    EXPECT_EQ(second.LastError(), EWOULDBLOCK);
    EXPECT_FALSE(second.IsOpen());

    // Another process is refused too.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StoreFile other;
        _exit(other.Open(path) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.Close();
    EXPECT_TRUE(second.Open(path));
}

TEST(StoreFile, CloseIsSafeToRepeatAndReadsAfterItFail) {
    testsupport::TempDir dir;
    auto path = dir.write("s.ost", Bytes(64));
    StoreFile f;
    f.Close();  // never opened
    ASSERT_TRUE(f.Open(path));
    f.Close();
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Length(), 0u);
    char b[4];
    auto r = f.ReadAt(0, b, sizeof b);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.bytes, 0u);
}

TEST(StoreFile, OpensAReadOnlyFileAndRefusesWhatIsNoFile) {
    testsupport::TempDir dir;
    auto path = dir.write("ro.ost", Bytes(64));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    StoreFile f;
    EXPECT_TRUE(f.Open(path));  // only read access is ever asked for
    f.Close();

    EXPECT_FALSE(f.Open(dir.file("missing.ost")));
    EXPECT_EQ(f.LastError(), ENOENT);
    EXPECT_FALSE(f.Open(dir.path().string()));
}

// A FIFO or a device is no store: the open is refused at once, without
// waiting for a writer that never comes.
TEST(StoreFile, AFifoOrADeviceIsRefusedWithoutBlocking) {
    testsupport::TempDir dir;
    const std::string fifo = dir.file("pipe.ost");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    StoreFile f;
    EXPECT_FALSE(f.Open(fifo));
    EXPECT_EQ(f.LastError(), EINVAL);
    EXPECT_FALSE(f.Open("/dev/null"));
    EXPECT_EQ(f.LastError(), EINVAL);
    EXPECT_FALSE(f.IsOpen());
}

// A probe of the program (Auto Detect) reads the store its reader holds under
// the reader's lock; the lock stays the reader's when the probe closes.
TEST(StoreFile, AProbeSharesTheHoldersFileAndOnlyThatFile) {
    testsupport::TempDir dir;
    const std::string content = Bytes(64);
    auto path = dir.write("s.ost", content);
    auto other = dir.write("t.ost", Bytes(8));
    StoreFile holder, probe;
    EXPECT_FALSE(probe.OpenShared(holder, path));  // nothing held
    ASSERT_TRUE(holder.Open(path));
    EXPECT_FALSE(probe.OpenShared(holder, other));
    EXPECT_FALSE(probe.OpenShared(holder, dir.file("missing.ost")));
    ASSERT_TRUE(probe.OpenShared(holder, path));
    EXPECT_EQ(probe.Length(), 64u);
    char b[4] = {};
    ASSERT_TRUE(probe.ReadAt(10, b, sizeof b).complete(sizeof b));
    EXPECT_EQ(std::string(b, 4), content.substr(10, 4));
    probe.Close();
    StoreFile third;
    EXPECT_FALSE(third.Open(path));  // still held
    EXPECT_TRUE(holder.ReadAt(0, b, sizeof b).complete(sizeof b));
}

// Reads through the read-ahead give the file's bytes wherever they fall:
// in a window, across windows, in runs that grow the window, after a Load,
// larger than a window; a read that reaches past the end gives nothing.
TEST(ReadAhead, ReadsGiveTheFilesBytesAndStopAtTheEnd) {
    testsupport::TempDir dir;
    const std::string content = Bytes(700000);
    StoreFile f;
    ASSERT_TRUE(f.Open(dir.write("s.ost", content)));
    platform::ReadAhead reads;
    struct Read {
        std::uint64_t at;
        std::size_t size;
        bool ok;
    };
    std::vector<Read> table = {
        {0, 512, true}, {512, 512, true}, {4000, 300, true}, {699990, 10, true}, {699990, 11, false},
        {700000, 1, false}, {UINT64_MAX - 3, 2, false}, {100, 300000, true}, {5, 0, true},
    };
    for (std::uint64_t at = 8192; at < 600000; at += 512) table.push_back({at, 512, true});  // a run of pages
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) reads.Load(f, 123456, 40000);
        for (const Read& r : table) {
            std::string got(r.size, '\0');
            ASSERT_EQ(reads.Read(f, r.at, got.data(), r.size), r.ok) << r.at << "+" << r.size;
            if (r.ok) {
                ASSERT_EQ(got, content.substr(r.at, r.size)) << r.at << "+" << r.size;
            }
        }
    }
    reads.Clear();
    std::string got(16, '\0');
    ASSERT_TRUE(reads.Read(f, 123460, got.data(), got.size()));
    EXPECT_EQ(got, content.substr(123460, 16));
}
