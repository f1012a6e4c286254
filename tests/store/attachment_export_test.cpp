// The attachments ostdump --items --with-attachments prints for the real
// stores, against what pffexport (pff-tools, run as a black box) exports from
// them: for every exported item with attachments, an item of ours with the
// same attachment file names and sizes.
//
// Differences that remain, and how they are compared:
// - An attached item is exported as a folder of text files; ours prints the
//   size of the item's stored data. Both count as one "<item>", size aside.
// - pffexport names an attachment without a file name (OLE objects whose
//   only name is a display name such as "Picture (Device Independent
//   Bitmap)") "Attachment.txt"; ours prints the display name. Such an
//   attachment compares by size alone.
// - pffexport also exports the attachments of attached items; the listing
//   shows the attachments of the items of a folder only, so those are left out.
// - pffexport exports meeting requests (IPM.Schedule.Meeting.*) without their
//   attachments; ours lists them (an "Invitation.pdf" in sample-unicode.ost),
//   so the attachments of those items are left out of the comparison.
#include <gtest/gtest.h>

#include "corpus_stores.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// One item's attachments: "name<TAB>size" each, sorted.
using Attachments = std::vector<std::string>;
using StoreView = std::vector<Attachments>;

const char* const kAttachedItem = "<item>";
const char* const kNoFileName = "Attachment.txt";

bool HaveTool(const std::string& name) { return !testsupport::RunCommand("command -v " + name).empty(); }

StoreView FromExport(const fs::path& top) {
    static const std::regex kItem("(?!Folder)[A-Za-z]+[0-9]{5}");
    static const std::regex kNumbered("[0-9]+_(.*)");
    StoreView view;
    std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_directory()) continue;
            const std::string name = entry.path().filename().string();
            if (!std::regex_match(name, kItem)) {
                walk(entry.path());
                continue;
            }
            const fs::path attachments = entry.path() / "Attachments";
            if (!fs::is_directory(attachments)) continue;
            Attachments list;
            for (const auto& a : fs::directory_iterator(attachments)) {
                if (a.is_directory()) {
                    list.push_back(kAttachedItem);
                    continue;
                }
                std::smatch m;
                const std::string file = a.path().filename().string();
                list.push_back((std::regex_match(file, m, kNumbered) ? m[1].str() : file) + "\t" +
                               std::to_string(a.file_size()));
            }
            std::sort(list.begin(), list.end());
            if (!list.empty()) view.push_back(list);
        }
    };
    walk(top);
    return view;
}

StoreView FromDump(const std::string& dump) {
    StoreView view;
    Attachments current;
    bool meeting = false;
    auto flush = [&] {
        std::sort(current.begin(), current.end());
        if (!current.empty() && !meeting) view.push_back(current);
        current.clear();
    };
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.empty() || f[0] != "attachment") {
            flush();
            meeting = f.size() > 1 && f[0] == "item" && f[1].rfind("IPM.Schedule.Meeting", 0) == 0;
            continue;
        }
        if (f.size() != 5) {
            ADD_FAILURE() << "attachment line of " << f.size() << " fields: " << line;
            continue;
        }
        current.push_back(f[4] == "5" ? std::string(kAttachedItem) : f[2] + "\t" + f[3]);
    }
    flush();
    return view;
}

std::string SizeOf(const std::string& entry) {
    const auto tab = entry.rfind('\t');
    return tab == std::string::npos ? std::string() : entry.substr(tab + 1);
}

// The same attachments, where the other reader's "Attachment.txt" stands for
// any name of the same size.
bool Same(const Attachments& ours, const Attachments& theirs) {
    if (ours.size() != theirs.size()) return false;
    std::multiset<std::string> left(ours.begin(), ours.end());
    std::multiset<std::string> sizes;
    for (const std::string& t : theirs) {
        if (t.rfind(std::string(kNoFileName) + "\t", 0) == 0) {
            sizes.insert(SizeOf(t));
            continue;
        }
        const auto it = left.find(t);
        if (it == left.end()) return false;
        left.erase(it);
    }
    std::multiset<std::string> rest;
    for (const std::string& l : left) rest.insert(SizeOf(l));
    return rest == sizes;
}

std::string Show(const Attachments& list) {
    std::string out;
    for (const std::string& a : list) out += "  " + a + "\n";
    return out;
}

class AttachmentExport : public ::testing::TestWithParam<const char*> {};

TEST_P(AttachmentExport, NamesAndSizesAreThoseTheOtherReaderExports) {
    if (!HaveTool("pffexport")) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "pffexport (pff-tools) is missing";
        GTEST_SKIP() << "pffexport (pff-tools) not installed";
    }
    const std::string store = std::string(OSTR_CORPUS_DIR) + "/" + GetParam();
    testsupport::TempDir dir;
    int rc = -1;
    const std::string log =
        testsupport::RunCommand("pffexport -q -m items -t '" + dir.file("pff") + "' '" + store + "' 2>&1", &rc);
    ASSERT_EQ(rc, 0) << log;
    const StoreView exported = FromExport(dir.file("pff.export"));
    const std::string dump =
        testsupport::RunCommand("TZ=UTC '" OSTR_TOOLS_DIR "/ostdump' --items --with-attachments '" + store + "'", &rc);
    ASSERT_EQ(rc, 0) << dump;
    StoreView ours = FromDump(dump);
    // Exact lists pair first, so a list with "Attachment.txt" takes only what is left.
    StoreView theirsLeft;
    for (const Attachments& theirs : exported) {
        const auto it = std::find(ours.begin(), ours.end(), theirs);
        if (it == ours.end()) {
            theirsLeft.push_back(theirs);
            continue;
        }
        ours.erase(it);
    }
    for (const Attachments& theirs : theirsLeft) {
        const auto it = std::find_if(ours.begin(), ours.end(), [&](const Attachments& o) { return Same(o, theirs); });
        if (it == ours.end()) {
            ADD_FAILURE() << "no item of ours has the attachments\n" << Show(theirs);
            continue;
        }
        ours.erase(it);
    }
    for (const Attachments& extra : ours) ADD_FAILURE() << "the other reader exports no item with\n" << Show(extra);
}

INSTANTIATE_TEST_SUITE_P(Stores, AttachmentExport,
                         testsupport::CorpusStoreNames(), testsupport::CorpusStoreTestName());

}  // namespace
