#include "platform/output_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"

using platform::OutputFolder;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OutputFolder, NewNamesNeverReplaceFilesOrLinks) {
    testsupport::TempDir dir;
    dir.write("m.eml", "mine");
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("m (2).eml").c_str()), 0);
    std::string error;
    auto folder = OutputFolder::Open(dir.path().string(), &error);
    ASSERT_TRUE(folder) << error;

    EXPECT_EQ(folder->WriteNewFile("m", ".eml", "first", &error), "m (3).eml");
    EXPECT_EQ(folder->WriteNewFile("m", ".eml", "", &error), "m (4).eml");  // an empty file is a file
    EXPECT_EQ(ReadFile(dir.file("m.eml")), "mine");
    EXPECT_TRUE(fs::is_symlink(dir.file("m (2).eml")));
    EXPECT_FALSE(fs::exists(dir.file("outside")));
    EXPECT_EQ(ReadFile(dir.file("m (3).eml")), "first");
    EXPECT_EQ(fs::file_size(dir.file("m (4).eml")), 0u);

    EXPECT_FALSE(folder->WriteNewFileNamed("m.eml", "theirs", &error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(folder->WriteNewFileNamed(bad, "x", &error)) << bad;
    EXPECT_FALSE(folder->WriteNewFile("../up", ".eml", "x", &error));
    // No temporary file is left behind, and nothing was written above the folder.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"m (2).eml", "m (3).eml", "m (4).eml", "m.eml"}));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "up.eml"));
}

TEST(OutputFolder, SubfoldersAreCreatedOrReusedButLinksRefused) {
    testsupport::TempDir dir;
    std::string error;
    auto root = OutputFolder::Open(dir.file("out"), &error);  // the last level is made
    ASSERT_TRUE(root) << error;
    auto inbox = root->Subfolder("Inbox", &error);
    ASSERT_TRUE(inbox) << error;
    EXPECT_EQ(inbox->Path(), dir.file("out") + "/Inbox/");
    ASSERT_TRUE(inbox->WriteNewFileNamed("a.eml", "a", &error));
    EXPECT_TRUE(root->Subfolder("Inbox", &error));  // an existing folder is used as it is

    fs::create_directories(dir.file("elsewhere"));
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), (dir.file("out") + "/Sent").c_str()), 0);
    EXPECT_FALSE(root->Subfolder("Sent", &error));
    // The reason names the link, not the "Not a directory" of its target.
    EXPECT_EQ(error, "cannot open the folder " + dir.file("out") + "/Sent: it is a symbolic link, which a save does not follow");
    // A link chosen as the output folder is followed to a folder, and
    // otherwise refused as the link it is.
    dir.write("a-file", "x");
    ASSERT_EQ(::symlink(dir.file("a-file").c_str(), dir.file("to-file").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nothing").c_str(), dir.file("to-nothing").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("to-folder").c_str()), 0);
    EXPECT_TRUE(OutputFolder::Open(dir.file("to-folder"), &error)) << error;
    EXPECT_FALSE(OutputFolder::Open(dir.file("to-file"), &error, true));
    EXPECT_EQ(error, "cannot open the folder " + dir.file("to-file") +
                         ": it is a symbolic link to something that is not a folder (Not a directory)");
    EXPECT_FALSE(OutputFolder::Open(dir.file("to-nothing"), &error, true));
    EXPECT_EQ(error, "cannot open the folder " + dir.file("to-nothing") + ": it is a symbolic link to nothing that exists");
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(root->Subfolder(bad, &error)) << bad;
    EXPECT_FALSE(OutputFolder::Open(dir.file("no/such/folder"), &error));
    // A folder named for a save is made with its parents.
    EXPECT_TRUE(OutputFolder::Open(dir.file("made/with/parents"), &error, true)) << error;
    EXPECT_TRUE(fs::is_directory(dir.file("made/with/parents")));
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
}

TEST(OutputFolder, WritesAtAPathAndTellsSameFiles) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(platform::WriteNewFileAt(dir.file("x.txt"), "x", &error)) << error;
    EXPECT_FALSE(platform::WriteNewFileAt(dir.file("x.txt"), "y", &error));
    EXPECT_EQ(ReadFile(dir.file("x.txt")), "x");
    ASSERT_EQ(::symlink(dir.file("x.txt").c_str(), dir.file("link").c_str()), 0);
    EXPECT_TRUE(platform::SameFile(dir.file("x.txt"), dir.file("link")));
    dir.write("y.txt", "x");
    EXPECT_FALSE(platform::SameFile(dir.file("x.txt"), dir.file("y.txt")));
    EXPECT_FALSE(platform::SameFile(dir.file("x.txt"), dir.file("missing")));
}

// Content written as it is made: a name taken while it was written gives the
// next name (the content is not made twice); content that fails or throws
// leaves no file, temporary or final, and the failure's reason is told.
TEST(OutputFolder, StreamedContentLandsWholeOrLeavesNothing) {
    testsupport::TempDir dir;
    std::string error;
    auto folder = OutputFolder::Open(dir.path().string(), &error);
    ASSERT_TRUE(folder) << error;
    int calls = 0;
    const auto racing = [&](int fd, std::string* why) {
        ++calls;
        dir.write("r.eml", "theirs");  // another program takes the name meanwhile
        return platform::WriteAllTo(fd, "ours", why);
    };
    EXPECT_EQ(folder->WriteNewFile("r", ".eml", racing, &error), "r (2).eml");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadFile(dir.file("r.eml")), "theirs");
    EXPECT_EQ(ReadFile(dir.file("r (2).eml")), "ours");

    const OutputFolder::FileContent failing = [](int fd, std::string* why) {
        platform::WriteAllTo(fd, "part of it", why);
        *why = "the store stopped";
        return false;
    };
    EXPECT_FALSE(folder->WriteNewFile("f", ".eml", failing, &error));
    EXPECT_EQ(error, "cannot write " + dir.path().string() + "/f.eml: the store stopped");
    const OutputFolder::FileContent throwing = [](int fd, std::string* why) -> bool {
        platform::WriteAllTo(fd, "part of it", why);
        throw std::bad_alloc();
    };
    EXPECT_THROW(folder->WriteNewFileNamed("t.eml", throwing, &error), std::bad_alloc);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"r (2).eml", "r.eml"}));
}
