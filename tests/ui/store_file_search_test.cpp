/*
 * Tests FindStoreFiles, which walks a folder tree and calls back with the path of each regular
 * file whose name ends in "." plus the given extension. The walk also stops when its BusyFlag is
 * asked to stop. A temporary tree of folders, links, a FIFO and near-miss names fixes which paths
 * are listed and in what order: names are case-sensitive, and neither directory links nor file
 * links are followed.
 */
#include "model/store_file_search.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "test_support.h"

namespace {

std::vector<std::string> Found(const std::string& folder, const BusyFlag* busy = nullptr) {
    std::vector<std::string> out;
    // Collects each reported path in callback order, with no BusyFlag unless one is given.
    FindStoreFiles(folder, "ost", busy, nullptr, [&](const std::string& p) { out.push_back(p); });
    return out;
}

}  // namespace

TEST(StoreFileSearch, ListsRegularFilesEndingInOstOnlyWithoutFollowingLinks) {
    testsupport::TempDir dir;
    namespace fs = std::filesystem;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "b" / "deep");
    fs::create_directories(root / "c");
    fs::create_directories(dir.path() / "outside");
    dir.write("root/a.ost", "x");
    dir.write("root/b.OST", "x");
    dir.write("root/c.ost.bak", "x");
    dir.write("root/ost", "x");
    dir.write("root/.ost", "x");
    dir.write("root/b/deep/z.ost", "x");
    dir.write("root/c/y.ost", "x");
    dir.write("outside/far.ost", "x");
    fs::create_directory(root / "d.ost");                               // a folder, not a file
    fs::create_directory_symlink(dir.path() / "outside", root / "link");  // not entered
    fs::create_symlink(dir.path() / "outside" / "far.ost", root / "e.ost");  // not a regular file
    fs::create_directory_symlink(root, root / "c" / "loop");
    ASSERT_EQ(::mkfifo((root / "f.ost").c_str(), 0600), 0);

    const std::string r = root.string();
    // Depth first: a folder's files come before the entries after it.
    EXPECT_EQ(Found(r), (std::vector<std::string>{r + "/.ost", r + "/a.ost", r + "/b/deep/z.ost", r + "/c/y.ost"}));

    // A folder that cannot be read is skipped; the walk goes on above it.
    if (::geteuid() != 0) {
        // Runs only for non-root users, since root can still read a folder whose permissions are
        // none. b is restored afterwards so that TempDir can remove it.
        fs::permissions(root / "b", fs::perms::none);
        EXPECT_EQ(Found(r), (std::vector<std::string>{r + "/.ost", r + "/a.ost", r + "/c/y.ost"}));
        fs::permissions(root / "b", fs::perms::owner_all);
    }
    // A missing folder yields no paths and does not fail the call.
    EXPECT_TRUE(Found(dir.file("missing")).empty());
}

TEST(StoreFileSearch, AStopEndsTheWalkAtItsNextEntry) {
    testsupport::TempDir dir;
    for (char c = 'a'; c <= 'j'; ++c) dir.write(std::string(1, c) + ".ost", "x");
    BusyFlag busy;
    // The flag is begun before the walk. The stop requested inside the third callback ends the
    // walk before any of the other seven files is reported.
    ASSERT_TRUE(busy.BeginOperation());
    std::vector<std::string> found;
    FindStoreFiles(dir.path().string(), "ost", &busy, nullptr, [&](const std::string& p) {
        found.push_back(p);
        if (found.size() == 3) busy.RequestStop();
    });
    EXPECT_EQ(found.size(), 3u);
}
