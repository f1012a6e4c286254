/*
 * Tests for the tempfolder functions. GetTempFolder turns a folder setting into a private folder
 * below that setting, or below the system temporary path when the setting is empty.
 * DeleteTempFolder wipes that folder without following links and keeps the files it is given.
 * CreateBlankPreviewPage writes new blank pages into the folder, and MakeValidFileName rewrites
 * names. Each test works in its own TempDir, and ScopedTmpDir points TMPDIR there so the empty
 * setting also stays inside the test's folder.
 */
#include "app/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "test_support.h"

namespace fs = std::filesystem;
using tempfolder::CreateBlankPreviewPage;
using tempfolder::DeleteTempFolder;
using tempfolder::GetTempFolder;

namespace {

CString U(const std::string& s) { return platform::Utf8ToUtf16(s); }

// Binary mode keeps the byte-order mark and the zero bytes of UTF-16 text for exact comparison; a
// file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Points the system temporary path at a folder of the test.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string& dir) {
        // Remembers whether TMPDIR was set at all, so the destructor can unset a variable that did
        // not exist before instead of setting it to an empty string.
        if (const char* old = std::getenv("TMPDIR")) m_old = old, m_had = true;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (m_had) ::setenv("TMPDIR", m_old.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    std::string m_old;
    bool m_had = false;
};

}  // namespace

TEST(TempFolder, PathFollowsTheSettingAndIsPrivate) {
    testsupport::TempDir dir;
    const std::string base = dir.path().string();
    ScopedTmpDir tmp(base);
    // In the shared system folder the name gets the effective user id, so users do not collide on
    // one name.
    const std::string user = "QuarvOSTRecTmpv2-" + std::to_string(::geteuid()) + "/";
    struct Case {
        std::string setting, expected;
    } cases[] = {
        {base, base + "/QuarvOSTRecTmpv2/"},
        {base + "/", base + "/QuarvOSTRecTmpv2/"},
        // The shared system folder: one folder per user.
        {"", base + "/" + user},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        auto path = GetTempFolder(U(c.setting));
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, c.expected);
        struct stat st {};
        // lstat rather than stat, so a link at the path is not reported as the directory it points
        // to.
        ASSERT_EQ(::lstat(path->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The permission bits must be exactly owner read, write and execute; any group or other
        // bit fails.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // A folder that exists with open permissions is made private again.
    fs::permissions(base + "/QuarvOSTRecTmpv2", fs::perms::all);
    ASSERT_TRUE(GetTempFolder(U(base)));
    EXPECT_EQ(fs::status(base + "/QuarvOSTRecTmpv2").permissions() & fs::perms::all, fs::perms::owner_all);

    // Only the last level is created.
    std::string error;
    // The parent "missing" does not exist either, so the call fails instead of creating both
    // levels.
    EXPECT_FALSE(GetTempFolder(U(base + "/missing/deeper"), &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(TempFolder, AChosenFolderOthersCanWriteToGetsOneFolderPerUser) {
    // The settings dialog offers the system's /tmp; there another user may
    // already own the plain name.
    testsupport::TempDir dir;
    const std::string base = dir.path().string();
    // Sticky and writable by all, as /tmp is; when run as root the plain-named folder is handed to
    // uid 4242, so it belongs to another user.
    ASSERT_EQ(::chmod(base.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir((base + "/QuarvOSTRecTmpv2").c_str(), 0700), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((base + "/QuarvOSTRecTmpv2").c_str(), 4242, 4242), 0);
    }
    std::string error;
    auto path = GetTempFolder(U(base), &error);
    ASSERT_TRUE(path) << error;
    EXPECT_EQ(*path, base + "/QuarvOSTRecTmpv2-" + std::to_string(::geteuid()) + "/");
}

TEST(TempFolder, APlantedLinkIsRefusedAsTheFolder) {
    testsupport::TempDir dir, outside;
    // The plain folder name is a link to a folder outside the base.
    fs::create_directory_symlink(outside.path(), dir.path() / "QuarvOSTRecTmpv2");
    std::string error;
    EXPECT_FALSE(GetTempFolder(U(dir.path().string()), &error));
    EXPECT_FALSE(error.empty());
    // A wipe through the refused folder touches nothing behind the link.
    outside.write("victim.txt", "keep me");
    // Wiping through the refused name must remove the link at most and leave the target's contents
    // alone.
    DeleteTempFolder(U(dir.path().string()));
    EXPECT_TRUE(fs::exists(outside.file("victim.txt")));
}

TEST(TempFolder, WipeRemovesNestedFoldersButNeverFollowsLinks) {
    testsupport::TempDir dir, outside;
    outside.write("precious.txt", "outside data");
    auto folder = GetTempFolder(U(dir.path().string()));
    ASSERT_TRUE(folder);
    fs::create_directories(*folder + "a/b/c");
    std::ofstream(*folder + "a/b/c/deep.txt") << "x";
    std::ofstream(*folder + "a/page.html") << "x";
    fs::create_directory_symlink(outside.path(), *folder + "a/link-to-dir");
    // Links to a folder and to a file inside the wiped tree; removing them must not reach the
    // outside data.
    fs::create_symlink(outside.file("precious.txt"), *folder + "link-to-file");

    DeleteTempFolder(U(dir.path().string()));

    EXPECT_FALSE(fs::exists(dir.path() / "QuarvOSTRecTmpv2"));
    EXPECT_EQ(ReadAll(outside.file("precious.txt")), "outside data");
}

TEST(TempFolder, TheReadersSpillFileSurvivesTheWipeAndKeepsTheFolder) {
    testsupport::TempDir dir;
    auto folder = GetTempFolder(U(dir.path().string()));
    ASSERT_TRUE(folder);
    const std::string spill = *folder + "stdTmp.txt";
    std::ofstream(spill) << "block entries";
    std::ofstream(*folder + "Tmp1.html") << "page";
    fs::create_directories(*folder + "sub");
    std::ofstream(*folder + "sub/att.bin") << "x";

    // The spill path is spared, so the folder that holds it stays while the other files and
    // subfolders go.
    DeleteTempFolder(U(dir.path().string()), {spill});

    EXPECT_EQ(ReadAll(spill), "block entries");
    EXPECT_FALSE(fs::exists(*folder + "Tmp1.html"));
    EXPECT_FALSE(fs::exists(*folder + "sub"));

    // The next run's wipe, with no reader holding it, removes it all.
    DeleteTempFolder(U(dir.path().string()));
    EXPECT_FALSE(fs::exists(*folder));
}

TEST(TempFolder, BlankPagesAreNewFilesAndAFailureIsReported) {
    testsupport::TempDir dir;
    auto first = CreateBlankPreviewPage(U(dir.path().string()));
    auto second = CreateBlankPreviewPage(U(dir.path().string()));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(fs::path(*first).parent_path(), dir.path() / "QuarvOSTRecTmpv2");
    // rfind from position 0 succeeds only if the name starts with "Tmp".
    EXPECT_EQ(fs::path(*first).filename().string().rfind("Tmp", 0), 0u);
    EXPECT_EQ(fs::path(*first).extension(), ".html");
    // UTF-16LE with a byte-order mark: FF FE, then each ASCII character followed by a zero byte,
    // so '<' becomes 3C 00.
    std::string expected = "\xFF\xFE";
    for (char c : std::string("<html><head><title></title></head><body></body></html>")) {
        expected += c;
        expected += '\0';
    }
    EXPECT_EQ(ReadAll(*first), expected);

    // The chosen folder is a file: nothing can be written, and that is said.
    std::string file = dir.write("not-a-folder", "x");
    std::string error;
    EXPECT_FALSE(CreateBlankPreviewPage(U(file), &error));
    EXPECT_FALSE(error.empty());
}

TEST(TempFolder, MakeValidFileNameReplacesWhatCannotStandInAName) {
    struct Case {
        CString in, out;
    } cases[] = {
        {u"Tmp1A.rtf", u"Tmp1A.rtf"},
        {u"a?b*c.txt", u"a_b_c.txt"},
        {u"../etc/passwd", u".._etc_passwd"},
        {u"x<y>|\"\\z", u"x_y____z"},
        {u"tab\there\u2F3A", u"tab_here_"},
        {u"", u"_"},
        {u".", u"__"},
        {u"..", u"___"},
        {u"...", u"..."},
        {CString(300, u'a') + u".eml", CString(196, u'a') + u".eml"},
        {CString(300, u'\u00E9') + u".eml", CString(98, u'\u00E9') + u".eml"},  // two bytes each
        {CString(190, u'x') + u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
         CString(190, u'x') + u"\U0001F600\U0001F600"},  // pairs stay whole
    };
    // The long cases agree with a cap of 200 UTF-8 bytes that keeps the extension: 196 + 4 = 200
    // for 'a'; 98 × 2 + 4 = 200 for 'é'. For the emoji, 190 + 2 × 4 = 198 bytes, and a third
    // 4-byte pair would reach 202, so it is dropped whole.
    for (const auto& c : cases) EXPECT_EQ(tempfolder::MakeValidFileName(c.in), c.out);
}
