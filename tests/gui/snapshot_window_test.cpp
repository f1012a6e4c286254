// Snapshot Save and Load, Export and Log in the window, driven from the
// ribbon with the file dialogs answered by the test.
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <regex>
#include <set>

#include "full_folder.h"
#include "gui/scan_fixture.h"
#include "ui/controls/static_viewer.h"
#include "model/html_report.h"
#include "model/log_file.h"

using namespace scantest;

namespace {

const char kSaved[] = "Saving of OST Recovery Snapshot has been completed successfully.";
const char kLoaded[] = "Loading snapshot process completed.";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class SnapshotWindowTest : public ScanTest {
protected:
    void Click(int id, const std::string& file = {}) {
        nextFile = QString::fromStdString(file);
        QTest::mouseClick(frame->Ribbon()->Button(id), Qt::LeftButton);
        ASSERT_TRUE(WaitIdle());
    }
    // Scan, save, and load into a new window whose temporary folder is
    // another: the tree and every listing are the scan's.
    void ExpectReloadShowsTheScan(const std::string& store) {
        const auto dumped = Dump(store);
        Open(store);
        ASSERT_TRUE(WaitIdle());
        const std::string tree = TreeDump();
        const RunSettings scanned = settings;
        const std::string snap = dir.file("scan.OSTQRV");
        Click(ID_SAVE_SNAPSHOT, snap);
        ASSERT_EQ(BoxTexts().back(), kSaved);
        EXPECT_TRUE(choices.back().save);
        EXPECT_EQ(choices.back().defaultSuffix, "OSTQRV");

        settings = RunSettings{};
        std::filesystem::create_directory(dir.file("tmp2"));
        settings.SetTempPath(platform::Utf8ToUtf16(dir.file("tmp2")));
        NewWindow();
        Click(ID_LOAD_SNAPSHOT, snap);
        ASSERT_EQ(BoxTexts().back(), kLoaded) << U8(LogLines().join("\n"));
        EXPECT_FALSE(choices.back().save);
        EXPECT_EQ(TreeDump(), tree);
        for (auto get : {&RunSettings::FileType, &RunSettings::Encryption, &RunSettings::RecoveryMode,
                         &RunSettings::AdjustFactor, &RunSettings::NonEnglish, &RunSettings::PlainTextBody})
            EXPECT_EQ((settings.*get)(), (scanned.*get)());
        EXPECT_EQ(settings.StorePath(), scanned.StorePath());
        EXPECT_EQ(U8(settings.TempPath()), dir.file("tmp2"));
        EXPECT_TRUE(std::filesystem::exists(dir.file("tmp2/QuarvOSTRecTmpv2/stdTmp.txt")));
        EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
        CheckAgainstDump(dumped);
    }
};

TEST_F(SnapshotWindowTest, ASnapshotReloadsInAFreshWindowAsTheScanShowedIt) {
    using storebuilder::Encoding;
    using storebuilder::Format;
    for (auto [format, encoding] : {std::pair{Format::Ansi, Encoding::Cyclic}, {Format::Unicode, Encoding::Permute},
                                    {Format::Unicode4K, Encoding::None}}) {
        SCOPED_TRACE(storebuilder::FormatName(format));
        settings = RunSettings{};
        NewWindow();
        ExpectReloadShowsTheScan(MakeStore(dir, std::string("s-") + storebuilder::FormatName(format) + ".ost",
                                           format, encoding));
    }
}

TEST_F(SnapshotWindowTest, TheSampleStoreReloads) {
    ExpectReloadShowsTheScan(std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost");
}

// What the window shows of a scan's results: each folder with its count,
// check and bold state, and the rows with their data (the node or carved
// index) of each folder's listing, or of the grid as a Deep scan fills it,
// and the preview of a few of those rows.
class ModeReloadTest : public SnapshotWindowTest {
protected:
    std::string Rows() const {
        std::string out = GridDump();
        for (std::size_t i = 0; i < frame->m_pGrid->GetRowCount(); ++i)
            out += std::to_string(frame->m_pGrid->Row(i).rowData) + " ";
        return out;
    }
    // The viewer after a click on grid row `i`: the header band, the panes
    // shown, the text and RTF bodies, the HTML handed to the web view, the
    // Name/Value rows and the attachment names.
    std::string PreviewOf(std::size_t i) {
        auto* browser = dynamic_cast<guitest::StubBrowser*>(frame->m_pViewer->Browser());
        EXPECT_NE(browser, nullptr);
        const std::size_t htmls = browser ? browser->htmls.size() : 0;
        EXPECT_EQ(frame->Send(platform::WM_ITEM_CLICK, i, 0), 1) << "row " << i;
        EXPECT_TRUE(WaitIdle());
        const CQuarvStaticViewer* v = frame->m_pViewer;
        std::string out = "preview of row " + std::to_string(i) + "\n";
        for (const QString& h : v->HeaderTexts()) out += "header\t" + U8(h) + "\n";
        out += "panes\t" + std::to_string(v->Edit()->isVisibleTo(v)) + std::to_string(v->RichEdit()->isVisibleTo(v)) +
               std::to_string(v->PropList()->isVisibleTo(v)) + "\n";
        out += "text\t" + U8(v->Edit()->toPlainText()) + "\nrtf\t" + U8(v->RichEdit()->toPlainText()) + "\n" +
               U8(v->RichEdit()->toHtml()) + "\n";
        for (std::size_t k = htmls; browser && k < browser->htmls.size(); ++k)
            out += "html\t" + U8(browser->htmls[k]) + "\n";
        for (int k = 0; k < v->PropList()->topLevelItemCount(); ++k)
            out += "property\t" + U8(v->PropList()->topLevelItem(k)->text(0)) + "\t" +
                   U8(v->PropList()->topLevelItem(k)->text(1)) + "\n";
        for (int k = 0; k < v->AttachList()->count(); ++k) out += "attachment\t" + U8(v->AttachList()->item(k)->text()) + "\n";
        return out;
    }
    // The previews of the grid's first, middle and last rows.
    std::string Previews() {
        const std::size_t n = frame->m_pGrid->GetRowCount();
        std::string out;
        for (std::size_t i : std::set<std::size_t>{0, n / 2, n - 1})
            if (i < n) out += PreviewOf(i);
        return out;
    }
    std::string Shown(int mode) {
        std::string out;
        std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM item, int depth) {
            out += std::to_string(depth) + "\t" + Field(item->text) + "\t" + std::to_string(work->FolderItemCount(item)) +
                   "\tcheck " + std::to_string(frame->m_pFolderTree->GetItemCheck(item)) + "\tbold " +
                   std::to_string(frame->m_pFolderTree->GetItemBold(item)) + "\n";
            for (const auto& c : item->children) walk(c.get(), depth + 1);
        };
        for (const auto& r : frame->m_pFolderTree->Model().Roots()) walk(r.get(), 0);
        if (mode == 3) return out + "grid\n" + Rows() + Previews();
        for (HTREEITEM f : Folders()) {
            ClickFolder(f);
            EXPECT_TRUE(WaitIdle());
            out += "listing of " + Field(f->text) + "\n" + Rows() + "\n" + Previews();
        }
        return out;
    }
    // Scan in the mode (0 Standard, 1 Advanced, 2 Deep, as the dialog lists
    // them), save, and load into a new window with another temporary folder.
    // `byHand` sets what Auto Detect cannot tell.
    void ExpectReloadShowsTheScan(const std::string& store, int modeIndex,
                                  std::function<void(CQuarvFileSettingDlg&)> byHand = nullptr) {
        settings = RunSettings{};
        NewWindow();
        Open(store, [&](CQuarvFileSettingDlg& dlg) {
            dlg.ModeList()->setCurrentIndex(modeIndex);
            if (byHand) byHand(dlg);
        });
        ASSERT_TRUE(WaitIdle());
        const int mode = modeIndex + 1;
        ASSERT_EQ(settings.RecoveryMode(), mode);
        ASSERT_FALSE(frame->m_pFolderTree->Model().IsEmpty()) << U8(LogLines().join("\n"));
        const std::string scanned = Shown(mode);
        // Where rows are listed, their items load: the header band is filled.
        if (scanned.find("preview of row") != std::string::npos) {
            EXPECT_TRUE(std::regex_search(scanned, std::regex("\nheader\t[^\n]")));
        }
        const RunSettings scannedSettings = settings;
        const std::string snap = dir.file("mode.OSTQRV");
        Click(ID_SAVE_SNAPSHOT, snap);
        ASSERT_EQ(BoxTexts().back(), kSaved) << U8(LogLines().join("\n"));

        settings = RunSettings{};
        std::filesystem::remove_all(dir.file("tmp2"));
        std::filesystem::create_directory(dir.file("tmp2"));
        settings.SetTempPath(platform::Utf8ToUtf16(dir.file("tmp2")));
        NewWindow();
        Click(ID_LOAD_SNAPSHOT, snap);
        ASSERT_EQ(BoxTexts().back(), kLoaded) << U8(LogLines().join("\n"));
        EXPECT_TRUE(settings == [&] {
            RunSettings s = scannedSettings;
            s.SetTempPath(settings.TempPath());
            return s;
        }());
        const char* spill = SpillFileName(mode);
        for (const char* name : {"stdTmp.txt", "AdvTmp.txt"})
            EXPECT_EQ(std::filesystem::exists(dir.file("tmp2/QuarvOSTRecTmpv2/") + name), spill && !strcmp(spill, name))
                << name;
        EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
        if (mode == 3) {
            EXPECT_EQ(frame->CaptionBar()->text(),
                      QStringLiteral("Total items found: [%1]").arg(frame->m_pGrid->GetRowCount()));
        }
        // After an Advanced snapshot neither the root nor "Lost & Found" is
        // checked, so nothing below them is; all else is as the scan showed.
        std::string expected = scanned;
        if (mode == 2) {
            EXPECT_NE(scanned.find("\tcheck 1\t"), std::string::npos);
            expected = std::regex_replace(scanned, std::regex("\tcheck [0-9]+\t"), "\tcheck 0\t");
        }
        EXPECT_EQ(Shown(mode), expected);
    }
};

// Damaged builder stores, by the damage names mkstore takes, in each mode:
// the load shows the tree, checks, counts and rows the scan showed.
TEST_F(ModeReloadTest, EachModesSnapshotReloadsAsItsScanShowedIt) {
    struct Case {
        storebuilder::Format format;
        storebuilder::Encoding encoding;
        const char* damage;
        int modeIndex;
        // Its header's magic inverted too: Auto Detect fails, and the file
        // type and encoding are chosen by hand.
        bool headerLost = false;
    };
    using storebuilder::Encoding;
    using storebuilder::Format;
    const Case cases[] = {
        {Format::Unicode, Encoding::Permute, "zero-leaf", 0},
        {Format::Ansi, Encoding::Cyclic, "scribble-1pct", 0},
        {Format::Unicode, Encoding::Permute, "both-roots", 1},
        {Format::Ansi, Encoding::Cyclic, "both-roots", 1},
        {Format::Unicode4K, Encoding::None, "both-roots", 1},
        {Format::Unicode4K, Encoding::Permute, "both-roots", 1, true},
        {Format::Unicode, Encoding::None, "cut-80", 1},
        {Format::Unicode, Encoding::Permute, "both-roots", 2},
        {Format::Ansi, Encoding::None, "cut-80", 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(storebuilder::FormatName(c.format)) + " " + c.damage + " mode " +
                     std::to_string(c.modeIndex + 1));
        storebuilder::StoreSpec spec;
        spec.format = c.format;
        spec.encoding = c.encoding;
        ASSERT_TRUE(storebuilder::ParseDamage(c.damage, &spec.damage));
        std::function<void(CQuarvFileSettingDlg&)> byHand;
        if (c.headerLost) {
            spec.damage.push_back(storebuilder::Damage::Flip({0, 1, 2, 3}));
            byHand = [&](CQuarvFileSettingDlg& dlg) {
                dlg.FileTypeList()->setCurrentIndex(c.format == Format::Ansi ? 0 : 1);
                dlg.EncodingList()->setCurrentIndex(c.format == Format::Unicode4K ? 3 : 0);
            };
        }
        const std::string store = dir.file("damaged" + std::to_string(n++) + ".ost");
        storebuilder::WriteStore(spec, store);
        ExpectReloadShowsTheScan(store, c.modeIndex, byHand);
    }
}

// A store whose path the ANSI code page cannot hold, with a space and a
// quote: saved and loaded in each mode.
TEST_F(ModeReloadTest, AStoreInAFolderOfAnyNameReloadsInEachMode) {
    const std::filesystem::path folder = dir.path() / "Почта メール été";
    std::filesystem::create_directory(folder);
    const std::string store = (folder / "it's \"my\" mail.ost").string();
    storebuilder::StoreSpec spec;
    spec.encoding = storebuilder::Encoding::Permute;
    storebuilder::WriteStore(spec, store);
    for (int modeIndex : {0, 1, 2}) {
        SCOPED_TRACE(modeIndex + 1);
        ExpectReloadShowsTheScan(store, modeIndex);
    }
}

TEST_F(ModeReloadTest, TheSampleStoreReloadsInEachMode) {
    for (int modeIndex : {0, 1, 2}) {
        SCOPED_TRACE(modeIndex + 1);
        ExpectReloadShowsTheScan(std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost", modeIndex);
    }
}

TEST_F(SnapshotWindowTest, ASnapshotOfAnotherStoreIsRefusedAndTheWindowKeepsWhatItShowed) {
    const std::string a = MakeStore(dir, "a.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    const std::string c = MakeStore(dir, "c.ost", storebuilder::Format::Ansi, storebuilder::Encoding::None);
    Open(a);
    ASSERT_TRUE(WaitIdle());
    Click(ID_SAVE_SNAPSHOT, dir.file("a.OSTQRV"));
    ASSERT_EQ(BoxTexts().back(), kSaved);

    // The window now shows store C, with a folder listed; B takes A's place.
    Open(c);
    ASSERT_TRUE(WaitIdle());
    ClickFolder(Folders().back());
    ASSERT_TRUE(WaitIdle());
    MakeStore(dir, "a.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None);
    const std::string tree = TreeDump(), grid = GridDump();
    PstClass* reader = work->Reader();
    const RunSettings before = settings;

    Click(ID_LOAD_SNAPSHOT, dir.file("a.OSTQRV"));
    EXPECT_EQ(BoxTexts().back(), a + " is not the store file this snapshot was made from.");
    EXPECT_EQ(TreeDump(), tree);
    EXPECT_EQ(GridDump(), grid);
    EXPECT_EQ(work->Reader(), reader);
    EXPECT_TRUE(settings == before);
    // The window still works with what it showed.
    ClickFolder(Folders().back());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(GridDump(), grid);

    // Cancelled dialogs: Load says nothing, Save says what is missing.
    const std::size_t boxes = prompter.Boxes().size();
    Click(ID_LOAD_SNAPSHOT);
    EXPECT_EQ(prompter.Boxes().size(), boxes);
    Click(ID_SAVE_SNAPSHOT);
    EXPECT_EQ(BoxTexts().back(), "Please select valid file path to save OST Recovery snapshot.");
}

// The snapshot's own store, changed since it was saved (a byte appended, a
// byte of its header changed), is refused as changed, saying how, not as
// another store; held by another program, it is refused with that reason.
// Each time the window keeps what it showed.
TEST_F(SnapshotWindowTest, AChangedOrHeldStoreIsRefusedWithTheReason) {
    const std::string a = MakeStore(dir, "a.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    const std::string c = MakeStore(dir, "c.ost", storebuilder::Format::Ansi, storebuilder::Encoding::None);
    Open(a);
    ASSERT_TRUE(WaitIdle());
    Click(ID_SAVE_SNAPSHOT, dir.file("a.OSTQRV"));
    ASSERT_EQ(BoxTexts().back(), kSaved);
    Open(c);
    ASSERT_TRUE(WaitIdle());
    const std::string tree = TreeDump();
    PstClass* reader = work->Reader();
    const std::string original = Slurp(a);
    auto expectRefused = [&](const std::string& box) {
        Click(ID_LOAD_SNAPSHOT, dir.file("a.OSTQRV"));
        EXPECT_EQ(BoxTexts().back(), box);
        EXPECT_EQ(TreeDump(), tree);
        EXPECT_EQ(work->Reader(), reader);
    };

    std::ofstream(a, std::ios::binary | std::ios::app) << 'x';
    const std::string size = std::to_string(original.size());
    expectRefused(a + " has changed since this snapshot was made: the store file is " +
                  std::to_string(original.size() + 1) + " bytes long; the snapshot was made of one of " + size +
                  " bytes.");
    EXPECT_TRUE(LogLines().contains(QString::fromStdString("the store file is " + std::to_string(original.size() + 1) +
                                                           " bytes long; the snapshot was made of one of " + size +
                                                           " bytes")));

    std::string header = original;
    header[540] = static_cast<char>(~header[540]);  // a byte the header does not use
    std::ofstream(a, std::ios::binary | std::ios::trunc) << header;
    expectRefused(a + " has changed since this snapshot was made: the store file's header is not the one the "
                      "snapshot was made of.");

    std::ofstream(a, std::ios::binary | std::ios::trunc) << original;
    {
        const int held = ::open(a.c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        expectRefused(a + " file not found to load recovery snapshot. The file cannot be opened (in use by another "
                          "process).");
        ::close(held);
    }
    Click(ID_LOAD_SNAPSHOT, dir.file("a.OSTQRV"));
    EXPECT_EQ(BoxTexts().back(), kLoaded) << U8(LogLines().join("\n"));

    // Its store is the open one now, and is checked the same way: four bytes
    // appended since are a change, not the store the window holds as it was.
    const std::string loadedTree = TreeDump();
    PstClass* loaded = work->Reader();
    std::ofstream(a, std::ios::binary | std::ios::app) << "abcd";
    Click(ID_LOAD_SNAPSHOT, dir.file("a.OSTQRV"));
    EXPECT_EQ(BoxTexts().back(), a + " has changed since this snapshot was made: the store file is " +
                                     std::to_string(original.size() + 4) +
                                     " bytes long; the snapshot was made of one of " + size + " bytes.");
    EXPECT_EQ(TreeDump(), loadedTree);
    EXPECT_EQ(work->Reader(), loaded);
}

TEST_F(SnapshotWindowTest, SaveWithoutAScanIsRefused) {
    Click(ID_SAVE_SNAPSHOT, dir.file("none.OSTQRV"));
    EXPECT_EQ(BoxTexts().back(), "Please select OST file to recover data.");
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.OSTQRV")));
}

TEST_F(SnapshotWindowTest, TheReportHoldsTheFilteredGridsCellsEscaped) {
    Click(ID_EXPORT_HTML, dir.file("empty.html"));
    EXPECT_EQ(BoxTexts().back(), "No item is present in the list to save the data as HTML.");
    auto add = [&](const char16_t* from, const char16_t* subject) {
        SummaryFields f;
        f.from = from;
        f.subject = subject;
        f.messageClass = u"IPM.Note";
        f.deliveryTime = u"2024-03-01 T 10:00:00";
        frame->m_pGrid->AddSummaryRow(f, 0);
    };
    add(u"Mallory", u"<img src=x onerror=alert(1)>&");
    add(u"Alice", u"Lunch");
    add(u"mallory too", u"&amp; stays as typed");
    frame->m_pGrid->FilterField(3)->setText(QStringLiteral("MALLORY"));
    ASSERT_EQ(frame->m_pGrid->model()->rowCount(), 2);

    const std::string report = dir.file("report.html");
    Click(ID_EXPORT_HTML, report);
    EXPECT_EQ(BoxTexts().back(), "Saving completed, list data is saved in HTML file.");
    EXPECT_EQ(LogLines().back().toStdString(), "List data saved in HTML file: " + report);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(report)));
    // No program for web pages: the report is still saved, and the log and
    // a message say where it is.
    desktopOpens = false;
    const std::string unopened = dir.file("unopened.html");
    Click(ID_EXPORT_HTML, unopened);
    const std::string said =
        "The HTML file could not be opened: no program is set to open web pages. It is at: " + unopened;
    EXPECT_EQ(BoxTexts().back(), said);
    EXPECT_EQ(LogLines().back().toStdString(), said);
    EXPECT_TRUE(std::filesystem::exists(unopened));
    desktopOpens = true;
    int rc = -1;
    const std::string out =
        testsupport::RunCommand("/usr/bin/python3 '" OSTR_SOURCE_DIR "/tests/ui/html_report_check.py' '" + report + "'", &rc);
    ASSERT_EQ(rc, 0) << out;
    // What the grid shows, cell by cell.
    std::string shown = "S.No.\tItem Type\tAttachment\tFrom\tSubject\tDate/Time\n";
    QAbstractItemModel* m = frame->m_pGrid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        for (int c = 0; c < m->columnCount(); ++c) {
            const QString text = m->index(r, c).data(Qt::DisplayRole).toString();
            shown += (c ? "\t" : "") + (text.isEmpty() ? std::string("<nbsp>") : U8(text));
        }
        shown += "\n";
    }
    EXPECT_EQ(out, shown + "tags: \n");

    // The store the reader holds is never an output.
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    add(u"Mallory", u"again");
    const std::string before = Slurp(store);
    Click(ID_EXPORT_HTML, store);
    EXPECT_EQ(BoxTexts().back(), "Failed to create HTML file for recovered list data.");
    Click(ID_SAVE_LOG, store);
    Click(ID_SAVE_SNAPSHOT, store);
    EXPECT_EQ(BoxTexts().back(), "Failed to save snapshot for OST Recovery process.");
    EXPECT_EQ(Slurp(store), before);
}

// The log of a failed scan, which leaves no tree, is saved like any other.
TEST_F(SnapshotWindowTest, TheLogIsSavedAlsoAfterAFailedScan) {
    Click(ID_SAVE_LOG, dir.file("empty.txt"));
    EXPECT_EQ(BoxTexts().back(), "Please select OST file to recover data.");
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.txt")));

    const std::string broken = dir.write("broken.ost", std::string(4096, 'x'));
    Open(broken, [](CQuarvFileSettingDlg& dlg) { dlg.FileTypeList()->setCurrentIndex(1); });
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(frame->m_pFolderTree->Model().IsEmpty());
    std::vector<CString> lines;
    for (const QString& l : LogLines()) lines.push_back(FromQString(l));
    Click(ID_SAVE_LOG, dir.file("log.txt"));
    EXPECT_EQ(BoxTexts().back(), "Log for OST Recovery process has been saved.");
    EXPECT_EQ(Slurp(dir.file("log.txt")), LogFileBytes(lines));
    EXPECT_EQ(choices.back().defaultSuffix, "txt");
    // A second log holds the first one's closing line.
    Click(ID_SAVE_LOG, dir.file("log2.txt"));
    std::string closing;
    platform::AppendUtf16Le(closing, u"\r\nLog for OST Recovery process has been saved.\r\n");
    EXPECT_NE(Slurp(dir.file("log2.txt")).find(closing), std::string::npos);
    // Cancelled: nothing written, nothing said.
    const std::size_t boxes = prompter.Boxes().size();
    Click(ID_SAVE_LOG);
    EXPECT_EQ(prompter.Boxes().size(), boxes);
}

// Report, log and snapshot into a full file system: each says it failed and
// leaves the chosen name as it was, with no partial file beside it.
TEST_F(SnapshotWindowTest, OutputsIntoAFullFileSystemFailWithoutPartialFiles) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    HTREEITEM inbox = FolderNamed(u"Inbox");
    ASSERT_NE(inbox, nullptr);
    ClickFolder(inbox);
    ASSERT_TRUE(WaitIdle());
    ASSERT_GT(frame->m_pGrid->GetRowCount(), 0u);

    testsupport::FullFolder full(dir.file("full"));
    std::ofstream(dir.file("full/old.txt")) << "kept";
    full.Fill();
    const auto names = full.Names();
    {
        const auto scope = full.Full();
        Click(ID_EXPORT_HTML, dir.file("full/report.html"));
        EXPECT_EQ(BoxTexts().back(), "Failed to create HTML file for recovered list data.");
        Click(ID_SAVE_LOG, dir.file("full/old.txt"));
        EXPECT_NE(BoxTexts().back(), "Log for OST Recovery process has been saved.");
        Click(ID_SAVE_SNAPSHOT, dir.file("full/snap.OSTQRV"));
        EXPECT_EQ(BoxTexts().back(), "Failed to save snapshot for OST Recovery process.");
    }
    EXPECT_EQ(full.Names(), names);
    EXPECT_EQ(Slurp(dir.file("full/old.txt")), "kept");
}

}  // namespace

// What the window shows agrees with its state after a snapshot load, an Open
// and a folder click: the caption names no folder of a tree that is gone, and
// a new listing is not shown through an old filter (nor, after Open or a
// load, in an old sort order) under a caption that counts every row.
TEST_F(SnapshotWindowTest, CaptionFilterAndSortFollowWhatTheGridLists) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    Open(store, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 1); });
    ASSERT_TRUE(WaitIdle());
    const std::string snap = dir.file("advanced.OSTQRV");
    Click(ID_SAVE_SNAPSHOT, snap);
    ASSERT_EQ(BoxTexts().back(), kSaved);

    std::vector<HTREEITEM> listed;
    for (HTREEITEM f : Folders())
        if (work->FolderItemCount(f) > 1) listed.push_back(f);
    ASSERT_GE(listed.size(), 2u);
    const CString firstLabel = listed[0]->text;  // the tree items go with the tree
    CQuarvGridCtrl* grid = frame->m_pGrid;
    auto narrowed = [&] {
        grid->sortByColumn(4, Qt::DescendingOrder);
        grid->FilterField(4)->setText(QStringLiteral("no subject has this"));
        ASSERT_EQ(grid->model()->rowCount(), 0);
    };
    auto unfiltered = [&](bool sortedToo) {
        for (int c : {3, 4, 5}) EXPECT_TRUE(grid->FilterField(c)->text().isEmpty()) << c;
        EXPECT_EQ(static_cast<std::size_t>(grid->model()->rowCount()), grid->GetRowCount());
        if (sortedToo) {
            EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), -1);
        }
    };

    // A folder click after another folder's filter: every row shown, as the
    // caption counts them; the sort order the user chose stays.
    ClickFolder(listed[0]);
    ASSERT_TRUE(WaitIdle());
    narrowed();
    ClickFolder(listed[1]);
    ASSERT_TRUE(WaitIdle());
    unfiltered(false);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 4);
    EXPECT_EQ(frame->CaptionBar()->text(),
              ToQString(listed[1]->text) + QStringLiteral(" [%1]").arg(grid->GetRowCount()));

    // Loading a snapshot into the same window: no folder is listed any more.
    narrowed();
    Click(ID_LOAD_SNAPSHOT, snap);
    ASSERT_EQ(BoxTexts().back(), kLoaded) << U8(LogLines().join("\n"));
    EXPECT_EQ(frame->CaptionBar()->text(), "Click on folder to see recovered emails.");
    EXPECT_EQ(grid->GetRowCount(), 0u);
    unfiltered(true);

    // Open: the same.
    ASSERT_NE(FolderNamed(firstLabel.c_str()), nullptr);
    ClickFolder(FolderNamed(firstLabel.c_str()));
    ASSERT_TRUE(WaitIdle());
    narrowed();
    Open(store);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(frame->CaptionBar()->text(), "Click on folder to see recovered emails.");
    unfiltered(true);
}
