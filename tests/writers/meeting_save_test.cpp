// Meetings of the builder's standard store saved through ostdump --save and
// read back by both of Debian's iCalendar parsers (python3-icalendar and
// python3-vobject, tests/writers/ical_events.py): a series with a moved, an
// edited and a deleted instance; a request, its response and the calendar
// item of one meeting; an appointment with three files, one beside its
// calendar file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "storebuilder/meeting_content.h"
#include "storebuilder/store_spec.h"
#include "writers/save_support.h"

namespace {

namespace sb = storebuilder;
namespace fs = std::filesystem;

using Line = std::vector<std::string>;

// What the two parsers read of one file: its lines without the parser's
// name, per parser.
struct Read {
    std::map<std::string, std::vector<Line>> byParser;
    std::vector<std::string> errors;
};

std::map<std::string, Read> ReadEvents(const std::vector<std::string>& paths) {
    std::string command = "/usr/bin/python3 " OSTR_SOURCE_DIR "/tests/writers/ical_events.py";
    for (const std::string& p : paths) command += " '" + p + "'";
    int rc = -1;
    const std::string out = testsupport::RunCommand(command + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    std::map<std::string, Read> files;
    Read* current = nullptr;
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
        Line f;
        for (std::size_t a = 0, b; a <= text.size(); a = b + 1) {
            b = text.find('\t', a);
            if (b == std::string::npos) b = text.size();
            f.push_back(text.substr(a, b - a));
        }
        if (f[0] == "file" && f.size() == 2) {
            current = &files[fs::path(f[1]).filename().string()];
        } else if (!current || f.size() < 3) {
            ADD_FAILURE() << "unexpected output: " << text;
        } else if (f[0] == "error") {
            current->errors.push_back(f[1] + ": " + f[2]);
        } else {
            const std::string parser = f[1];
            f.erase(f.begin() + 1);
            current->byParser[parser].push_back(f);
        }
    }
    return files;
}

// The lines of kind `kind` both parsers read alike; a difference fails.
std::vector<Line> Agreed(const Read& read, const std::string& kind) {
    std::vector<Line> out;
    for (const auto& [parser, lines] : read.byParser)
        for (const Line& l : lines)
            if (l[0] == kind) out.push_back(l);
    const auto ical = read.byParser.find("icalendar"), vob = read.byParser.find("vobject");
    EXPECT_TRUE(ical != read.byParser.end() && vob != read.byParser.end());
    if (ical != read.byParser.end() && vob != read.byParser.end()) {
        std::vector<Line> a, b;
        for (const Line& l : ical->second) if (l[0] == kind) a.push_back(l);
        for (const Line& l : vob->second) if (l[0] == kind) b.push_back(l);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "icalendar and vobject read the " << kind << " lines differently";
        return a;
    }
    return out;
}

class MeetingSave : public ::testing::TestWithParam<sb::Format> {};

TEST_P(MeetingSave, OverridesMeetingIdsAndFilesReadByBothParsers) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.format = GetParam();
    sb::WriteStore(spec, dir.file("store.pst"));
    const emltest::SaveRun run = emltest::RunOstdumpSave(dir.file("store.pst"), dir.file("out"));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.failed.empty()) << run.failed.front();

    fs::path meetings;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("out")))
        if (e.is_directory() && e.path().filename() == "Meetings") meetings = e.path();
    ASSERT_FALSE(meetings.empty());
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(meetings))
        if (e.path().extension() == ".ics" || e.path().extension() == ".eml") paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    const auto files = ReadEvents(paths);
    ASSERT_EQ(files.size(), 5u);
    for (const auto& [name, read] : files) EXPECT_TRUE(read.errors.empty()) << name << ": " << read.errors.front();

    // The series: the master, its deleted instance, and one override each
    // for the moved and the edited instance, at their own times.
    ASSERT_TRUE(files.count("Weekly sync.ics"));
    const Read& series = files.at("Weekly sync.ics");
    const std::string uid = sb::kSeriesUid;
    const std::vector<Line> events = Agreed(series, "event");
    const std::vector<Line> wantEvents = {
        {"event", uid, "-", "20240305T140000Z", "20240305T150000Z", "Weekly sync", "Room 4.01",
         "Agenda of the weekly sync.\\n", "mailto:olivia@example.com"},
        {"event", uid, "20240319T130000Z", "20240320T180000Z", "20240320T190000Z", "Weekly sync", "Room 4.01",
         "Agenda of the weekly sync.\\n", "-"},
        {"event", uid, "20240402T130000Z", "20240402T130000Z", "20240402T140000Z", "Weekly sync: planning", "Room 7",
         "Planning for the next quarter.\\n", "-"},
    };
    EXPECT_EQ(events, wantEvents);
    EXPECT_EQ(Agreed(series, "exdate"), (std::vector<Line>{{"exdate", uid, "20240326T130000Z"}}));

    // One meeting, one UID: its global object id in hexadecimal, in the
    // request's and the response's calendar parts and in the calendar item;
    // the item's organiser by the address of the recipient flagged as such.
    std::vector<std::string> meetingFiles;
    for (const auto& [name, read] : files) {
        for (const Line& e : Agreed(read, "event")) {
            if (e[5].find("Budget review") == std::string::npos) continue;
            meetingFiles.push_back(name);
            EXPECT_EQ(e[1], sb::kMeetingGlobalIdHex) << name;
            EXPECT_EQ(e[3], "20240314T140000Z") << name;
            if (name.ends_with(".ics")) {
                EXPECT_EQ(e[8], "mailto:olivia@example.com");
            }
        }
    }
    EXPECT_EQ(meetingFiles.size(), 3u);

    // The files: two inline, the large one beside the calendar file.
    const std::string withFiles = "Meeting with attachments (jpg, pdf, text)";
    ASSERT_TRUE(files.count(withFiles + ".ics"));
    std::vector<Line> attach = Agreed(files.at(withFiles + ".ics"), "attach");
    ASSERT_EQ(attach.size(), 3u);
    std::map<std::string, Line> byName;
    for (const Line& a : attach) byName[a[3]] = a;
    EXPECT_EQ(byName["photo.jpg"][2], "image/jpeg");
    EXPECT_TRUE(byName["photo.jpg"][4].starts_with("binary:2048:")) << byName["photo.jpg"][4];
    EXPECT_EQ(byName["notes.txt"][2], "text/plain");
    EXPECT_TRUE(byName["notes.txt"][4].starts_with("binary:37:")) << byName["notes.txt"][4];
    EXPECT_EQ(byName["agenda.pdf"][2], "application/pdf");
    EXPECT_EQ(byName["agenda.pdf"][4], "uri:" + withFiles + " - agenda.pdf");
    const fs::path beside = meetings / (withFiles + " - agenda.pdf");
    ASSERT_TRUE(fs::exists(beside));
    EXPECT_EQ(fs::file_size(beside), sb::kMeetingLargeFileBytes);
    std::ifstream in(beside, std::ios::binary);
    std::string head(9, '\0');
    in.read(head.data(), 9);
    EXPECT_EQ(head, "%PDF-1.4\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, MeetingSave, ::testing::Values(sb::Format::Unicode, sb::Format::Ansi),
                         [](const auto& info) { return std::string(sb::FormatName(info.param)); });

}  // namespace
