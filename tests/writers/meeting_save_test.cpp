// Meetings of the builder's standard store saved through ostdump --save and
// read back by both of Debian's iCalendar parsers (python3-icalendar and
// python3-vobject, tests/writers/ical_events.py): a series with a moved, an
// edited and a deleted instance; a request, its response and the calendar
// item of one meeting; an appointment with three files, one beside its
// calendar file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "full_folder.h"
#include "storebuilder/meeting_content.h"
#include "storebuilder/store_spec.h"
#include "writers/ical_events.h"
#include "writers/save_service.h"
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
         "Agenda of the weekly sync.\\n", "mailto:olivia@example.com", "-"},
        {"event", uid, "20240319T130000Z", "20240320T180000Z", "20240320T190000Z", "Weekly sync", "Room 4.01",
         "Agenda of the weekly sync.\\n", "-", "-"},
        {"event", uid, "20240402T130000Z", "20240402T130000Z", "20240402T140000Z", "Weekly sync: planning", "Room 7",
         "Planning for the next quarter.\\n", "-", "-"},
    };
    EXPECT_EQ(events, wantEvents);
    EXPECT_EQ(Agreed(series, "exdate"), (std::vector<Line>{{"exdate", uid, "20240326T130000Z"}}));

    // One meeting, one UID: its global object id in hexadecimal, in the
    // request's, the response's and the cancellation's calendar parts and in
    // the calendar item;
    // the item's organiser by the address of the recipient flagged as such;
    // each version's sequence as stored, so the cancellation (1) replaces
    // the request (0), and none where the item holds none.
    const std::map<std::string, std::string> sequences = {{"Budget review.eml", "0"},
                                                          {"Accepted: Budget review.eml", "0"},
                                                          {"Canceled: Budget review.eml", "1"},
                                                          {"Budget review.ics", "-"}};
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
            const auto want = sequences.find(name);
            EXPECT_EQ(e[9], want == sequences.end() ? "?" : want->second) << name;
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

// ostdump --save run in a child process under a file-size limit of `limit`
// bytes (RLIMIT_FSIZE, SIGXFSZ ignored: what `ulimit -f` gives a shell's
// programs): its standard output, and its exit status in *code.
std::string SaveUnderFileSizeLimit(const std::string& store, const std::string& out, rlim_t limit, int* code) {
    *code = -1;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const std::string ostdump = std::string(OSTR_TOOLS_DIR) + "/ostdump";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(100);
        ::execl(ostdump.c_str(), "ostdump", "--save", out.c_str(), store.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) *code = WEXITSTATUS(status);
    return said;
}

// The lines of `said` that start with `kind` and a tab.
std::vector<std::string> LinesOf(const std::string& said, const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + "\t", 0) == 0) lines.push_back(line);
    return lines;
}

// Whether anything below `root` is a temporary file of a write or a file
// named for the calendar `stem` other than the calendar itself.
std::vector<std::string> Leftovers(const std::string& root, const std::string& stem) {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".part") || (name.rfind(stem + " - ", 0) == 0)) left.push_back(e.path().string());
    }
    return left;
}

const std::string kWithFiles = "Meeting with attachments (jpg, pdf, text)";
// The node of that appointment in the store the builder wrote.
std::uint64_t WithFilesNid(const sb::Manifest& m) {
    for (const sb::FolderInfo& f : m.folders)
        for (const sb::ItemInfo& i : f.items)
            if (i.subject == kWithFiles) return i.nid;
    return 0;
}

constexpr char kNotBeside[] = "attachment 2: could not be written beside the calendar file: cannot write ";

// The appointment whose agenda (300 KiB) goes beside its calendar file,
// saved where that file cannot be written: under a file-size limit smaller
// than the agenda (ostdump, in a child process) and into a folder too small
// for it (the save service, as the window's Save uses it). The calendar file
// is written without the agenda; the item is damaged, with the reason; no
// part of the agenda stays; ostdump exits 2.
TEST(BesideFiles, AFileThatCannotBeWrittenBesideMakesItsItemDamaged) {
    testsupport::TempDir dir;
    const std::uint64_t nid = WithFilesNid(sb::WriteStore({}, dir.file("store.pst")));
    ASSERT_NE(nid, 0u);

    // Under the limit: the calendar file fits, the agenda does not (nor a
    // mail that holds more than the agenda, which fails as any file does).
    const std::string limited = dir.file("limited");
    int code = -1;
    const std::string said = SaveUnderFileSizeLimit(dir.file("store.pst"), limited, sb::kMeetingLargeFileBytes * 7 / 8, &code);
    EXPECT_EQ(code, 2) << said;
    for (const std::string& failed : LinesOf(said, "failed")) {
        EXPECT_TRUE(failed.ends_with(".eml: File too large")) << failed;
        EXPECT_EQ(failed.find(kWithFiles), std::string::npos) << failed;
    }
    const std::vector<std::string> damaged = LinesOf(said, "damaged");
    ASSERT_EQ(damaged.size(), 1u) << said;
    const std::string calendar = "/Meetings/" + kWithFiles + ".ics\t";
    EXPECT_NE(damaged[0].find(calendar + kNotBeside), std::string::npos) << damaged[0];
    EXPECT_TRUE(damaged[0].ends_with(" - agenda.pdf: File too large")) << damaged[0];
    EXPECT_EQ(said.find(kWithFiles + ".ics\n"), std::string::npos);  // no saved line for it
    EXPECT_EQ(Leftovers(limited, kWithFiles), std::vector<std::string>());

    // Into a full folder: the service the window's Save goes through.
    std::string why;
    std::unique_ptr<PstClass> reader = readertest::OpenStandard(dir.file("store.pst"), 2, 0, dir, &why);
    ASSERT_TRUE(reader) << why;
    reader->LoadNamedPropertyMap();
    testsupport::FullFolder full(dir.file("full"), 64 << 10);
    SaveService service(*reader);
    ASSERT_TRUE(service.SetOutputFolder(dir.file("full"), &why)) << why;
    SaveOutcome outcome;
    {
        const auto scope = full.Full();
        outcome = service.SaveItem({nid, {}});
    }
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    ASSERT_TRUE(outcome.damaged());
    EXPECT_EQ(outcome.DamageText().rfind(std::string(kNotBeside) + full.Path() + "/" + kWithFiles + " - agenda.pdf: ", 0), 0u)
        << outcome.DamageText();
    EXPECT_NE(outcome.DamageText().find(full.Mounted() ? "No space left on device" : "File too large"),
              std::string::npos)
        << outcome.DamageText();
    EXPECT_EQ(full.Names(), std::vector<std::string>{kWithFiles + ".ics"});
    // The calendar holds the two files it could take, and no ATTACH to the agenda.
    const auto read = ReadEvents({full.Path() + "/" + kWithFiles + ".ics"});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read.begin()->second.errors.empty()) << read.begin()->second.errors.front();
    const std::vector<Line> attach = Agreed(read.begin()->second, "attach");
    ASSERT_EQ(attach.size(), 2u);
    for (const Line& a : attach) EXPECT_TRUE(a[4].starts_with("binary:")) << a[4];
}

// A stop while the agenda is written beside the calendar file ends the item
// as a stop ends any file: it fails, "the save was stopped", and neither the
// calendar nor the agenda stays.
TEST(BesideFiles, AStopWhileOneIsWrittenFailsTheItem) {
    testsupport::TempDir dir;
    const std::uint64_t nid = WithFilesNid(sb::WriteStore({}, dir.file("store.pst")));
    ASSERT_NE(nid, 0u);
    std::string why;
    std::unique_ptr<PstClass> reader = readertest::OpenStandard(dir.file("store.pst"), 2, 0, dir, &why);
    ASSERT_TRUE(reader) << why;
    reader->LoadNamedPropertyMap();
    const std::unique_ptr<ItemRecord> item = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), nid);
    ASSERT_TRUE(item);
    const std::string out = dir.file("out");
    SaveService service(*reader);
    ASSERT_TRUE(service.SetOutputFolder(out, &why)) << why;
    BusyFlag busy;
    ASSERT_TRUE(busy.BeginOperation());
    reader->SetBusyFlag(&busy);
    busy.RequestStop();
    const SaveOutcome stopped = service.SaveRecord(*item, nid, {});
    reader->SetBusyFlag(nullptr);
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.reason, "cannot write " + out + "/" + kWithFiles + " - agenda.pdf: the save was stopped");
    EXPECT_TRUE(fs::is_empty(out));
    // Saved again without a stop, the item is whole.
    const SaveOutcome saved = service.SaveRecord(*item, nid, {});
    ASSERT_TRUE(saved.ok()) << saved.reason;
    EXPECT_FALSE(saved.damaged()) << saved.DamageText();
    EXPECT_EQ(fs::file_size(out + "/" + kWithFiles + " - agenda.pdf"), sb::kMeetingLargeFileBytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, MeetingSave, ::testing::Values(sb::Format::Unicode, sb::Format::Ansi),
                         [](const auto& info) { return std::string(sb::FormatName(info.param)); });

}  // namespace
