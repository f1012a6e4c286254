#include "ui/main_frame.h"

#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ui/application.h"
#include "app/temp_folder.h"
#include "gui/gui_support.h"
#include "platform/codepage.h"
#include "platform/prompter.h"
#include "test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/panes.h"
#include "ui/recovery_hooks.h"

using platform::MbAnswer;
using platform::MbButtons;
using platform::MbIcon;

namespace {

class MainFrameTest : public ::testing::Test {
protected:
    MainFrameTest() { settings.SetTempPath(platform::Utf8ToUtf16(dir.path().string())); }
    void SetUp() override {
        frame = std::make_unique<CMainFrame>(settings, busy, Options());
        frame->resize(1200, 800);
        frame->show();
    }
    // The window's options, with its web view kept in `browser`.
    FrameOptions Options() {
        FrameOptions options = guitest::TestFrameOptions(prompter, dir.file("settings.ini"));
        options.makeBrowser = [this] {
            auto b = std::make_unique<guitest::StubBrowser>();
            browser = b.get();
            return b;
        };
        return options;
    }
    void TearDown() override { frame.reset(); }

    std::vector<platform::RecordingPrompter::Box> Boxes() const { return prompter.Boxes(); }
    std::string LastBoxText() const {
        auto boxes = prompter.Boxes();
        return boxes.empty() ? std::string() : platform::Utf16ToUtf8(boxes.back().text);
    }
    QStringList LogLines() const {
        QStringList lines;
        for (int i = 0; i < frame->m_pLogList->count(); ++i) lines << frame->m_pLogList->item(i)->text();
        return lines;
    }

    testsupport::TempDir dir;
    RunSettings settings;
    BusyFlag busy;
    platform::RecordingPrompter prompter;
    guitest::StubBrowser* browser = nullptr;
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace

TEST_F(MainFrameTest, RibbonCommandsTextsAndTooltips) {
    struct Case {
        int id;
        const char* text;
        int image;
        const char* tooltip;
        const char* panel;
    } cases[] = {
        {313, "Open", 0, "Select OST file to recover.", "Quarvel OST Recovery"},
        {314, "Stop", 1, "Stop the process.", "Quarvel OST Recovery"},
        {315, "Save", 2, "Select folders to save data.", "Quarvel OST Recovery"},
        {316, "Search", 3, "Search messages.", "Quarvel OST Recovery"},
        {343, "Export", 4, "Save list data to HTML file..", "Quarvel OST Recovery"},
        {317, "Log", 5, "Save log file for the recovery process.", "Quarvel OST Recovery"},
        {318, "Load", 6, "Load OST Recovery Snapshot.", "Recovery Snapshots"},
        {319, "Save", 7, "Save OST Recovery Snapshot.", "Recovery Snapshots"},
        {322, "Help", 8, "Help for OST Recovery.", "About OST Recovery"},
        {323, "About", 9, "About OST Recovery.", "About OST Recovery"},
    };
    CRibbonBarCls* ribbon = frame->Ribbon();
    EXPECT_EQ(ribbon->count(), 1);
    EXPECT_EQ(ribbon->CategoryName(), "Quarvel OST Recovery");
    EXPECT_EQ(ribbon->PanelTitles(),
              (QStringList{"Quarvel OST Recovery", "Recovery Snapshots", "About OST Recovery"}));
    EXPECT_EQ(ribbon->Buttons().size(), std::size(cases));
    EXPECT_EQ(ribbon->MainButton()->toolTip(), "Quarvel OST Recovery");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QToolButton* b = ribbon->Button(c.id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), c.text);
        EXPECT_EQ(b->toolTip(), c.tooltip);
        EXPECT_EQ(b->property("imageIndex").toInt(), c.image);
        EXPECT_FALSE(b->icon().isNull());
        auto* panel = qobject_cast<QGroupBox*>(b->parentWidget());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->title(), c.panel);
        EXPECT_EQ(b->isEnabled(), c.id != 314) << "only Stop waits for a running operation";
    }

    // Stop is enabled exactly while the busy flag is set.
    QToolButton* stop = ribbon->Button(314);
    ASSERT_TRUE(busy.BeginOperation());
    EXPECT_TRUE(guitest::SpinUntil([&] { return stop->isEnabled(); }, 2000));
    busy.RequestStop();
    EXPECT_TRUE(guitest::SpinUntil([&] { return !stop->isEnabled(); }, 2000));
    busy.OperationFinished();
}

TEST_F(MainFrameTest, PanesTabsCaptionAndLook) {
    EXPECT_EQ(frame->windowTitle(), "Quarvel OST Recovery");
    QTabWidget* tabs = frame->m_pOutputWnd->Tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Log Window");
    EXPECT_EQ(tabs->tabText(1), "File Viewer");
    EXPECT_EQ(tabs->currentIndex(), 1);  // the viewer is in front at start
    EXPECT_EQ(tabs->widget(0), frame->m_pLogList);
    // The viewer scrolls in its tab when the pane is too low for it.
    auto* viewerScroll = qobject_cast<QScrollArea*>(tabs->widget(1));
    ASSERT_NE(viewerScroll, nullptr);
    EXPECT_EQ(viewerScroll->widget(), frame->m_pViewer);
    ASSERT_FALSE(browser->navigations.empty());
    EXPECT_EQ(browser->navigations.front(), StartPageUrl());
    EXPECT_TRUE(frame->m_pViewer->StartPageShown());
    // Local pages only from the temporary folder of the settings.
    EXPECT_EQ(browser->localFolders, QStringList{QString::fromStdString(dir.file("QuarvOSTRecTmpv2/"))});

    EXPECT_EQ(frame->CaptionBar()->text(), "Quarvel OST Recovery");
    EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
    auto* pane = frame->StatusBarCtrl()->findChild<QLabel*>("statusPane120");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text(), "Quarvel OST Recovery");
    EXPECT_EQ(frame->findChild<QDockWidget*>("folderPane311")->windowTitle(), "Folder List");

    // Store texts are shown as they are, never read as markup.
    frame->SetCaptionText(u"<b>Inbox</b> & more");
    EXPECT_EQ(frame->CaptionBar()->text(), "<b>Inbox</b> & more");
    EXPECT_EQ(frame->CaptionBar()->textFormat(), Qt::PlainText);

    QSettings stored(QString::fromStdString(dir.file("settings.ini")), QSettings::IniFormat);
    EXPECT_EQ(stored.value("ApplicationLook").toInt(), 215);
    EXPECT_EQ(settings.AppLook(), 215);
}

TEST_F(MainFrameTest, WindowMessagesRunOnTheUiThreadAndBlockTheSender) {
    using namespace platform;
    QProgressBar& bar = frame->StatusBarCtrl()->m_wndProgress;
    EXPECT_EQ(frame->Send(WM_PROGRESS_RANGE, 0, 10000), 1);
    EXPECT_EQ(bar.maximum(), 10000);
    // Not cut to 16 bits: a Deep scan of 70000 carved items keeps its range.
    frame->Send(WM_PROGRESS_RANGE, 0, 70000);
    EXPECT_EQ(bar.maximum(), 70000);
    EXPECT_EQ(bar.value(), 0);
    frame->Send(WM_PROGRESS_POS, 500, 0);
    EXPECT_EQ(bar.value(), 500);
    frame->Send(WM_PROGRESS_POS, 0, 0);  // 0 leaves the position alone
    EXPECT_EQ(bar.value(), 500);
    frame->Send(WM_SELECT_OUTPUT_TAB, 0, 0);
    EXPECT_EQ(frame->m_pOutputWnd->Tabs()->currentIndex(), 0);
    EXPECT_EQ(frame->Send(0x400, 0, 0), 0);  // not one of the frame's messages

    // From a worker: every send waits until the UI thread has handled it.
    std::atomic<bool> done{false};
    std::vector<LRESULT> results;
    std::vector<int> linesSeen;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            frame->LogLine(u"line " + CString(1, char16_t(u'0' + i)));
            linesSeen.push_back(frame->m_pLogList->count());  // already appended
        }
        frame->m_strCaptionText = u"from a worker";
        results.push_back(frame->Send(WM_SET_CAPTION, 0, 0));
        results.push_back(frame->Send(WM_PROGRESS_POS, 7, 0));
        done = true;
    });
    EXPECT_TRUE(guitest::SpinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(LogLines(), (QStringList{"line 0", "line 1", "line 2"}));
    EXPECT_EQ(linesSeen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(results, (std::vector<LRESULT>{1, 1}));
    EXPECT_EQ(frame->CaptionBar()->text(), "from a worker");
    EXPECT_EQ(bar.value(), 7);
}

TEST_F(MainFrameTest, ProgressTimerCreepsAndWraps) {
    QProgressBar& bar = frame->StatusBarCtrl()->m_wndProgress;
    bar.setRange(0, 1000);
    bar.setValue(998);
    frame->OnProgressTimer();
    EXPECT_EQ(bar.value(), 999);
    frame->OnProgressTimer();
    EXPECT_EQ(bar.value(), 1000);
    frame->OnProgressTimer();
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.maximum(), 1000);
    // Past 1000 (the reader's own range) the timer leaves the bar alone.
    frame->Send(platform::WM_PROGRESS_RANGE, 0, 5000);
    frame->Send(platform::WM_PROGRESS_POS, 3000, 0);
    frame->OnProgressTimer();
    EXPECT_EQ(bar.value(), 3000);

    // The bar spans x = 250 to 250 short of the right edge.
    frame->StatusBarCtrl()->resize(1000, 24);
    EXPECT_EQ(bar.geometry(), QRect(250, 3, 500, 17));
    frame->StatusBarCtrl()->resize(400, 24);
    EXPECT_EQ(bar.geometry().width(), 0);
}

TEST_F(MainFrameTest, CloseIsRefusedWhileBusyAndExitsWith16WhenConfirmed) {
    QSignalSpy exits(frame.get(), &CMainFrame::exitRequested);
    auto folder = tempfolder::GetTempFolder(settings.TempPath());
    ASSERT_TRUE(folder);
    std::ofstream(*folder + "Tmp1.html") << "x";

    ASSERT_TRUE(busy.BeginOperation());
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(LastBoxText(), "Please stop the running process to close the application.");
    EXPECT_EQ(Boxes().back().caption, CString(u"Quarvel OST Recovery (Demo) v1.0"));
    EXPECT_EQ(Boxes().back().icon, MbIcon::Information);
    EXPECT_EQ(Boxes().back().buttons, MbButtons::Ok);

    // Stop asks first; Yes cancels, but the worker has not finished yet.
    frame->UpdateCommandUI();  // as the idle update would
    prompter.QueueAnswer(MbAnswer::Yes);
    QTest::mouseClick(frame->Ribbon()->Button(314), Qt::LeftButton);
    EXPECT_EQ(LastBoxText(), "Are you sure to stop the running process?");
    EXPECT_EQ(Boxes().back().icon, MbIcon::Information);
    EXPECT_EQ(Boxes().back().buttons, MbButtons::YesNo);
    EXPECT_EQ(busy.IsProcessRunning(), 0);
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(LastBoxText(), "Please stop the running process to close the application.");
    busy.OperationFinished();

    prompter.QueueAnswer(MbAnswer::No);
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(LastBoxText(), "Do you want to close the application?");
    EXPECT_EQ(Boxes().back().icon, MbIcon::Question);
    EXPECT_EQ(Boxes().back().buttons, MbButtons::YesNo);
    EXPECT_EQ(exits.count(), 0);
    EXPECT_TRUE(std::filesystem::exists(*folder + "Tmp1.html"));

    prompter.QueueAnswer(MbAnswer::Yes);
    EXPECT_TRUE(frame->close());
    ASSERT_EQ(exits.count(), 1);
    EXPECT_EQ(exits.front().front().toInt(), 16);
    EXPECT_EQ(LogLines().back(), "Application has been closed.");
    EXPECT_FALSE(std::filesystem::exists(*folder));
}

TEST_F(MainFrameTest, HelpOpensTheGuideBesideTheProgramOrSaysItIsMissing) {
    // The guide is found in the first folder that has it.
    frame.reset();
    std::vector<QUrl> opened;
    bool desktopOpens = true;
    FrameOptions options = Options();
    options.openUrl = [&](const QUrl& url) {
        opened.push_back(url);
        return desktopOpens;
    };
    options.helpFolders = {QString::fromStdString(dir.file("nowhere")), QString::fromStdString(dir.file("data"))};
    frame = std::make_unique<CMainFrame>(settings, busy, options);
    QTest::mouseClick(frame->Ribbon()->Button(ID_HELP_OST), Qt::LeftButton);
    EXPECT_EQ(LastBoxText(), "Quarvel OST Recovery help file not found, please re-install the software. ");
    EXPECT_TRUE(opened.empty());

    std::filesystem::create_directory(dir.file("data"));
    std::ofstream(dir.file("data/ost-recovery-help.html")) << "<html></html>";
    const std::size_t boxes = Boxes().size();
    // Help reads nothing of the store: it is there while a scan runs too.
    ASSERT_TRUE(busy.BeginOperation());
    QTest::mouseClick(frame->Ribbon()->Button(ID_HELP_OST), Qt::LeftButton);
    busy.OperationFinished();
    EXPECT_EQ(Boxes().size(), boxes);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(dir.file("data/ost-recovery-help.html"))));

    // No program for web pages: the log and a message say where the guide is.
    desktopOpens = false;
    QTest::mouseClick(frame->Ribbon()->Button(ID_HELP_OST), Qt::LeftButton);
    const std::string said = "The user guide could not be opened: no program is set to open web pages. It is at: " +
                             dir.file("data/ost-recovery-help.html");
    EXPECT_EQ(LastBoxText(), said);
    EXPECT_EQ(frame->m_pLogList->item(frame->m_pLogList->count() - 1)->text().toStdString(), said);
}

// The build puts the guide beside the program, where Help looks first.
TEST(HelpGuide, TheBuildShipsTheGuideBesideTheProgram) {
    QFile shipped(QStringLiteral(OSTR_APP_DIR "/ost-recovery-help.html"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(shipped.readAll());
    for (const char* mode : {"Standard", "Advanced", "Deep"}) EXPECT_TRUE(text.contains(QLatin1String(mode))) << mode;
}

TEST_F(MainFrameTest, AGridClickAfterSortingAndFilteringReportsTheClickedRowsData) {
    CQuarvGridCtrl* grid = frame->m_pGrid;
    struct Row {
        const char16_t* from;
        const char16_t* subject;
        int data;
    } rows[] = {
        {u"alice", u"delta", 10}, {u"bob", u"alpha", 11}, {u"alice", u"charlie", 12},
        {u"carol", u"bravo", 13}, {u"alice", u"bravo", 14},
    };
    for (const auto& r : rows) grid->AddSummaryRow({u"", r.from, r.subject, u"IPM.Note", u"Normal", u"t"}, r.data);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));

    // Sort by Subject with a click on its header, then filter From by typing.
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(4) + 5, header->height() / 2));
    EXPECT_EQ(grid->Model().SortColumn(), 4);
    QTest::keyClicks(grid->FilterField(3), "ALI");
    ASSERT_EQ(grid->model()->rowCount(), 3);
    // Displayed now: alice/bravo (14), alice/charlie (12), alice/delta (10),
    // or the reverse; charlie is in the middle either way.
    EXPECT_EQ(grid->model()->index(1, 4).data().toString(), "charlie");

    QRect second = grid->visualRect(grid->model()->index(1, 4));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(frame->m_nPreviewRow, 2);  // the row's own index, not its place on screen
    EXPECT_EQ(grid->Row(frame->m_nPreviewRow).rowData, 12);
}

TEST(Application, AConfirmedCloseEndsTheRunWithCode16AndASecondInstanceIsRefused) {
    testsupport::TempDir dir;
    const QString lockFolder = QString::fromStdString(dir.path().string());
    platform::RecordingPrompter prompter;
    auto options = [&] { return guitest::TestFrameOptions(prompter, dir.file("settings.ini")); };

    CQuarvelSDIPSTRepProjApp app;
    app.m_settings.SetTempPath(platform::Utf8ToUtf16(dir.path().string()));
    EXPECT_EQ(app.IsProcessRunning(), 0);  // the first command is never refused
    int secondInstance = -1;
    QTimer::singleShot(0, [&] {
        // While this one runs, another start ends at once with the notice.
        CQuarvelSDIPSTRepProjApp other;
        secondInstance = other.Run(options(), lockFolder);
        prompter.QueueAnswer(MbAnswer::Yes);
        app.Frame()->close();
    });
    const int code = app.Run(options(), lockFolder);
    EXPECT_EQ(code, 16);
    EXPECT_EQ(secondInstance, 1);
    auto boxes = prompter.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(platform::Utf16ToUtf8(boxes[0].text), "Another instance of application is already running");
    EXPECT_EQ(boxes[0].caption, CString(u"Quarvel OST Recovery (Demo) v1.0"));
    EXPECT_EQ(platform::Utf16ToUtf8(boxes[1].text), "Do you want to close the application?");
}

namespace {

// Stands in for the settings dialog and the store-side workers: records what
// the frame asks for and answers as told.
class ScriptedHooks : public RecoveryHooks {
public:
    RunSettings dialogResult;
    bool dialogOk = true;
    bool startOk = false;
    std::vector<std::string> calls;
    std::vector<int> previewData;
    HTREEITEM listed = nullptr;
    std::vector<std::string> readerFiles;

    bool RunSettingsDialog(FrameAccess&, RunSettings& settings) override {
        calls.push_back("dialog");
        if (dialogOk) settings = dialogResult;
        return dialogOk;
    }
    bool StartScan(FrameAccess& frame) override {
        calls.push_back("scan");
        // What the frame did before it handed over.
        EXPECT_EQ(frame.Busy().IsProcessRunning(), 1);
        EXPECT_TRUE(dynamic_cast<CMainFrame&>(frame).ProgressTimerActive());
        return startOk;
    }
    bool StartListing(FrameAccess&, HTREEITEM folder) override {
        calls.push_back("list");
        listed = folder;
        return startOk;
    }
    bool StartPreview(FrameAccess&, int rowData) override {
        calls.push_back("preview");
        previewData.push_back(rowData);
        return startOk;
    }
    void SaveItems(FrameAccess&) override { calls.push_back("SaveItems"); }
    void SearchMessages(FrameAccess&) override { calls.push_back("SearchMessages"); }
    void ExportListToHtml(FrameAccess&) override { calls.push_back("ExportListToHtml"); }
    void SaveLog(FrameAccess&) override { calls.push_back("SaveLog"); }
    void LoadSnapshot(FrameAccess&) override { calls.push_back("LoadSnapshot"); }
    void SaveSnapshot(FrameAccess&) override { calls.push_back("SaveSnapshot"); }
    void ItemContextMenu(FrameAccess&, std::size_t row) override {
        calls.push_back("ItemContextMenu " + std::to_string(row));
    }
    std::vector<std::string> OpenReaderFiles() const override { return readerFiles; }
    void StopWorker() override {
        calls.push_back("stop worker");
        if (onStopWorker) onStopWorker();
    }
    void CloseReader() override { calls.push_back("close reader"); }
    std::function<void()> onStopWorker;
};

class HookedFrameTest : public MainFrameTest {
protected:
    void SetUp() override {
        FrameOptions options = Options();
        options.hooks = &hooks;
        frame = std::make_unique<CMainFrame>(settings, busy, options);
        frame->show();
    }
    ScriptedHooks hooks;
};

}  // namespace

TEST_F(HookedFrameTest, OpenChecksTheChosenSettingsBeforeItStartsAScan) {
    const std::string store = dir.write("mail.ost", "not really a store");
    struct Case {
        std::string path;
        int mode, encryption;
        const char* message;  // nullptr: the scan is started
    } cases[] = {
        {dir.file("missing.ost"), 1, 0, "Please select valid OST file path to start recovery process."},
        {store, 3, 2, "Deep mode does not work in High Encryption, please select another encryption option."},
        {store, 3, 3, "Deep mode does not work in Deflect Encryption, please select another encryption option."},
        {store, 3, 1, nullptr},
        {store, 1, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.mode) + "/" + std::to_string(c.encryption));
        hooks.calls.clear();
        hooks.dialogResult = settings;
        hooks.dialogResult.SetStorePath(platform::Utf8ToUtf16(c.path));
        hooks.dialogResult.SetRecoveryMode(c.mode);
        hooks.dialogResult.SetEncryption(c.encryption);
        const std::size_t boxes = Boxes().size();
        const RunSettings committedBefore = settings;
        frame->OnStartRecovery();
        if (c.message) {
            EXPECT_EQ(LastBoxText(), c.message);
            EXPECT_EQ(hooks.calls, (std::vector<std::string>{"dialog"}));
        } else {
            EXPECT_EQ(Boxes().size(), boxes);
            EXPECT_EQ(hooks.calls, (std::vector<std::string>{"dialog", "scan"}));
        }
        // The dialog's choice is committed only when its scan starts; a scan
        // that did not start leaves nothing running.
        if (c.message) {
            EXPECT_EQ(settings, committedBefore);
        } else {
            EXPECT_EQ(settings.RecoveryMode(), c.mode);
        }
        EXPECT_FALSE(busy.IsOperationActive());
        EXPECT_FALSE(frame->ProgressTimerActive());
    }
    // The window was reset for the scan and the run announced.
    EXPECT_EQ(frame->m_pOutputWnd->Tabs()->currentIndex(), 0);
    EXPECT_EQ(frame->CaptionBar()->text(), QString::fromStdString(store));
    ASSERT_EQ(LogLines().size(), 2);
    EXPECT_EQ(LogLines()[0], QString::fromStdString(store) + " File is selected for recovery....");
    EXPECT_TRUE(LogLines()[1].startsWith("Quarvel OST file Recovery process starts.  "));

    // A dialog closed without OK changes nothing.
    hooks.calls.clear();
    hooks.dialogOk = false;
    hooks.dialogResult.SetRecoveryMode(2);
    frame->OnStartRecovery();
    EXPECT_EQ(settings.RecoveryMode(), 1);
}

TEST_F(HookedFrameTest, ClicksHandTheirWorkersTheFolderAndTheRowsData) {
    hooks.startOk = true;
    HTREEITEM root = frame->m_pFolderTree->InsertTreeItem(u"store.ost", 0, 0, nullptr);
    HTREEITEM inbox = frame->m_pFolderTree->InsertTreeItem(u"Inbox", 0, 0, root);
    settings.SetRecoveryMode(1);

    EXPECT_EQ(frame->Send(platform::WM_FOLDER_CLICK, 4, reinterpret_cast<platform::LPARAM>(inbox)), 1);
    EXPECT_EQ(hooks.listed, inbox);
    EXPECT_EQ(frame->m_hCurFolderItem, inbox);
    EXPECT_TRUE(busy.IsOperationActive());
    EXPECT_EQ(frame->CaptionBar()->text(), "Inbox");
    EXPECT_EQ(LogLines().back(), "Please wait while Inbox folder is scanning....");
    ASSERT_FALSE(browser->navigations.empty());
    EXPECT_TRUE(browser->navigations.back().toLocalFile().endsWith(".html"));  // the blank page

    // A click while the listing runs is refused and the listed folder stays selected.
    EXPECT_EQ(frame->Send(platform::WM_FOLDER_CLICK, 4, reinterpret_cast<platform::LPARAM>(root)), 0);
    EXPECT_EQ(LastBoxText(), "Please stop the running process to continue the process.");
    EXPECT_EQ(frame->m_pFolderTree->GetSelectedItem(), inbox);
    EXPECT_EQ(frame->m_hCurFolderItem, inbox);
    busy.OperationFinished();

    // The preview gets the clicked row's data; the reader's files survive the wipe.
    auto folder = tempfolder::GetTempFolder(settings.TempPath());
    ASSERT_TRUE(folder);
    hooks.readerFiles = {*folder + "stdTmp.txt"};
    std::ofstream(hooks.readerFiles[0]) << "spill";
    std::ofstream(*folder + "Tmp9.mht") << "old page";
    frame->m_pGrid->AddSummaryRow({u"", u"a", u"s", u"IPM.Note", u"", u""}, 41);
    frame->m_pGrid->AddSummaryRow({u"", u"b", u"t", u"IPM.Note", u"", u""}, 42);
    EXPECT_EQ(frame->Send(platform::WM_ITEM_CLICK, 1, 0), 1);
    EXPECT_EQ(hooks.previewData, (std::vector<int>{42}));
    EXPECT_TRUE(std::filesystem::exists(hooks.readerFiles[0]));
    EXPECT_FALSE(std::filesystem::exists(*folder + "Tmp9.mht"));
    busy.OperationFinished();

    // Deep mode lists nothing on a folder click: the grid holds every item.
    settings.SetRecoveryMode(3);
    hooks.calls.clear();
    EXPECT_EQ(frame->Send(platform::WM_FOLDER_CLICK, 4, reinterpret_cast<platform::LPARAM>(root)), 0);
    EXPECT_EQ(frame->m_hCurFolderItem, root);
    EXPECT_TRUE(hooks.calls.empty());

}

// Every command that uses the reader, the tree or the grid has its own
// entry: while an operation is active it is refused with the one text, and
// the entry is not reached; when idle it is.
TEST_F(HookedFrameTest, EachCommandIsRefusedWhileBusyAndReachesItsOwnEntryWhenIdle) {
    frame->m_pGrid->AddSummaryRow({u"", u"a", u"s", u"IPM.Note", u"", u""}, 41);
    frame->m_pGrid->AddSummaryRow({u"", u"b", u"t", u"IPM.Note", u"", u""}, 42);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    struct Command {
        const char* entry;
        std::function<void()> click;
    } commands[] = {
        {"SaveItems", [&] { QTest::mouseClick(frame->Ribbon()->Button(ID_SAVE_ITEMS), Qt::LeftButton); }},
        {"SearchMessages", [&] { QTest::mouseClick(frame->Ribbon()->Button(ID_SEARCH_MESSAGES), Qt::LeftButton); }},
        {"ExportListToHtml", [&] { QTest::mouseClick(frame->Ribbon()->Button(ID_EXPORT_HTML), Qt::LeftButton); }},
        {"SaveLog", [&] { QTest::mouseClick(frame->Ribbon()->Button(ID_SAVE_LOG), Qt::LeftButton); }},
        {"LoadSnapshot", [&] { QTest::mouseClick(frame->Ribbon()->Button(ID_LOAD_SNAPSHOT), Qt::LeftButton); }},
        {"SaveSnapshot", [&] { QTest::mouseClick(frame->Ribbon()->Button(ID_SAVE_SNAPSHOT), Qt::LeftButton); }},
        {"ItemContextMenu 1",
         [&] {
             CQuarvGridCtrl* grid = frame->m_pGrid;
             QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->visualRect(grid->model()->index(1, 4)).center());
         }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.entry);
        hooks.calls.clear();
        ASSERT_TRUE(busy.BeginOperation());
        busy.RequestStop();  // a worker winding down still counts
        const std::size_t boxes = Boxes().size();
        c.click();
        ASSERT_EQ(Boxes().size(), boxes + 1);
        EXPECT_EQ(LastBoxText(), "Please stop the running process to continue the process.");
        EXPECT_TRUE(hooks.calls.empty());
        busy.OperationFinished();

        c.click();
        EXPECT_EQ(Boxes().size(), boxes + 1);
        EXPECT_EQ(hooks.calls, std::vector<std::string>{c.entry});
        EXPECT_FALSE(busy.IsOperationActive());
    }
}

// The frame going away: a running worker is stopped and waited for before
// the temporary folder is emptied, so nothing it writes there stays behind;
// then the reader goes.
TEST_F(HookedFrameTest, ClosingTheFrameWaitsForTheWorkerBeforeItEmptiesTheTemporaryFolder) {
    auto folder = tempfolder::GetTempFolder(settings.TempPath());
    ASSERT_TRUE(folder);
    ASSERT_TRUE(busy.BeginOperation());
    hooks.onStopWorker = [&] {
        EXPECT_EQ(busy.IsProcessRunning(), 1);  // the hooks stop it themselves
        std::ofstream(*folder + "Tmp7.html") << "written as the worker ended";
        busy.OperationFinished();
    };
    hooks.calls.clear();
    frame.reset();
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"stop worker", "close reader"}));
    EXPECT_FALSE(std::filesystem::exists(*folder + "Tmp7.html"));
}

TEST_F(HookedFrameTest, AnOpenForgetsTheListedFolderWhoseTreeItClears) {
    hooks.startOk = true;
    HTREEITEM root = frame->m_pFolderTree->InsertTreeItem(u"store.ost", 0, 0, nullptr);
    HTREEITEM inbox = frame->m_pFolderTree->InsertTreeItem(u"Inbox", 0, 0, root);
    settings.SetRecoveryMode(1);
    ASSERT_EQ(frame->Send(platform::WM_FOLDER_CLICK, 4, reinterpret_cast<platform::LPARAM>(inbox)), 1);
    busy.OperationFinished();

    // Open clears the tree; the new scan's folders arrive while it runs, and a
    // click on one of them is refused without reselecting the freed item.
    hooks.dialogResult = settings;
    hooks.dialogResult.SetStorePath(platform::Utf8ToUtf16(dir.write("mail.ost", "x")));
    frame->OnStartRecovery();
    ASSERT_TRUE(busy.IsOperationActive());
    EXPECT_EQ(frame->m_hCurFolderItem, nullptr);
    HTREEITEM fresh = frame->m_pFolderTree->InsertTreeItem(u"other.ost", 0, 0, nullptr);
    EXPECT_EQ(frame->Send(platform::WM_FOLDER_CLICK, 4, reinterpret_cast<platform::LPARAM>(fresh)), 0);
    EXPECT_EQ(LastBoxText(), "Please stop the running process to continue the process.");
    busy.OperationFinished();
}

// The window tests run in a temporary path of their own: a window made with
// the default temporary-folder setting wipes below it, never in the folder of
// the user's default, where a window the user has open keeps its files.
TEST(TemporaryFolder, ATestWindowNeverEmptiesTheUsersFolder) {
    const char* system = std::getenv("OSTR_SYSTEM_TMPDIR");
    const char* own = std::getenv("TMPDIR");
    ASSERT_TRUE(system && own);
    const std::optional<std::string> folder = tempfolder::GetTempFolder(CString());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->rfind(std::string(own) + "/", 0), 0u) << *folder;

    // A file of a window the user has open, in the user's folder.
    const std::string users =
        std::string(system) + "/" + tempfolder::kFolderName + "-" + std::to_string(::geteuid());
    const bool made = ::mkdir(users.c_str(), 0700) == 0;
    const std::string marker = users + "/stdTmp-of-another-window-" + std::to_string(::getpid());
    std::ofstream(marker) << "a window's spill file";
    ASSERT_TRUE(std::filesystem::exists(marker));
    {
        testsupport::TempDir dir;
        RunSettings settings;  // the default temporary folder
        BusyFlag busy;
        platform::RecordingPrompter prompter;
        CMainFrame frame(settings, busy, guitest::TestFrameOptions(prompter, dir.file("settings.ini")));
        frame.DeleteTempFolder();  // as every Open, preview and close does
    }  // and its end
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
    if (made) ::rmdir(users.c_str());
}
