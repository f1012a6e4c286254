// The series "Test appointment" of the sample store distlist-unicode.pst
// (every Tuesday, two instances moved) saved with ostdump --save: its .ics,
// read by python3-icalendar and python3-vobject alike, holds one override for
// each changed instance, at the start and end pffexport (pff-tools, run as a
// black box) exports for that instance's attached item.
#include <gtest/gtest.h>

#include "corpus_stores.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "writers/ical_events.h"
#include "writers/save_support.h"

namespace {

namespace fs = std::filesystem;

bool HaveTool(const std::string& name) { return !testsupport::RunCommand("command -v " + name).empty(); }

// "Aug 23, 2016 16:00:00.000000000 UTC" as "20160823T160000Z".
std::string UtcText(const std::string& exported) {
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const std::regex kTime("([A-Z][a-z]{2}) ([0-9]{2}), ([0-9]{4}) ([0-9]{2}):([0-9]{2}):([0-9]{2})\\..* UTC");
    std::smatch m;
    if (!std::regex_match(exported, m, kTime)) return "?" + exported;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (m[1] == kMonths[i]) month = i + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%s%02d%sT%s%s%sZ", m[3].str().c_str(), month, m[2].str().c_str(),
                  m[4].str().c_str(), m[5].str().c_str(), m[6].str().c_str());
    return text;
}

// "Start time" and "End time" of an exported Appointment.txt, joined by a tab.
std::string ExportedTimes(const fs::path& file) {
    std::ifstream in(file);
    std::string start, end;
    for (std::string line; std::getline(in, line);) {
        const auto value = [&] { return line.substr(line.find_first_not_of('\t', line.find(':') + 1)); };
        if (line.starts_with("Start time:")) start = UtcText(value());
        if (line.starts_with("End time:")) end = UtcText(value());
    }
    return start + "\t" + end;
}

TEST(CorpusSeries, MovedInstancesAreOverridesAtTheTimesTheOtherReaderExports) {
    if (!HaveTool("pffexport")) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "pffexport (pff-tools) is missing";
        GTEST_SKIP() << "pffexport (pff-tools) not installed";
    }
    const std::string store = std::string(OSTR_CORPUS_DIR) + "/distlist-unicode.pst";
    testsupport::TempDir dir;
    int rc = -1;
    const std::string log =
        testsupport::RunCommand("pffexport -q -m all -t '" + dir.file("pff") + "' '" + store + "' 2>&1", &rc);
    ASSERT_EQ(rc, 0) << log;
    // The series' attached items: the changed instances as the other reader sees them.
    std::set<std::string> exported;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("pff.export"))) {
        const fs::path p = e.path();
        if (p.filename() != "Appointment.txt" || p.parent_path().parent_path().parent_path().filename() != "Attachments")
            continue;
        exported.insert(ExportedTimes(p));
    }
    ASSERT_EQ(exported.size(), 2u);

    const emltest::SaveRun run = emltest::RunOstdumpSave(store, dir.file("out"));
    ASSERT_EQ(run.exitCode, 0);
    std::string path;
    for (const std::string& saved : run.saved)
        if (fs::path(saved).filename() == "Test appointment.ics") path = saved;
    ASSERT_FALSE(path.empty());
    const auto files = icaltest::ReadEvents({path});
    ASSERT_EQ(files.size(), 1u);
    const icaltest::Read& read = files.begin()->second;
    EXPECT_TRUE(read.errors.empty()) << read.errors.front();
    std::set<std::string> overrides;
    std::string uid;
    for (const icaltest::Line& e : icaltest::Agreed(read, "event")) {
        if (uid.empty()) uid = e[1];
        EXPECT_EQ(e[1], uid) << "one UID for the series and its overrides";
        if (e[2] != "-") overrides.insert(e[3] + "\t" + e[4]);
    }
    EXPECT_EQ(overrides, exported);
}

}  // namespace
