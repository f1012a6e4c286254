// What a user sees of every item, as window-probe finds it: the store opened
// through the Open dialog, every folder and every row clicked, and what is on
// top at the centre of the File Viewer checked against the item's record.
// Real stores and builder stores of each format.
#include <QWebEnginePage>

#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <map>
#include <sstream>
#include <tuple>

#include "app/temp_folder.h"
#include "damaged_items.h"
#include "model/item_preview.h"
#include "gui/scan_fixture.h"
#include "store/messaging/item_record.h"
#include "store/messaging/decompress_rtf.h"
#include "store/messaging/rtf_reader.h"
#include "ui/controls/static_viewer.h"
#include "ui/controls/web_browser.h"
#include "ui/probe/window_probe.h"

using namespace scantest;

namespace {

bool StartsNoCase(const CString& s, std::u16string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(s[i]) != std::towlower(prefix[i])) return false;
    return true;
}

bool HasText(const ItemRecord& item, const ItemText& field) {
    return field && !ToQString(item.Text16(field)).trimmed().isEmpty();
}

// Text a reader can read in an HTML page, roughly: what is left without the
// head, comments, tags and non-breaking spaces.
bool HtmlHasText(std::string html) {
    auto cut = [&](const std::string& open, const std::string& close) {
        for (std::size_t at; (at = html.find(open)) != std::string::npos;) {
            const std::size_t end = html.find(close, at);
            html.erase(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
        }
    };
    cut("<!--", "-->");
    cut("<head", "</head>");
    cut("<", ">");
    cut("&nbsp;", ";");
    return html.find_first_not_of(" \t\r\n") != std::string::npos;
}

// A body the record holds with something in it to read: plain text, HTML,
// an RTF body's text or the HTML it carries. (Many stored bodies are empty:
// an RTF body of formatting alone, an HTML page of a line break.)
bool HasReadableBody(const ItemRecord& item, const EnvelopeRecord& e) {
    if (HasText(item, e.PidTagBody)) return true;
    if (e.PidTagHtml && HtmlHasText(std::string(e.PidTagHtml->begin(), e.PidTagHtml->end()))) return true;
    if (!e.PidTagRtfCompressed) return false;
    const DecompressedRtf rtf = DecompressRtf(*e.PidTagRtfCompressed);
    const RtfDocument doc = ReadRtf(std::string(rtf.rtf.begin(), rtf.rtf.end()));
    return doc.isHtml ? HtmlHasText(U8(doc.text)) : !ToQString(doc.text).trimmed().isEmpty();
}

// Text with something to read in it: not only blanks and control
// characters (a stored body often ends in a NUL).
bool Readable(const CString& text) {
    for (const QChar c : ToQString(text))
        if (!c.isSpace() && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) return true;
    return false;
}

// The item's RTF body, read; none when it has none.
std::optional<RtfDocument> Rtf(const EnvelopeRecord& e) {
    if (!e.PidTagRtfCompressed) return std::nullopt;
    const DecompressedRtf rtf = DecompressRtf(*e.PidTagRtfCompressed);
    if (!rtf.ok || rtf.rtf.empty()) return std::nullopt;
    return ReadRtf(std::string(rtf.rtf.begin(), rtf.rtf.end()));
}

// What a mail shows: a page for its HTML (or the HTML its RTF carries); else
// its RTF body and its plain body side by side, or the one that has text.
QString ExpectedMailPanes(const ItemRecord& item, const EnvelopeRecord& e) {
    const bool html = e.PidTagHtml && std::string(e.PidTagHtml->begin(), e.PidTagHtml->end())
                                              .find_first_not_of(" \t\r\n") != std::string::npos;
    const std::optional<RtfDocument> rtf = Rtf(e);
    if (html || (rtf && rtf->isHtml)) return "page";
    const bool rtfText = rtf && Readable(rtf->text);
    const bool plain = e.PidTagBody && Readable(item.Text16(e.PidTagBody));
    if (rtfText) return plain ? "rich+text" : "rich";
    return "text";
}

// A store (a sample's name or builder-FORMAT) and a recovery mode.
using ProbeCase = std::tuple<std::string, std::string>;

class WindowProbeTest : public ScanTest, public ::testing::WithParamInterface<ProbeCase> {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        makeBrowser = [] { return std::make_unique<CQuarvelWebBrowser>(QStringList{}); };
        NewWindow();
    }
    // The store of the case: a sample of ../shared/corpus, opened through a
    // link named .ost as the Open dialog wants, or a builder store.
    std::string StorePath() {
        const std::string name = std::get<0>(GetParam());
        if (name.rfind("builder-", 0) == 0) {
            const std::string format = name.substr(8);
            const storebuilder::Format f = format == "ansi"      ? storebuilder::Format::Ansi
                                           : format == "unicode" ? storebuilder::Format::Unicode
                                                                 : storebuilder::Format::Unicode4K;
            return MakeStore(dir, "store.ost", f, storebuilder::Encoding::Permute);
        }
        const std::string link = dir.file(name + ".ost");
        std::filesystem::create_symlink(std::string(OSTR_CORPUS_DIR) + "/" + name, link);
        return link;
    }
};

// Contacts and appointments show their list, with their RTF notes beside it
// when they have some; distribution lists their members; every mail (meeting
// messages too) its HTML page, or its RTF body and its plain body side by
// side, each with text to read.
TEST_P(WindowProbeTest, EveryItemShowsItsBodyOrItsList) {
    const bool deep = std::get<1>(GetParam()) == "deep";
    // The 4 KiB format's blocks are deflated ("Deflect" to the Open dialog),
    // which Deep mode refuses.
    if (deep && std::get<0>(GetParam()) == "builder-4k") GTEST_SKIP() << "Deep mode refuses deflated stores";
    Open(StorePath(), [&](CQuarvFileSettingDlg& dlg) { PickMode(dlg, deep ? 2 : 0); });
    ASSERT_TRUE(WaitIdle(600000));
    ASSERT_FALSE(frame->m_pFolderTree->Model().Roots().empty());
    std::map<std::string, int> shown;
    int lists = 0, bodies = 0, meetings = 0;
    ProbeFrame(*frame, busy, -1, [&](const WindowProbeLine& line, const GridRow& row) {
        ++shown[line.shown.toStdString()];
        SCOPED_TRACE(FormatProbeLine(line));
        PstClass* reader = work->Reader();
        ASSERT_NE(reader, nullptr);
        const auto i = static_cast<std::size_t>(row.rowData);
        ASSERT_LT(i, deep ? reader->m_carvedItems.size() : reader->m_nodes.size());
        // The reader reads while an operation runs (its loops stop when none
        // does); the window is idle here.
        ASSERT_TRUE(busy.BeginOperation());
        std::unique_ptr<ItemRecord> item =
            deep ? reader->ReadCarvedItem(reader->m_carvedItems[i].fileOffset, reader->m_carvedItems[i].length)
                 : reader->LoadMessageWithEntryId(reader->m_nodes[i].nid);
        busy.OperationFinished();
        ASSERT_NE(item, nullptr);
        const CString cls = item->Text16(item->PidTagMessageClass);
        const EnvelopeRecord* e = item->pEnvelope.get();
        const bool withNotes = StartsNoCase(cls, u"IPM.Contact") || StartsNoCase(cls, u"IPM.Appointment");
        const bool listed = withNotes || cls == u"IPM.DistList";
        if (e && listed) {
            ++lists;
            const std::optional<RtfDocument> rtf = Rtf(*e);
            const bool notes = withNotes && rtf && !rtf->isHtml && Readable(rtf->text);
            EXPECT_EQ(line.shown, notes ? "rich+list" : "list");
            EXPECT_GT(line.chars, 0);
            if (notes) {
                ASSERT_EQ(line.paneChars.size(), 2u);
                EXPECT_GT(line.paneChars[0], 0);
                EXPECT_GT(line.paneChars[1], 0);
            }
        } else if (e && HasReadableBody(*item, *e)) {
            ++bodies;
            if (StartsNoCase(cls, u"IPM.Schedule.Meeting")) ++meetings;
            EXPECT_EQ(line.shown, ExpectedMailPanes(*item, *e));
            EXPECT_GT(line.chars, 0);
            if (line.shown == "rich+text") {
                // Both bodies, each with its text.
                ASSERT_EQ(line.paneChars.size(), 2u);
                EXPECT_GT(line.paneChars[0], 0);
                EXPECT_GT(line.paneChars[1], 0);
            }
        }
        reader->FreeItemRecord(std::move(item));
    });
    std::cout << std::get<0>(GetParam()) << " " << std::get<1>(GetParam()) << ":";
    for (const auto& [what, n] : shown) std::cout << " " << what << "=" << n;
    std::cout << " (lists checked " << lists << ", bodies checked " << bodies << ", meetings " << meetings << ")\n";
    EXPECT_GT(lists + bodies, 0);
}

// The tool itself: its lines as its usage text gives them, one per row of
// each folder up to --rows, and its refusals.
TEST(WindowProbeTool, PrintsOneLinePerRowInItsFormat) {
    testsupport::TempDir dir;
    const std::string store = MakeStore(dir, "tool.pst", storebuilder::Format::Ansi, storebuilder::Encoding::Permute);
    int exitCode = -1;
    const std::string out =
        testsupport::RunCommand(std::string(WINDOW_PROBE_PATH) + " --rows 2 '" + store + "' 2>/dev/null", &exitCode);
    EXPECT_EQ(exitCode, 0);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_GT(lines.size(), 3u);
    std::map<std::string, int> rowsOfFolder;
    std::vector<std::string> last;  // the last preview line's fields
    for (const std::string& l : lines) {
        SCOPED_TRACE(l);
        std::vector<std::string> f;
        std::istringstream in(l);
        for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
        if (!f.empty() && f[0] == "view") {
            // After its row's notes, naming the same row: four numbers.
            ASSERT_EQ(f.size(), 7u);
            ASSERT_FALSE(last.empty());
            EXPECT_EQ(f[1], last[1]);
            EXPECT_EQ(f[2], last[2]);
            for (std::size_t k = 3; k < 7; ++k) EXPECT_TRUE(std::regex_match(f[k], std::regex("[0-9]+"))) << f[k];
            continue;
        }
        if (!f.empty() && f[0] == "note") {
            // Right after its row's preview line, naming the same row.
            ASSERT_EQ(f.size(), 4u);
            ASSERT_FALSE(last.empty());
            EXPECT_EQ(f[1], last[1]);
            EXPECT_EQ(f[2], last[2]);
            EXPECT_FALSE(f[3].empty());
            continue;
        }
        ASSERT_EQ(f.size(), 6u);
        last = f;
        EXPECT_EQ(f[0], "preview");
        // The store's own item by the file's name (not the link the Open
        // dialog was given), its folders below it.
        EXPECT_EQ(f[1].rfind("tool.pst/", 0), 0u);
        EXPECT_EQ(f[2], std::to_string(++rowsOfFolder[f[1]]));
        EXPECT_TRUE(f[4] == "page" || f[4] == "text" || f[4] == "rich" || f[4] == "list" || f[4] == "none" ||
                    f[4] == "rich+text" || f[4] == "rich+list");
        // One number, also when two panes show (their lengths added).
        EXPECT_TRUE(std::regex_match(f[5], std::regex("[0-9]+"))) << f[5];
    }
    for (const auto& [folder, rows] : rowsOfFolder) EXPECT_LE(rows, 2) << folder;
    EXPECT_EQ(rowsOfFolder.count("tool.pst/Top of Information Store/Inbox"), 1u);

    for (const std::string& args : {"--rows x '" + store + "'", "--mode fast '" + store + "'", std::string(),
                                    "--size 700 '" + store + "'", "--size 0x450 '" + store + "'"}) {
        testsupport::RunCommand(std::string(WINDOW_PROBE_PATH) + " " + args + " 2>/dev/null", &exitCode);
        EXPECT_EQ(exitCode, 2) << args;
    }
    testsupport::RunCommand(std::string(WINDOW_PROBE_PATH) + " '" + dir.file("missing.ost") + "' 2>/dev/null", &exitCode);
    EXPECT_EQ(exitCode, 1);

    // A window the user has open keeps its files in the user's temporary
    // folder; a probe run, even one whose Open is refused (Deep mode with
    // High Encryption), never empties it.
    const std::string system = dir.file("system-tmp");
    const std::string users = system + "/" + tempfolder::kFolderName + "-" + std::to_string(::geteuid());
    std::filesystem::create_directories(users);
    std::filesystem::permissions(users, std::filesystem::perms::owner_all);
    std::ofstream(users + "/stdTmp.txt") << "the open window's spill file";
    const std::string out2 = testsupport::RunCommand("TMPDIR='" + system + "' " + WINDOW_PROBE_PATH +
                                                         " --mode deep --encoding 2 '" + store + "' 2>&1",
                                                     &exitCode);
    EXPECT_EQ(exitCode, 1) << out2;
    EXPECT_NE(out2.find("window-probe: the Open dialog refused the settings"), std::string::npos) << out2;
    EXPECT_TRUE(std::filesystem::exists(users + "/stdTmp.txt"));
}

// The notes the viewer shows come right after their row's preview line,
// whole: the parts a Deep scan did not recover, as its save names them, and
// a row whose item cannot be read.
TEST(WindowProbeTool, PrintsEachNoteOfARowAfterItsPreviewLine) {
    testsupport::TempDir dir;
    const std::string store = MakeStore(dir, "notes.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    const std::string damaged = dir.file("damaged.ost");
    storebuilder::WriteStore(testsupport::DamagedItemsStore(storebuilder::Format::Unicode, storebuilder::Encoding::Permute),
                             damaged);
    const struct {
        std::string args;
        std::string subject;  // of the row the note is of
        CString note;
    } cases[] = {
        {"--mode deep '" + store + "'", "Attachments: small, in a subnode, in data trees",
         CString(kDamagedItemNote) +
             u"what lies outside its carved heap could not be recovered: its attachments and its recipients."},
        {"'" + damaged + "'", "unknown", kUnreadableItemNote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        int exitCode = -1;
        const std::vector<std::string> lines =
            Lines(testsupport::RunCommand(std::string(WINDOW_PROBE_PATH) + " " + c.args + " 2>/dev/null", &exitCode));
        EXPECT_EQ(exitCode, 0);
        bool found = false;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            std::vector<std::string> f;
            std::istringstream in(lines[i]);
            for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
            if (f.size() != 6 || f[0] != "preview" || f[3] != c.subject) continue;
            const std::string note = "note\t" + f[1] + "\t" + f[2] + "\t" + platform::Utf16ToUtf8(c.note);
            for (std::size_t k = i + 1; k < lines.size() && lines[k].rfind("note\t", 0) == 0; ++k)
                found = found || lines[k] == note;
        }
        EXPECT_TRUE(found);
        // The preview lines are as they were: six fields each.
        for (const std::string& l : lines)
            if (l.rfind("preview\t", 0) == 0) EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 5) << l;
    }
}

// The view lines, in a window of the default size and in a small one, with
// the header strip scrolled to its end after every row as a user reading the
// notes does: every note in view at the default size, some of the body in
// view in both, and each preview starting at the strip's top. On a Deep scan
// of a real store (the parts outside carved heaps) and on a store with noise
// on its pages (damaged items, whose notes name up to eight blocks each: in
// the small window, whose File Viewer is some 75 pixels high beside a grid of
// four rows, the body keeps its floor and such a note scrolls in its strip,
// so the small window is asked of the Deep scan's notes).
TEST(WindowProbeTool, EveryNoteIsInViewAndEachPreviewStartsAtTheTop) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.encoding = storebuilder::Encoding::Permute;
    spec.damage = {storebuilder::Damage::Scribble(10)};
    const std::string scribbled = dir.file("scribbled.ost");
    storebuilder::WriteStore(spec, scribbled);
    const std::string sample = std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost";
    for (const std::string& store : {"--mode deep '" + sample + "'", "'" + scribbled + "'"}) {
        for (const bool small : {false, true}) {
            if (small && store.find("scribbled") != std::string::npos) continue;
            SCOPED_TRACE(store + (small ? " 700x450" : " 1400x900"));
            int exitCode = -1;
            const std::vector<std::string> lines = Lines(testsupport::RunCommand(
                std::string(WINDOW_PROBE_PATH) + (small ? " --size 700x450" : "") + " --scroll-strip " + store +
                    " 2>/dev/null",
                &exitCode));
            EXPECT_EQ(exitCode, 0);
            int noted = 0, views = 0;
            for (const std::string& l : lines) {
                if (l.rfind("view\t", 0) != 0) continue;
                SCOPED_TRACE(l);
                std::vector<std::string> f;
                std::istringstream in(l);
                for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
                ASSERT_EQ(f.size(), 7u);
                ++views;
                const int inView = std::stoi(f[3]), notes = std::stoi(f[4]);
                EXPECT_EQ(std::stoi(f[6]), 0);  // the strip at its top
                EXPECT_GT(std::stoi(f[5]), 0);  // some of the body in view
                if (notes == 0) continue;
                ++noted;
                // In the small window the body keeps its floor and the
                // strip, at its top, shows the first lines of the first note
                // and scrolls for the rest of a long one.
                if (!small) EXPECT_EQ(inView, notes);
            }
            EXPECT_GT(views, 1);
            EXPECT_GT(noted, 0) << "the store must give notes for this test to tell";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, WindowProbeTest,
                         ::testing::Combine(::testing::Values("builder-ansi", "builder-unicode", "builder-4k",
                                                              "chunk-unicode.pst", "contacts-unicode.pst",
                                                              "distlist-unicode.pst", "outlook-unicode.pst",
                                                              "password-unicode.pst", "sample-unicode.ost",
                                                              "small-unicode.ost", "source-unicode.pst"),
                                            ::testing::Values("standard", "deep")),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                             std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
