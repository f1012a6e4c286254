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
#include <string>
#include <vector>

#include "storebuilder/meeting_content.h"
#include "storebuilder/store_spec.h"
#include "writers/ical_events.h"
#include "writers/save_support.h"

namespace {

namespace sb = storebuilder;
namespace fs = std::filesystem;
using icaltest::Agreed;
using icaltest::Line;
using icaltest::Read;
using icaltest::ReadEvents;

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
    ASSERT_EQ(files.size(), 6u);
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
    // request's, the response's and the cancellation's calendar parts and in
    // the calendar item;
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
    EXPECT_EQ(meetingFiles.size(), 4u);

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
