// How an ostdump save run ends when it does not end by itself: a signal
// stops it and nothing it was writing stays behind; a folder that cannot
// take the files is told before the scan, and a usage error before the
// folder is made; a folder that is not there yet is made with its parents;
// what a killed run left is cleared by the next.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <system_error>

#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kOstdump = std::string(OSTR_TOOLS_DIR) + "/ostdump";

// Whether a temporary file of a write in progress, of at least `bytes`,
// lies anywhere below `root`.
bool HasPartFile(const std::string& root, std::uintmax_t bytes = 0) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code sizeError;
        if (it->path().filename().string().ends_with(".part") && fs::file_size(it->path(), sizeError) >= bytes &&
            !sizeError)
            return true;
    }
    return false;
}

// A file being written that has taken the large attachment's first MiB.
constexpr std::uintmax_t kWellUnderway = 1u << 20;

struct SignalledRun {
    int status = -1;
    std::string out;
    bool caughtWriting = false;  // the signal came while a file was being written
};

// Whether `signal` sent to process `pid` waits to be taken.
bool Pending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Runs `ostdump --save out --as FORMAT store` with its own temporary folder
// and sends `signal` the moment a file is being written: the run is frozen
// (SIGSTOP) while the temporary file is seen, so the signal lands mid-file.
// With `second`, that signal follows: another one is sent with the first
// while the run is frozen, so that both are taken before it goes on; the
// same one is sent again once the first has been taken.
SignalledRun SaveAndSignal(const std::string& store, const std::string& out, const std::string& tmp, const char* format,
                  int signal, int second = 0) {
    SignalledRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::execl(kOstdump.c_str(), "ostdump", "--save", out.c_str(), "--as", format, store.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    bool exited = false;
    while (!run.caughtWriting && !exited) {
        if (HasPartFile(out, kWellUnderway)) {
            ::kill(child, SIGSTOP);
            run.caughtWriting = HasPartFile(out, kWellUnderway);
            if (!run.caughtWriting) ::kill(child, SIGCONT);
        }
        exited = ::waitpid(child, &run.status, WNOHANG) == child;
    }
    if (!exited) {
        ::kill(child, signal);
        if (second != 0 && second != signal) ::kill(child, second);
        ::kill(child, SIGCONT);
        if (second == signal) {
            for (int wait = 0; wait < 1000000 && Pending(child, signal); ++wait) ::sched_yield();
            ::kill(child, second);
        }
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
    ::close(pipeFds[0]);
    if (!exited) ::waitpid(child, &run.status, 0);
    return run;
}

// Ctrl-C, kill and a closed terminal, while a 40 MiB attachment is being
// written: no temporary file anywhere, no spill file, the total line, and
// the status 128 + the signal.
TEST(SaveRunEnd, ASignalStopsTheRunAndLeavesNothingBehind) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.hostileItems = true;
    storebuilder::WriteStore(spec, dir.file("store.pst"));
    const struct {
        int signal;
        const char* format;
    } cases[] = {{SIGINT, "msg"}, {SIGTERM, "eml"}, {SIGHUP, "msg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string out = dir.file("out-" + std::to_string(c.signal));
        const std::string tmp = dir.file("tmp-" + std::to_string(c.signal));
        fs::create_directory(tmp);
        SignalledRun run;
        // A run that ends before a large file is caught (a busy machine) is tried again.
        for (int attempt = 0; attempt < 5 && !run.caughtWriting; ++attempt) {
            fs::remove_all(out);
            run = SaveAndSignal(dir.file("store.pst"), out, tmp, c.format, c.signal);
        }
        ASSERT_TRUE(run.caughtWriting);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 128 + c.signal);
        EXPECT_NE(run.out.find("total\t"), std::string::npos) << run.out;
        EXPECT_FALSE(HasPartFile(out));
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

// A signal while a large file is written beside an appointment's calendar
// file: the item fails as stopped (a calendar without the file would not be
// the item), and neither the calendar nor the file stays.
TEST(SaveRunEnd, ASignalDuringAFileBesideACalendarFailsItsItem) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    storebuilder::FolderSpec folder{0x9E02, storebuilder::folder::IpmSubtree, u"Huge", true, "IPF.Appointment", false, {}};
    storebuilder::MessageSpec appointment;
    appointment.messageClass = "IPM.Appointment";
    appointment.subject = u"Huge attachment";
    appointment.time = storebuilder::kBaseTime;
    appointment.attachments.push_back(
        {u"huge.bin", u"huge.bin", u"application/octet-stream", storebuilder::Bytes(40u << 20, 0x5A), 0, nullptr});
    folder.messages.push_back(appointment);
    spec.extraFolders.push_back(folder);
    storebuilder::WriteStore(spec, dir.file("store.pst"));
    const std::string out = dir.file("out");
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    SignalledRun run;
    for (int attempt = 0; attempt < 5 && !run.caughtWriting; ++attempt) {
        fs::remove_all(out);
        run = SaveAndSignal(dir.file("store.pst"), out, tmp, "eml", SIGTERM);
    }
    ASSERT_TRUE(run.caughtWriting);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 128 + SIGTERM);
    const std::string huge = out + "/Top of Information Store/Huge/";
    EXPECT_NE(run.out.find("\tcannot write " + huge + "Huge attachment - huge.bin: the save was stopped\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Huge attachment.ics"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_empty(huge));
    EXPECT_TRUE(fs::is_empty(tmp));
}

// A second signal ends the run at once, as documented, and still leaves
// neither the file being written nor the spill file: two of the three
// signals taken together while a 40 MiB attachment is written, and each
// one twice in a row.
TEST(SaveRunEnd, ASecondSignalEndsTheRunAndLeavesNothingBehind) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.hostileItems = true;
    storebuilder::WriteStore(spec, dir.file("store.pst"));
    const struct {
        int first, second;
    } cases[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGHUP, SIGINT},
                 {SIGINT, SIGINT},  {SIGTERM, SIGTERM}, {SIGHUP, SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second));
        const std::string name = std::to_string(c.first) + "-" + std::to_string(c.second);
        const std::string out = dir.file("out-" + name);
        const std::string tmp = dir.file("tmp-" + name);
        fs::create_directory(tmp);
        SignalledRun run;
        for (int attempt = 0; attempt < 5 && !run.caughtWriting; ++attempt) {
            fs::remove_all(out);
            run = SaveAndSignal(dir.file("store.pst"), out, tmp, "eml", c.first, c.second);
        }
        ASSERT_TRUE(run.caughtWriting);
        if (c.first != c.second) {
            // Both were taken before the run went on: the second ended it.
            ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
            EXPECT_TRUE(WTERMSIG(run.status) == c.first || WTERMSIG(run.status) == c.second) << WTERMSIG(run.status);
        } else {
            // The run may have ended by itself between the two.
            EXPECT_TRUE((WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.first) ||
                        (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + c.first))
                << run.status;
        }
        EXPECT_FALSE(HasPartFile(out));
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

// The output folder is tried before the scan: one that cannot be made or
// written fails at once with the reason (no store line: nothing was
// scanned); one whose parents are missing is made with them.
TEST(SaveRunEnd, TheOutputFolderIsTriedBeforeTheScan) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    const std::string store = dir.file("store.pst");
    storebuilder::WriteStore(spec, store);
    const std::string file = dir.write("a-file", "x");
    const struct {
        std::string folder;
        std::string reason;  // "" when the save goes on
    } cases[] = {
        {file + "/out", "cannot open the folder " + file + "/out: Not a directory"},
        {"/proc/self/ostr-out", "cannot create the folder /proc/self/ostr-out"},
        {"/proc/self/fdinfo", "cannot write in the folder /proc/self/fdinfo/"},
        {dir.file("new/deeper/folder"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        int code = -1;
        const std::string said =
            testsupport::RunCommand(kOstdump + " --save '" + c.folder + "' '" + store + "' 2>&1", &code);
        if (c.reason.empty()) {
            EXPECT_EQ(code, 0) << said;
            EXPECT_TRUE(fs::is_directory(c.folder));
            EXPECT_NE(said.find("\ntotal\t"), std::string::npos);
            continue;
        }
        EXPECT_EQ(code, 1);
        EXPECT_EQ(said.rfind("ostdump: " + c.reason, 0), 0u) << said;
        EXPECT_EQ(said.find("store\t"), std::string::npos) << said;
    }
}

// A TMPDIR that cannot hold the spill file (missing, a file): every command
// that needs one says why and exits 1; the deep scan, which needs none,
// goes on. Nothing aborts.
TEST(SaveRunEnd, AnUnusableTmpdirIsToldNotAnAbort) {
    testsupport::TempDir dir;
    const std::string store = dir.file("store.pst");
    storebuilder::WriteStore({}, store);
    // A snapshot of each kind of scan to load, made while TMPDIR is fine.
    for (const char* mode : {"standard", "deep"})
        testsupport::RunCommand(kOstdump + " --mode " + mode + " --save-snapshot '" + dir.file(mode) + ".snap' '" +
                                store + "' >/dev/null 2>&1");
    const std::string file = dir.write("a-file", "x");
    const struct {
        std::string tmpdir, reason;
    } tmpdirs[] = {
        {dir.file("missing"), "the temporary folder " + dir.file("missing") + " (TMPDIR) cannot be used: No such file or directory"},
        {file, "the temporary folder " + file + " (TMPDIR) cannot be used: Not a directory"},
    };
    const struct {
        std::string args;
        bool needsSpill;
    } commands[] = {
        {"--items '" + store + "'", true},
        {"--mode advanced --tree '" + store + "'", true},
        {"--save '" + dir.file("out") + "' '" + store + "'", true},
        {"--save-snapshot '" + dir.file("s.snap") + "' '" + store + "'", true},
        {"--load-snapshot '" + dir.file("standard.snap") + "' --items", true},
        {"--mode deep --items '" + store + "'", false},
        {"--load-snapshot '" + dir.file("deep.snap") + "' --items", false},
    };
    for (const auto& t : tmpdirs) {
        for (const auto& c : commands) {
            SCOPED_TRACE(t.tmpdir + " " + c.args);
            int code = -1;
            const std::string said =
                testsupport::RunCommand("TMPDIR='" + t.tmpdir + "' " + kOstdump + " " + c.args + " 2>&1", &code);
            if (!c.needsSpill) {
                EXPECT_EQ(code, 0) << said;
                continue;
            }
            EXPECT_EQ(code, 1) << said;
            EXPECT_NE(said.find("ostdump: cannot create a spill file: " + t.reason + "\n"), std::string::npos) << said;
        }
    }
}

// The temporary folder is TMPDIR, else /tmp: an empty TMPDIR is unset, and
// TMP, TEMP and TEMPDIR are not read. A folder too full to hold the spill
// file is told as such and the scan fails (exit 1), as when none can be
// made; nothing of the store is counted as damaged for it.
TEST(SaveRunEnd, TheTemporaryFolderIsTmpdirElseTmpAndAFullOneIsNoDamage) {
    testsupport::TempDir dir;
    const std::string store = dir.file("store.pst");
    storebuilder::WriteStore({}, store);
    const std::string missing = dir.file("missing");
    for (const std::string& env : {std::string("TMPDIR= "), "env -u TMPDIR TMP='" + missing + "' TEMP='" + missing +
                                                  "' TEMPDIR='" + missing + "' "}) {
        SCOPED_TRACE(env);
        int code = -1;
        const std::string said = testsupport::RunCommand(env + kOstdump + " --items '" + store + "' 2>&1", &code);
        EXPECT_EQ(code, 0) << said;
        EXPECT_EQ(said.find("ostdump:"), std::string::npos) << said;
    }

    // A folder that is full: a small file system filled up where this runs
    // as root and may mount one; everywhere a file-size limit, which fails
    // the spill file's writes as a full folder does (SIGXFSZ ignored, as the
    // write then fails instead).
    struct Full {
        std::string prefix, reason;
    };
    std::vector<Full> fulls;
    fs::create_directory(dir.file("limited"));
    fulls.push_back({"trap '' XFSZ; ulimit -f 1; TMPDIR='" + dir.file("limited") + "' ",
                     "(File too large)"});
    const std::string mount = dir.file("tiny");
    fs::create_directory(mount);
    int mounted = -1;
    if (::geteuid() == 0)
        testsupport::RunCommand("mount -t tmpfs -o size=64k tmpfs '" + mount + "' 2>/dev/null", &mounted);
    if (mounted == 0) {
        testsupport::RunCommand("dd if=/dev/zero of='" + mount + "/fill' bs=4k 2>/dev/null");
        fulls.push_back({"TMPDIR='" + mount + "' ", "the temporary folder " + mount + " is full: the spill file "});
    }
    for (const Full& f : fulls) {
        for (const char* mode : {"standard", "advanced"}) {
            SCOPED_TRACE(f.prefix + mode);
            int code = -1;
            const std::string said = testsupport::RunCommand(
                "sh -c \"" + f.prefix + kOstdump + " --mode " + mode + " --save '" + dir.file("out") + "' '" + store +
                    "' 2>&1\"",
                &code);
            EXPECT_EQ(code, 1) << said;
            EXPECT_NE(said.find("ostdump: "), std::string::npos) << said;
            EXPECT_NE(said.find(f.reason), std::string::npos) << said;
            EXPECT_EQ(said.find("Skipped"), std::string::npos) << said;
            EXPECT_EQ(said.find("Damaged parts skipped"), std::string::npos) << said;
            EXPECT_EQ(said.find("saved\t"), std::string::npos) << said;
        }
    }
    // Where none could be mounted, the file-size limit alone stood for a full folder.
    if (mounted == 0) testsupport::RunCommand("umount '" + mount + "'");
}

// A usage error is told before anything is made: the snapshot load given
// an option of the scan it does not run leaves no output folder behind.
TEST(SaveRunEnd, AUsageErrorMakesNoOutputFolder) {
    testsupport::TempDir dir;
    const std::string snapshot = dir.write("snap.OSTQRV", "x");
    const std::string scanOptions[] = {"--mode deep", "--file-type 2", "--encoding 1", "--find-base",
                                       "--save-snapshot '" + dir.file("s") + "'"};
    for (const std::string& scanOption : scanOptions) {
        SCOPED_TRACE(scanOption);
        const std::string out = dir.file("new/out");
        int code = -1;
        testsupport::RunCommand(kOstdump + " --load-snapshot '" + snapshot + "' " + scanOption + " --save '" + out +
                                    "' 2>/dev/null",
                                &code);
        EXPECT_EQ(code, 2);
        EXPECT_FALSE(fs::exists(dir.file("new")));
        EXPECT_FALSE(fs::exists(dir.file("s")));
    }
}

// A run killed outright (nothing can clean up after SIGKILL) leaves its
// temporary file; the next save into the folder clears it, and leaves alone
// a file of a run still going and anything not of our naming.
TEST(SaveRunEnd, AKilledRunsTemporaryFileIsClearedByTheNextSave) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    const std::string store = dir.file("store.pst");
    storebuilder::WriteStore(spec, store);
    const std::string out = dir.file("out");
    fs::create_directories(out);
    // A process id that is no process's: a child that has ended and been reaped.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string abandoned = ".ostr-" + std::to_string(gone) + "-0-0badf00d.part";
    const std::string live = ".ostr-" + std::to_string(::getpid()) + "-0-0badf00d.part";
    for (const std::string& name : {abandoned, live, std::string(".ostr-notes.part"), std::string("mine.part")})
        std::ofstream(out + "/" + name) << "x";
    int code = -1;
    testsupport::RunCommand(kOstdump + " --save '" + out + "' '" + store + "' 2>/dev/null", &code);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(out + "/" + abandoned));
    for (const char* kept : {".ostr-notes.part", "mine.part"}) EXPECT_TRUE(fs::exists(out + "/" + kept)) << kept;
    EXPECT_TRUE(fs::exists(out + "/" + live));
}

}  // namespace
