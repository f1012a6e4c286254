// What a scan passed over is logged after it: a Standard scan that skips a
// refused B-tree page still succeeds, and the log says which page and why.
#include "scan/fault_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "scan/open_store.h"
#include "scan/standard_tree.h"
#include "store/pst_class.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace {

namespace sb = storebuilder;

class RecordingReport : public ScanReport {
public:
    void LogLine(const CString& text) override { lines.push_back(platform::Utf16ToUtf8(text)); }
    void MessageBox(const CString&) override {}
    std::vector<std::string> lines;
};

class NoTree : public FolderTreeSink {
public:
    HTREEITEM InsertFolder(HTREEITEM, const CString&, int, std::size_t) override {
        return reinterpret_cast<HTREEITEM>(&m_item);
    }
    void SetFolderCount(HTREEITEM, std::uint64_t) override {}
    void CheckFolder(HTREEITEM) override {}
    void Progress(std::uint64_t) override {}

private:
    int m_item = 0;
};

// The Standard scan's store side, as the window runs it; its log lines after
// the tree is built.
std::vector<std::string> StandardScanLog(const std::string& path, const testsupport::TempDir& dir) {
    OpenJob job;
    job.path = platform::Utf8ToUtf16(path);
    job.settings.SetFileType(2);
    job.settings.SetRecoveryMode(1);
    job.settings.SetEncryption(0);
    job.spillPath = dir.file("stdTmp.txt");
    PstClass reader;
    RecordingReport report;
    if (!OpenStoreStandard(reader, job, report)) return {"open failed"};
    NoTree tree;
    BuildStandardTree(reader, job.path, tree, nullptr);
    RecordingReport faults;
    LogReaderFaults(reader, faults);
    return faults.lines;
}

// The first 512-byte page where two images differ, as the reader names it.
std::string FirstChangedPage(const sb::Bytes& a, const sb::Bytes& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    char text[32];
    std::snprintf(text, sizeof text, "0x%zx", at / 512 * 512);
    return text;
}

TEST(FaultLog, AStandardScanNamesTheBTreePageItSkippedAndCountsWhatItSkipped) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    sb::Bytes healthy, damaged;
    sb::BuildStoreImage(spec, &healthy);
    spec.damage = {sb::Damage::ZeroLeaf()};
    sb::BuildStoreImage(spec, &damaged);
    const std::string page = FirstChangedPage(healthy, damaged);

    EXPECT_EQ(StandardScanLog(dir.write("healthy.ost", std::string(healthy.begin(), healthy.end())), dir),
              std::vector<std::string>{});
    const std::string path = dir.write("damaged.ost", std::string(damaged.begin(), damaged.end()));
    const std::vector<std::string> log = StandardScanLog(path, dir);
    EXPECT_EQ(log, (std::vector<std::string>{"Skipped: page type 0x00 at " + page + ", expected 0x81",
                                             "Damaged parts skipped: 1."}));

    // ostdump prints the same lines on standard error, after its own output.
    int rc = -1;
    const std::string err = testsupport::RunCommand("'" OSTR_TOOLS_DIR "/ostdump' --tree '" + path + "' 2>&1 >/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, log[0] + "\n" + log[1] + "\n");
}

// Past the faults the reader keeps, the count line says how many there were.
TEST(FaultLog, MoreFaultsThanTheReaderKeepsAreCounted) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.bulkMessages = 3000;
    sb::Bytes image;
    sb::BuildStoreImage(spec, &image);
    // The page type of every leaf page of the node B-tree inverted: each one
    // is refused, and the tree's root still leads to the rest.
    std::vector<std::uint64_t> leafTypes;
    for (std::size_t at = 0; at + 512 <= image.size(); at += 512)
        if (image[at + 496] == 0x81 && image[at + 497] == 0x81 && image[at + 491] == 0) leafTypes.push_back(at + 496);
    ASSERT_GT(leafTypes.size(), 64u);
    spec.damage = {sb::Damage::Flip(leafTypes)};
    sb::BuildStoreImage(spec, &image);
    const std::vector<std::string> log =
        StandardScanLog(dir.write("scribbled.ost", std::string(image.begin(), image.end())), dir);
    ASSERT_EQ(log.size(), 65u) << (log.empty() ? "" : log.back());
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(log[i].rfind("Skipped: ", 0), 0u) << log[i];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log[64], m, std::regex("Damaged parts skipped: ([0-9]+) \\(the first 64 are listed above\\)\\.")))
        << log[64];
    EXPECT_GT(std::stoul(m[1]), 64u);
}

}  // namespace
