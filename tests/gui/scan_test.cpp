// The main road of the window, driven as a user drives it: Open, the settings
// dialog, the Standard scan, a click on each folder. The tree and the grid must
// show what `ostdump --tree --items` prints for the same store.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "gui/gui_support.h"
#include "platform/codepage.h"
#include "platform/prompter.h"
#include "platform/store_file.h"
#include "scan/open_store.h"
#include "scan/standard_tree.h"
#include "store/pst_class.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/static_viewer.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/frame_layout.h"
#include "ui/main_frame.h"
#include "model/item_class_table.h"
#include "ui/panes.h"
#include "ui/qt_strings.h"
#include "ui/recovery_work.h"

using platform::MbAnswer;

#include "gui/scan_fixture.h"

using namespace scantest;

TEST_F(ScanTest, BuilderStoresOfEachFormatScanAndListAsTheDumpSays) {
    using storebuilder::Encoding;
    using storebuilder::Format;
    struct Case {
        Format format;
        Encoding encoding;
        int fileType, encryption, typeIndex, encodingIndex;
    } cases[] = {
        {Format::Ansi, Encoding::Permute, 1, 1, 0, 0},
        {Format::Unicode, Encoding::Cyclic, 2, 2, 1, 1},
        {Format::Unicode4K, Encoding::None, 2, 3, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(storebuilder::FormatName(c.format));
        const std::string store =
            MakeStore(dir, std::string("s-") + storebuilder::FormatName(c.format) + ".ost", c.format, c.encoding);
        const auto dumped = Dump(store);
        const std::size_t boxes = prompter.Boxes().size();
        Open(store, [&](CQuarvFileSettingDlg& dlg) {
            // Auto Detect found the format and the encoding.
            EXPECT_EQ(dlg.FileTypeList()->currentIndex(), c.typeIndex);
            EXPECT_EQ(dlg.EncodingList()->currentIndex(), c.encodingIndex);
            EXPECT_TRUE(dlg.AutoDetectCheck()->isChecked());
        });
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(BoxTexts().size(), boxes + 1);
        EXPECT_EQ(BoxTexts().back(), kCompleted);
        EXPECT_EQ(settings.FileType(), c.fileType);
        EXPECT_EQ(settings.Encryption(), c.encryption);
        EXPECT_EQ(settings.RecoveryMode(), 1);
        EXPECT_EQ(U8(settings.TempPath()), dir.file("tmp"));
        EXPECT_EQ(frame->CaptionBar()->text(), "Click on folder to see recovered emails.");
        EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
        EXPECT_FALSE(frame->ProgressTimerActive());
        // The reader's spill file is in the chosen temporary folder.
        EXPECT_TRUE(std::filesystem::exists(dir.file("tmp/QuarvOSTRecTmpv2/stdTmp.txt")));
        const QStringList expected{
            QString::fromStdString(store) + " File is selected for recovery....",
            "",  // the start line with its time, checked below
            "PST file recovery starts in standard mode.",
            "Checking ost file integrity....",
            "Reading ost file header....",
            "Creating folder structure for ost file....",
            "Parsing file....",
            "Loading file attributes....",
            "Generating folder structure for corrupt ost file.....",
            "Displaying folder structure in tree control....",
            kCompleted,
        };
        ExpectLog(expected);
        // Folders with messages of their own are bold.
        for (HTREEITEM f : Folders())
            EXPECT_EQ(frame->m_pFolderTree->GetItemBold(f), work->FolderItemCount(f) > 0 ? 1 : 0);
        CheckAgainstDump(dumped);
    }
}

TEST_F(ScanTest, TheSampleStoreScansAndListsAsTheDumpSays) {
    const std::string store = std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost";
    const auto dumped = Dump(store);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back(), kCompleted);
    EXPECT_EQ(settings.FileType(), 2);
    EXPECT_EQ(settings.Encryption(), 1);
    CheckAgainstDump(dumped);
}

TEST_F(ScanTest, StopEndsAScanAndOpenIsRefusedUntilTheWorkerHasFinished) {
    const std::string big =
        MakeStore(dir, "big.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None, 5000);
    std::string bigTree;
    for (const auto& l : Dump(big))
        if (l.rfind("folder\t", 0) == 0) bigTree += l + "\n";
    // Stop is pressed while the worker reads the block B-tree; Open at once.
    std::vector<std::string> refusedWhile;
    bool stopped = false;
    QObject::connect(frame->m_pLogList->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (stopped || LogLines().back() != "Parsing file....") return;
        stopped = true;
        prompter.QueueAnswer(MbAnswer::Yes);
        QTest::mouseClick(frame->Ribbon()->Button(ID_STOP_PROCESS), Qt::LeftButton);
        EXPECT_EQ(busy.IsProcessRunning(), 0);
        EXPECT_TRUE(busy.IsOperationActive());
        const std::size_t boxes = prompter.Boxes().size();
        QTest::mouseClick(frame->Ribbon()->Button(ID_START_RECOVERY), Qt::LeftButton);
        ASSERT_EQ(prompter.Boxes().size(), boxes + 1);
        refusedWhile.push_back(BoxTexts().back());
    });
    frame->UpdateCommandUI();
    Open(big);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(stopped);
    EXPECT_EQ(refusedWhile, (std::vector<std::string>{"Please stop the running process to continue the process."}));
    auto boxes = BoxTexts();
    EXPECT_EQ(boxes[boxes.size() - 3], "Are you sure to stop the running process?");
    // Stopped while the block B-tree was read, before the folders were
    // linked: the message says that nothing was recovered, and does not send
    // the user to the folders.
    EXPECT_EQ(boxes.back(), kStoppedEmpty);
    EXPECT_EQ(U8(LogLines().back()), kStoppedEmpty);
    EXPECT_TRUE(frame->m_pFolderTree->Model().IsEmpty());
    EXPECT_LT(work->Reader()->SpilledBlockCount(), 1000u);

    // Once the worker has finished, Open is taken again and the scan runs
    // through. The last scan's reader still holds the store; Auto Detect
    // reads it under that reader's lock.
    QObject::disconnect(frame->m_pLogList->model(), nullptr, nullptr, nullptr);
    const std::size_t boxesBefore = prompter.Boxes().size();
    Open(big, [&](CQuarvFileSettingDlg& dlg) {
        EXPECT_EQ(prompter.Boxes().size(), boxesBefore);
        EXPECT_TRUE(dlg.AutoDetectCheck()->isChecked());
        EXPECT_EQ(dlg.FileTypeList()->currentIndex(), 1);
        EXPECT_EQ(dlg.EncodingList()->currentIndex(), 2);
    });
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back(), kCompleted);
    EXPECT_EQ(TreeDump(), bigTree);
}

TEST_F(ScanTest, AStopWhileTheTreeIsBuiltKeepsThePartBuilt) {
    const std::string big =
        MakeStore(dir, "big.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None, 2000);
    bool stopped = false;
    QObject::connect(frame->m_pFolderTree->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (stopped || Folders().size() < 3) return;
        stopped = true;
        prompter.QueueAnswer(MbAnswer::Yes);
        frame->UpdateCommandUI();
        QTest::mouseClick(frame->Ribbon()->Button(ID_STOP_PROCESS), Qt::LeftButton);
    });
    Open(big);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(stopped);
    EXPECT_EQ(Folders().size(), 3u);
    EXPECT_EQ(BoxTexts().back(), kStopped);
}

TEST_F(ScanTest, ASecondOpenReplacesTheReaderAndAFailedScanDeletesIt) {
    const std::string first = MakeStore(dir, "a.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    const std::string second = MakeStore(dir, "b.ost", storebuilder::Format::Ansi, storebuilder::Encoding::None);
    Open(first);
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(work->Reader(), nullptr);
    EXPECT_EQ(dynamic_cast<Pst32Class*>(work->Reader()), nullptr);
    // The first store is held while its reader lives.
    {
        PstClass probe;
        EXPECT_FALSE(probe.OpenStoreFile(first));
    }
    ClickFolder(Folders().back());
    ASSERT_TRUE(WaitIdle());

    Open(second);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back(), kCompleted);
    ASSERT_NE(dynamic_cast<Pst32Class*>(work->Reader()), nullptr);
    EXPECT_EQ(work->ScanSettings().FileType(), 1);
    EXPECT_EQ(frame->m_pGrid->GetRowCount(), 0u);  // Open cleared the window
    EXPECT_EQ(Folders().front()->text, platform::Utf8ToUtf16(second));
    {
        PstClass probe;
        EXPECT_TRUE(probe.OpenStoreFile(first));  // the old reader is gone
    }

    // A store whose header is refused: the scan is aborted and the reader deleted.
    // A header Standard refuses; for Advanced, which sweeps whatever it is
    // given, a store another reader holds.
    const std::string broken = dir.write("broken.ost", std::string(4096, 'x'));
    const std::string held = MakeStore(dir, "held.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    PstClass holder;
    ASSERT_TRUE(holder.OpenStoreFile(held));
    Open(broken, [](CQuarvFileSettingDlg& dlg) {
        dlg.FileTypeList()->setCurrentIndex(1);
        dlg.EncodingList()->setCurrentIndex(2);
    });
    ASSERT_TRUE(WaitIdle());
    const char kAborted[] =
        "Scanning process aborted for selected ost file, select another recovery mode or change the PST file type.";
    EXPECT_EQ(BoxTexts().back(), kAborted);
    EXPECT_EQ(U8(LogLines().back()), kAborted);
    EXPECT_EQ(work->Reader(), nullptr);
    EXPECT_TRUE(frame->m_pFolderTree->Model().IsEmpty());
    EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
    // A folder click now finds nothing to list.
    EXPECT_EQ(frame->Send(platform::WM_FOLDER_CLICK, 4, 0), 0);
    EXPECT_FALSE(busy.IsOperationActive());
}

TEST_F(ScanTest, AutoDetectInACancelledDialogChangesNothingTheScanUses) {
    const std::string first = MakeStore(dir, "a.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Cyclic);
    const std::string other = MakeStore(dir, "b.ost", storebuilder::Format::Ansi, storebuilder::Encoding::None);
    Open(first);
    ASSERT_TRUE(WaitIdle());
    const RunSettings before = settings;
    WhenShown<CQuarvFileSettingDlg>([&](CQuarvFileSettingDlg& dlg) {
        nextStore = QString::fromStdString(other);
        QTest::mouseClick(dlg.BrowseStoreButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.FileTypeList()->currentIndex(), 0);  // detected as ANSI, in the dialog's copy
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(frame->Ribbon()->Button(ID_START_RECOVERY), Qt::LeftButton);
    EXPECT_TRUE(settings == before);
    EXPECT_EQ(work->ScanSettings().FileType(), 2);
    EXPECT_EQ(work->ScanSettings().Encryption(), 2);
    // The finished scan's tree and reader are untouched.
    EXPECT_FALSE(Folders().empty());
    ASSERT_NE(work->Reader(), nullptr);
    ClickFolder(Folders().back());
    ASSERT_TRUE(WaitIdle());
}

// The window after a scan and a folder click, as the user sees it. With
// OSTR_SCREENSHOT set, the picture is written to that path.
TEST_F(ScanTest, TheWindowShowsTheTreeAndTheClickedFoldersItems) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    HTREEITEM inbox = nullptr;
    for (HTREEITEM f : Folders())
        if (f->text == u"Inbox") inbox = f;
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->image, 3);
    ClickFolder(inbox);
    ASSERT_TRUE(WaitIdle());
    EXPECT_GT(frame->m_pGrid->model()->rowCount(), 0);
    EXPECT_EQ(frame->m_pFolderTree->GetSelectedItem(), inbox);
    const QPixmap shot = frame->grab();
    EXPECT_FALSE(shot.isNull());
    if (!qEnvironmentVariableIsEmpty("OSTR_SCREENSHOT")) {
        EXPECT_TRUE(shot.save(qEnvironmentVariable("OSTR_SCREENSHOT")));
    }
}

namespace {

std::vector<std::string> DumpMode(const std::string& store, const std::string& mode) {
    return Lines(testsupport::RunCommand(std::string(OSTDUMP_PATH) + " --mode " + mode + " --items '" + store + "'"));
}

const char kDeepCompleted[] = "Scanning process completed for selected OST file.";
// What the end message adds when the scan skipped damaged parts: here the
// named-property map that a Deep scan of a store without its B-tree roots
// (or a generated store, which has none) cannot find.
const std::string kOnePartSkipped =
    "\n\nItems were recovered, but 1 damaged part of the file was skipped: what lay in it is not shown (the log "
    "lists it).";

// Where the header says the node B-tree's root lies: the page that
// MakeRootlessStore zeroes, which the Advanced scan's look at the tree names.
std::string NodeRootPage(const std::string& store) {
    std::ifstream in(store, std::ios::binary);
    unsigned char ib[8] = {};
    in.seekg(224);
    in.read(reinterpret_cast<char*>(ib), sizeof ib);
    std::uint64_t at = 0;
    for (int b = 0; b < 8; ++b) at |= std::uint64_t{ib[b]} << (8 * b);
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(at));
    return text;
}

std::string DeepStopped(std::size_t rows) {
    return "Scanning process stopped for selected OST file. Email items found until then: " + std::to_string(rows) + ".";
}

}  // namespace

// A store whose B-tree roots are zeroed lists nothing in Standard mode; the
// Advanced scan sweeps it and shows the root and "Lost & Found", both
// checked, with the folders and listings the Advanced dump prints.
TEST_F(ScanTest, AdvancedShowsACheckedTreeWithLostAndFoundAndListsAsTheDumpSays) {
    const std::string store = MakeRootlessStore(dir, "rootless.ost");
    const auto dumped = DumpMode(store, "advanced");
    Open(store, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 1); });
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(settings.RecoveryMode(), 2);
    // The zeroed root page of the node B-tree is named: what entries it held
    // the sweep cannot have found.
    EXPECT_EQ(BoxTexts().back(), kCompleted + kOnePartSkipped);
    EXPECT_EQ(frame->CaptionBar()->text(), "Click on folder to see recovered emails.");
    EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
    EXPECT_TRUE(std::filesystem::exists(dir.file("tmp/QuarvOSTRecTmpv2/AdvTmp.txt")));
    const QStringList expected{
        QString::fromStdString(store) + " File is selected for recovery....",
        "",  // the start line with its time
        "Checking ost file integrity....",
        "Scanning ost file....",
        "Parsing file....",
        "Loading file attributes ....",
        "Creating internal tree structure of file..",
        "Scanning Deleted Items in ost file.....",
        "Displaying folder structure in tree control....",
        "Displaying folder structure in tree control....",
        QString::fromStdString("Skipped: page type 0x00 at " + NodeRootPage(store) + ", expected 0x81"),
        "Damaged parts skipped: 1.",
        kCompleted,
        QString::fromStdString(kOnePartSkipped.substr(2)),
    };
    ExpectLog(expected);
    const auto folders = Folders();
    ASSERT_GE(folders.size(), 3u);
    HTREEITEM root = folders[0];
    HTREEITEM lost = folders[1];
    EXPECT_EQ(U8(root->text), store);
    EXPECT_EQ(lost->text, u"Lost & Found");
    EXPECT_EQ(frame->m_pFolderTree->GetItemCheck(root), 1);
    EXPECT_EQ(frame->m_pFolderTree->GetItemCheck(lost), 1);
    CheckAgainstDump(dumped);
}

// The Deep scan carves the item heaps: one grid row each, the carved index
// as the row's data, and a tree that only counts them. A folder click lists
// nothing: the rows are in the grid already.
TEST_F(ScanTest, DeepListsTheCarvedRowsAndCountsThemUnderLostAndFound) {
    const std::string store = MakeRootlessStore(dir, "rootless.ost");
    std::vector<std::string> items;
    for (const auto& l : DumpMode(store, "deep")) {
        if (l.rfind("item\t", 0) != 0) continue;
        std::vector<std::string> cols;
        std::istringstream in(l);
        for (std::string x; std::getline(in, x, '\t');) cols.push_back(x);
        ASSERT_EQ(cols.size(), 5u) << l;
        cols[1] = U8(LookupItemClass(platform::Utf8ToUtf16(cols[1])).itemType);
        items.push_back("item\t" + cols[1] + "\t" + cols[2] + "\t" + cols[3] + "\t" + cols[4] + "\n");
    }
    ASSERT_GT(items.size(), 3u);
    Open(store, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 2); });
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(settings.RecoveryMode(), 3);
    EXPECT_EQ(BoxTexts().back(), kDeepCompleted + kOnePartSkipped);
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 4);
    // Without its B-tree roots the store's named-property map cannot be
    // found either, and the log says what that leaves out.
    EXPECT_EQ(log.mid(2), (QStringList{"Selected corrupt ost file open in Deep mode.", "Checking ost file integrity....",
                                       "Displaying folder structure in tree control....",
                                       "Skipped: named-property map: its node is not found from the node B-tree's "
                                       "root; named values of carved items are left out",
                                       "Damaged parts skipped: 1.", kDeepCompleted,
                                       QString::fromStdString(kOnePartSkipped.substr(2))}));
    std::string all;
    for (const auto& i : items) all += i;
    EXPECT_EQ(GridDump(), all);
    const std::size_t rows = frame->m_pGrid->GetRowCount();
    ASSERT_EQ(rows, items.size());
    std::set<int> carved;
    for (std::size_t i = 0; i < rows; ++i) carved.insert(frame->m_pGrid->Row(i).rowData);
    EXPECT_EQ(carved.size(), rows);
    for (int k : carved) EXPECT_LT(static_cast<std::size_t>(k), work->Reader()->m_carvedItems.size());
    EXPECT_EQ(frame->CaptionBar()->text(), QStringLiteral("Total email items found: [%1]").arg(rows));
    EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
    const auto folders = Folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(U8(folders[0]->text), store);
    EXPECT_EQ(ToQString(folders[1]->text), QStringLiteral("Lost & Found[%1]").arg(rows));
    EXPECT_EQ(frame->m_pFolderTree->GetItemBold(folders[1]), 1);

    ClickFolder(folders[1]);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(frame->m_pGrid->GetRowCount(), rows);
    EXPECT_EQ(LogLines().size(), log.size());
}

// Stop during the Advanced sweep and during the Deep listing ends each scan;
// the Deep rows found so far stay and are counted; a second Open runs through.
TEST_F(ScanTest, StopEndsTheAdvancedAndDeepScansAndASecondOpenWorks) {
    const std::string big = MakeRootlessStore(dir, "big.ost", 1000);
    std::string advancedTree;
    for (const auto& l : DumpMode(big, "advanced"))
        if (l.rfind("folder\t", 0) == 0) advancedTree += l + "\n";

    bool stopped = false;
    auto stop = [&] {
        stopped = true;
        prompter.QueueAnswer(MbAnswer::Yes);
        frame->UpdateCommandUI();
        QTest::mouseClick(frame->Ribbon()->Button(ID_STOP_PROCESS), Qt::LeftButton);
        EXPECT_EQ(busy.IsProcessRunning(), 0);
    };
    auto connection = QObject::connect(frame->m_pLogList->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (!stopped && LogLines().back() == "Parsing file....") stop();
    });
    Open(big, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 1); });
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(stopped);
    QObject::disconnect(connection);
    // Stopped before the sweep found anything: the message says so, and
    // does not send the user to the folders.
    EXPECT_EQ(BoxTexts().back(), kStoppedEmpty);
    EXPECT_EQ(U8(LogLines().back()), kStoppedEmpty);

    // Stopped in the sweep once part of the node pages (which the builder
    // writes from 99.7% of the file on) was swept: the folders found in the
    // part swept are shown, and they list their items.
    stopped = false;
    connection = QObject::connect(&frame->StatusBarCtrl()->m_wndProgress, &QProgressBar::valueChanged, [&](int v) {
        if (!stopped && frame->StatusBarCtrl()->m_wndProgress.maximum() == 1000 && v >= 998 && v < 1000) stop();
    });
    Open(big, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 1); });
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(stopped);
    QObject::disconnect(connection);
    // The store's node B-tree root is zeroed: the end names it.
    EXPECT_EQ(BoxTexts().back(), kStopped + kOnePartSkipped);
    std::size_t listedRows = 0;
    for (HTREEITEM folder : Folders()) {
        ClickFolder(folder);
        ASSERT_TRUE(WaitIdle());
        listedRows += frame->m_pGrid->GetRowCount();
    }
    EXPECT_GT(listedRows, 0u);
    // The folders shown carry their own names, as the finished scan shows
    // them: the Stop does not keep their names from being read. (How much of
    // the node pages the sweep met before the Stop landed varies from run to
    // run, so the tree may be all of the finished one.)
    for (HTREEITEM folder : Folders())
        EXPECT_NE(advancedTree.find("\t" + U8(folder->text) + "\t"), std::string::npos) << U8(folder->text);

    Open(big, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 1); });
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back(), kCompleted + kOnePartSkipped);
    EXPECT_EQ(TreeDump(), advancedTree);

    // Deep: Stop once three rows are in the grid (in batches of three): the
    // listing ends with at most the batch gathered meanwhile.
    rowsPerBatch = 3;
    NewWindow();
    stopped = false;
    std::size_t rowsAtStop = 0;
    connection = QObject::connect(frame->m_pGrid->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (!stopped && frame->m_pGrid->GetRowCount() >= 3) {
            rowsAtStop = frame->m_pGrid->GetRowCount();
            stop();
        }
    });
    Open(big, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 2); });
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(stopped);
    QObject::disconnect(connection);
    const std::size_t rows = frame->m_pGrid->GetRowCount();
    EXPECT_EQ(BoxTexts().back(), DeepStopped(rows) + kOnePartSkipped);
    EXPECT_TRUE(LogLines().contains(QString::fromStdString(DeepStopped(rows))));
    EXPECT_GE(rows, rowsAtStop);
    EXPECT_LE(rows, rowsAtStop + 3);
    ASSERT_EQ(Folders().size(), 2u);
    EXPECT_EQ(Folders()[1]->text, platform::Utf8ToUtf16("Lost & Found[" + std::to_string(rows) + "]"));

    // Stop halfway through the sweep for heaps: the heaps carved until then
    // are all listed, counted, and the message says the scan was stopped.
    NewWindow();
    stopped = false;
    connection = QObject::connect(&frame->StatusBarCtrl()->m_wndProgress, &QProgressBar::valueChanged, [&](int v) {
        if (!stopped && frame->StatusBarCtrl()->m_wndProgress.maximum() == 10000 && v >= 5000 && v < 10000) stop();
    });
    Open(big, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 2); });
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(stopped);
    QObject::disconnect(connection);
    const std::size_t carved = work->Reader()->m_carvedItems.size();
    const std::size_t halfRows = frame->m_pGrid->GetRowCount();
    EXPECT_GT(halfRows, 100u);
    EXPECT_LE(halfRows, carved);
    EXPECT_EQ(BoxTexts().back(), DeepStopped(halfRows) + kOnePartSkipped);
    ASSERT_EQ(Folders().size(), 2u);
    EXPECT_EQ(Folders()[1]->text, platform::Utf8ToUtf16("Lost & Found[" + std::to_string(halfRows) + "]"));

    Open(big, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 2); });
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back(), kDeepCompleted + kOnePartSkipped);
    EXPECT_GT(frame->m_pGrid->GetRowCount(), 500u);
}

// A temporary folder that cannot be made: the scan says why before it ends.
TEST_F(ScanTest, ATemporaryFolderThatCannotBeMadeIsLoggedWithItsReason) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Ansi, storebuilder::Encoding::None);
    std::ofstream(dir.file("tmp/QuarvOSTRecTmpv2")) << "a file where the folder should be";
    Open(store);
    ASSERT_TRUE(WaitIdle());
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[log.size() - 2].startsWith("Cannot create the temporary folder: ")) << U8(log.join("\n"));
    EXPECT_TRUE(log[log.size() - 2].endsWith("Not a directory"));
    EXPECT_EQ(work->Reader(), nullptr);
}

// A Standard scan that passes over a refused B-tree page succeeds, and its
// log says which page was skipped and why, and names the three folders whose
// entries the page held, before the scan's last line.
TEST_F(ScanTest, AStandardScanLogsThePageItSkipped) {
    storebuilder::StoreSpec spec;
    spec.damage = {storebuilder::Damage::ZeroLeaf()};
    const std::string store = dir.file("zero-leaf.ost");
    storebuilder::WriteStore(spec, store);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 7);
    EXPECT_TRUE(QRegularExpression("Skipped: page type 0x00 at 0x[0-9a-f]+, expected 0x81")
                    .match(log[log.size() - 7])
                    .hasMatch())
        << U8(log.join("\n"));
    for (qsizetype k = log.size() - 6; k < log.size() - 3; ++k)
        EXPECT_TRUE(QRegularExpression("Skipped: folder .+ in .+: its entry in the store's node index is lost")
                        .match(log[k])
                        .hasMatch())
            << U8(log[k]);
    EXPECT_EQ(log[log.size() - 3], "Damaged parts skipped: 4.");
    EXPECT_TRUE(log[log.size() - 2].startsWith("Scanning process completed"));
    EXPECT_TRUE(log.back().startsWith("Items were recovered, but 4 damaged parts of the file were skipped"));
}

// A store with damaged pages in both B-trees that Standard reads all the
// same: the box that says the file is damaged comes once, and the end says
// that items were recovered but damaged parts were skipped, as many as the
// log counts.
TEST_F(ScanTest, ADamagedStoreThatStandardReadsSaysOnceAndCountsWhatWasSkipped) {
    storebuilder::StoreSpec spec;
    spec.bulkMessages = 2000;
    spec.damage = {storebuilder::Damage::Scribble(10)};
    const std::string store = dir.file("scribbled.ost");
    storebuilder::WriteStore(spec, store);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    const std::vector<std::string> boxes = BoxTexts();
    const auto corrupt = std::count(boxes.begin(), boxes.end(),
                                    "This file is Corrupted or This file is not 64 bit version file.please run in "
                                    "another mode");
    EXPECT_EQ(corrupt, 1);
    const QStringList log = LogLines();
    const QRegularExpression counted("^Damaged parts skipped: (\\d+)");
    QString count;
    for (const QString& line : log)
        if (const auto m = counted.match(line); m.hasMatch()) count = m.captured(1);
    ASSERT_FALSE(count.isEmpty()) << U8(log.join("\n"));
    const std::string noun = count == "1" ? " damaged part of the file was skipped: what lay in it is not shown (the "
                                            "log lists it)."
                                          : " damaged parts of the file were skipped: what lay in them is not shown "
                                            "(the log lists them).";
    const std::string note = "Items were recovered, but " + U8(count) + noun;
    EXPECT_EQ(boxes.back(), std::string(kCompleted) + "\n\n" + note);
    EXPECT_EQ(U8(log.back()), note);
    EXPECT_EQ(U8(log[log.size() - 2]), kCompleted);
}

// A store another program holds: the scan's end names that reason, not
// another mode or file type.
TEST_F(ScanTest, AStoreHeldByAnotherProgramIsNamedAsTheReasonTheScanAborted) {
    const std::string store = MakeStore(dir, "held.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    platform::StoreFile holder;
    ASSERT_TRUE(holder.Open(store));
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        Open(store, [&](CQuarvFileSettingDlg& dlg) {
            PickMode(dlg, mode);
            // Auto Detect could not read it: the file type and encoding by hand.
            dlg.AutoDetectCheck()->setChecked(false);
            dlg.FileTypeList()->setCurrentIndex(1);
            dlg.EncodingList()->setCurrentIndex(0);
        });
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(BoxTexts().back(),
                  "Scanning process aborted for selected ost file: the file cannot be opened (in use by another "
                  "process).");
        EXPECT_EQ(work->Reader(), nullptr);
    }
    holder.Close();
    Open(store);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back(), kCompleted);
}

// A folder of a few thousand items lists in batches: every row as the dump
// lists it, shown in the sort order the grid had before the click, the
// caption counting "label [n / total]" per batch and ending as "label
// [rows]"; Stop ends the next listing of it with the rows shown by then.
TEST_F(ScanTest, AFolderOfManyItemsListsInBatchesInSortOrderAndStops) {
    const std::string store =
        MakeStore(dir, "many.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None, 3000);
    const auto dumped = Dump(store);
    rowsPerBatch = 200;
    NewWindow();
    Open(store);
    ASSERT_TRUE(WaitIdle());
    const auto folders = Folders();
    std::size_t largest = 0;
    for (std::size_t k = 0; k < folders.size(); ++k)
        if (work->FolderItemCount(folders[k]) > work->FolderItemCount(folders[largest])) largest = k;
    HTREEITEM folder = folders[largest];
    const std::uint64_t total = work->FolderItemCount(folder);
    ASSERT_GT(total, 1000u);
    // The dump's item lines of that folder, in the grid's form.
    std::string expected;
    {
        std::size_t k = 0;
        bool in = false;
        for (std::size_t i = 1; i < dumped.size(); ++i) {
            if (dumped[i].rfind("folder\t", 0) == 0) {
                in = k++ == largest;
                continue;
            }
            if (!in) continue;
            std::vector<std::string> cols;
            std::istringstream line(dumped[i]);
            for (std::string x; std::getline(line, x, '\t');) cols.push_back(x);
            ASSERT_EQ(cols.size(), 5u);
            expected += "item\t" + U8(LookupItemClass(platform::Utf8ToUtf16(cols[1])).itemType) + "\t" + cols[2] +
                        "\t" + cols[3] + "\t" + cols[4] + "\n";
        }
    }

    frame->m_pGrid->sortByColumn(4, Qt::DescendingOrder);
    const QString label = ToQString(folder->text);
    std::vector<std::pair<QString, std::size_t>> seen;  // caption and rows, as the progress moves
    auto progress = QObject::connect(&frame->StatusBarCtrl()->m_wndProgress, &QProgressBar::valueChanged, [&] {
        seen.emplace_back(frame->CaptionBar()->text(), frame->m_pGrid->GetRowCount());
    });
    ClickFolder(folder);
    ASSERT_TRUE(WaitIdle());
    QObject::disconnect(progress);
    EXPECT_EQ(GridDump(), expected);
    const std::size_t rows = frame->m_pGrid->GetRowCount();
    for (std::size_t i = 0; i < rows; ++i)
        ASSERT_EQ(frame->m_pGrid->Row(i).cells[0].text, platform::Utf8ToUtf16(std::to_string(i + 1)));
    EXPECT_EQ(frame->CaptionBar()->text(), label + QStringLiteral(" [%1]").arg(rows));
    std::set<std::size_t> counts;
    for (const auto& [caption, count] : seen) {
        if (count == 0) continue;
        counts.insert(count);
        EXPECT_EQ(caption, label + QStringLiteral(" [%1 / %2]").arg(count).arg(total));
    }
    EXPECT_GT(counts.size(), 3u);
    // Subject, descending without regard to ASCII case; ties in listing order.
    const auto& visible = frame->m_pGrid->Model().VisibleRows();
    ASSERT_EQ(visible.size(), rows);
    auto folded = [&](std::size_t i) {
        QString s = ToQString(frame->m_pGrid->Row(i).cells[4].text);
        for (QChar& c : s)
            if (c >= 'A' && c <= 'Z') c = QChar(c.unicode() + 32);
        return s;
    };
    for (std::size_t k = 1; k < visible.size(); ++k) {
        const QString a = folded(visible[k - 1]), b = folded(visible[k]);
        ASSERT_TRUE(a > b || (a == b && visible[k - 1] < visible[k])) << k;
    }
    // The view shows the same rows in the same order.
    CQuarvGridCtrl* grid = frame->m_pGrid;
    ASSERT_EQ(grid->model()->rowCount(), static_cast<int>(rows));
    EXPECT_EQ(grid->model()->index(0, 4).data().toString(), ToQString(grid->Row(visible[0]).cells[4].text));

    // Stop once the first batch is shown.
    std::size_t rowsAtStop = 0;
    auto inserted = QObject::connect(grid->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (rowsAtStop) return;
        rowsAtStop = grid->GetRowCount();
        prompter.QueueAnswer(MbAnswer::Yes);
        frame->UpdateCommandUI();
        QTest::mouseClick(frame->Ribbon()->Button(ID_STOP_PROCESS), Qt::LeftButton);
        EXPECT_EQ(busy.IsProcessRunning(), 0);
    });
    ClickFolder(folder);
    ASSERT_TRUE(WaitIdle());
    QObject::disconnect(inserted);
    const std::size_t stoppedRows = grid->GetRowCount();
    EXPECT_GT(rowsAtStop, 0u);
    EXPECT_GE(stoppedRows, rowsAtStop);
    EXPECT_LE(stoppedRows, rowsAtStop + rowsPerBatch);
    EXPECT_LT(stoppedRows, rows);
    EXPECT_EQ(frame->CaptionBar()->text(), label + QStringLiteral(" [%1]").arg(stoppedRows));
    EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
}

// A store that another program cuts or writes while the scan reads it: the
// scan ends with its usual words, and the log and the box say that the store
// changed, so what the tree shows may be incomplete.
TEST_F(ScanTest, AStoreChangedWhileItIsScannedIsReportedAtTheEnd) {
    const std::string store = MakeStore(dir, "moving.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None);
    const auto size = std::filesystem::file_size(store);
    bool grown = false;
    // The log line is added on the UI thread while the worker waits: the
    // store grows between the B-tree reads and the end of the scan.
    QObject::connect(frame->m_pLogList->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (grown || LogLines().back() != "Displaying folder structure in tree control....") return;
        grown = true;
        std::ofstream(store, std::ios::binary | std::ios::app) << std::string(4096, '\0');
    });
    Open(store);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(grown);
    const std::string notice = "The store file changed while it was read (its size went from " +
                               std::to_string(size) + " to " + std::to_string(size + 4096) +
                               " bytes): what the scan found may be incomplete; scan it again once no other program "
                               "writes it.";
    EXPECT_EQ(BoxTexts().back(), std::string(kCompleted) + "\n\n" + notice);
    EXPECT_EQ(U8(LogLines().back()), notice);

    // The same store scanned again, unchanged: the usual end alone.
    Open(store);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back(), kCompleted);
}

// Open after Open in one window, across modes and after failed scans: each
// one succeeds the first time (the spill file of a mode goes into the same
// temporary folder as the one before, which must still be there).
TEST_F(ScanTest, EveryOpenAfterAnotherModeOrAFailedScanSucceedsTheFirstTime) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    // A header Standard refuses; for Advanced, which sweeps whatever it is
    // given, a store another reader holds.
    const std::string broken = dir.write("broken.ost", std::string(4096, 'x'));
    const std::string held = MakeStore(dir, "held.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    PstClass holder;
    ASSERT_TRUE(holder.OpenStoreFile(held));
    const char kAborted[] =
        "Scanning process aborted for selected ost file, select another recovery mode or change the PST file type.";
    const char kHeld[] =
        "Scanning process aborted for selected ost file: the file cannot be opened (in use by another process).";
    struct Step {
        const char* what;
        int modeIndex;  // 0 Standard, 1 Advanced, 2 Deep
        bool broken;
    } steps[] = {
        {"Standard", 0, false}, {"Standard then Advanced", 1, false}, {"Advanced then Standard", 0, false},
        {"failed Standard", 0, true}, {"failed then Standard", 0, false}, {"failed Standard again", 0, true},
        {"failed then Advanced", 1, false}, {"Advanced then Deep", 2, false}, {"Deep then Standard", 0, false},
        {"failed Advanced", 1, true}, {"failed Advanced then Standard", 0, false},
        {"failed Advanced again", 1, true}, {"failed Advanced then Advanced", 1, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Open(step.broken ? (step.modeIndex == 1 ? held : broken) : store, [&](CQuarvFileSettingDlg& dlg) {
            PickMode(dlg, step.modeIndex);
            if (step.broken) {
                dlg.FileTypeList()->setCurrentIndex(1);
                dlg.EncodingList()->setCurrentIndex(2);
            }
        });
        ASSERT_TRUE(WaitIdle());
        // Open clears the log: these are this scan's lines.
        for (const QString& line : LogLines()) EXPECT_FALSE(line.startsWith("Cannot create")) << U8(line);
        if (step.broken) {
            // The held store's abort names why.
            EXPECT_EQ(BoxTexts().back(), step.modeIndex == 1 ? std::string(kHeld) : std::string(kAborted));
            EXPECT_EQ(work->Reader(), nullptr);
            continue;
        }
        EXPECT_EQ(BoxTexts().back(), step.modeIndex == 2 ? std::string(kDeepCompleted) : std::string(kCompleted));
        EXPECT_FALSE(Folders().empty());
        if (step.modeIndex == 2) {
            EXPECT_GT(frame->m_pGrid->GetRowCount(), 0u);
        }
    }
}

// The layout as a user meets it, in a large and in a small window: the
// separators are wide enough to grab, the grid and the File Viewer share the
// height (neither is squeezed to a sliver), the grid's spare width goes to
// Subject; the window, the panes and the columns come back at the next
// start, from the settings file of the test. With OSTR_LAYOUT_SHOTS set to a
// folder, the two windows are written there as PNG pictures.
TEST_F(ScanTest, TheLayoutSharesTheHeightGivesSubjectTheSpareWidthAndIsRemembered) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(FolderNamed(u"Inbox"), nullptr);
    ClickFolder(FolderNamed(u"Inbox"));
    ASSERT_TRUE(WaitIdle());
    ASSERT_GT(frame->m_pGrid->GetRowCount(), 0u);
    EXPECT_EQ(frame->Send(platform::WM_ITEM_CLICK, 0, 0), 1);
    ASSERT_TRUE(WaitIdle());

    EXPECT_GE(frame->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, frame.get()), 6);
    auto* dock = frame->findChild<QDockWidget*>("outputPane324");
    ASSERT_NE(dock, nullptr);
    CQuarvGridCtrl* grid = frame->m_pGrid;
    QHeaderView* columns = grid->horizontalHeader();
    for (const QSize size : {QSize(1400, 900), QSize(700, 450)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        frame->resize(size);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        const int central = frame->centralWidget()->height();
        const double share = static_cast<double>(dock->height()) / (dock->height() + central);
        EXPECT_NEAR(share, frame->Layout().OutputShare(), 0.08);
        // At least a few rows of the grid, and a viewer worth the name.
        EXPECT_GE(grid->viewport()->height(), 4 * grid->verticalHeader()->defaultSectionSize());
        EXPECT_GE(dock->height(), 100);
        // The columns fill the grid; Subject has what the others leave.
        int others = 0;
        for (int c = 0; c < 6; ++c)
            if (c != 4) others += columns->sectionSize(c);
        EXPECT_EQ(columns->sectionSize(4), std::max(100, grid->viewport()->width() - others));
        if (size.width() >= 1400) {
            EXPECT_GT(columns->sectionSize(4), columns->sectionSize(3));
            EXPECT_EQ(columns->sectionSize(5), 200);
        }
        if (!qEnvironmentVariableIsEmpty("OSTR_LAYOUT_SHOTS")) {
            const QString path = qEnvironmentVariable("OSTR_LAYOUT_SHOTS") +
                                 QStringLiteral("/window-%1x%2.png").arg(size.width()).arg(size.height());
            EXPECT_TRUE(frame->grab().save(path));
        }
    }

    // The user drags the separator and widens From; the next window starts so.
    frame->resize(1000, 700);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    frame->resizeDocks({dock}, {180}, Qt::Vertical);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(500, 400), QPointF(500, 400), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &release);
    const double dragged = frame->Layout().OutputShare();
    EXPECT_NEAR(dragged, 180.0 / (180 + frame->centralWidget()->height()), 0.02);
    columns->resizeSection(3, 260);
    frame.reset();  // saves the layout
    CMainFrame next(settings, busy, guitest::TestFrameOptions(prompter, dir.file("settings.ini")));
    EXPECT_TRUE(next.RestoredGeometry());
    EXPECT_EQ(next.size(), QSize(1000, 700));
    EXPECT_NEAR(next.Layout().OutputShare(), dragged, 1e-9);
    EXPECT_EQ(next.m_pGrid->horizontalHeader()->sectionSize(3), 260);
}

// A window made small: the folder pane keeps its share of the width the user
// gave it in the larger window, so the grid keeps room for its columns; the
// File Viewer's body keeps half of its height, the header band scrolls.
TEST_F(ScanTest, ASmallWindowKeepsRoomForTheGridAndTheViewersBody) {
    frame->resize(1400, 900);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    auto* folderDock = frame->findChild<QDockWidget*>("folderPane311");
    ASSERT_NE(folderDock, nullptr);
    frame->resizeDocks({folderDock}, {370}, Qt::Horizontal);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(300, 400), QPointF(300, 400), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &release);
    const int wide = folderDock->width();
    EXPECT_NEAR(wide, 370, 8);
    EXPECT_EQ(frame->Layout().FolderWidth(), wide);

    NewWindow();  // the layout as the last window left it
    frame->resize(700, 450);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    folderDock = frame->findChild<QDockWidget*>("folderPane311");
    EXPECT_LE(folderDock->width(), wide * 700 / 1400 + 8);
    Open(MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute));
    ASSERT_TRUE(WaitIdle());
    ClickFolder(FolderNamed(u"Inbox"));
    ASSERT_TRUE(WaitIdle());
    CQuarvGridCtrl* grid = frame->m_pGrid;
    // The grid shows Subject, not From alone.
    const int subjectAt = grid->horizontalHeader()->sectionViewportPosition(4);
    EXPECT_GE(subjectAt, 0);
    EXPECT_LT(subjectAt + 50, grid->viewport()->width());

    // The viewer's body keeps at least half of what the tab shows, in sight
    // without scrolling; the header band above it scrolls in its own strip.
    std::size_t rtf = 0;
    for (std::size_t i = 0; i < grid->GetRowCount(); ++i)
        if (grid->Row(i).cells[4].text == u"RTF mail") rtf = i;
    ASSERT_EQ(frame->Send(platform::WM_ITEM_CLICK, rtf, 0), 1);
    ASSERT_TRUE(WaitIdle());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    auto* scroll = frame->findChild<QScrollArea*>("viewerScroll");
    ASSERT_NE(scroll, nullptr);
    CQuarvStaticViewer* viewer = frame->m_pViewer;
    const int shown = std::min(viewer->height(), scroll->viewport()->height());
    EXPECT_GE(viewer->BodyArea().height() + 10, shown / 2);
    EXPECT_LE(viewer->BodyArea().bottom(), scroll->viewport()->height());
    QScrollArea* strip = viewer->HeaderStrip();
    EXPECT_GT(strip->widget()->height(), strip->viewport()->height());
    EXPECT_TRUE(strip->verticalScrollBar()->isVisible());
    EXPECT_FALSE(viewer->RichEdit()->visibleRegion().isEmpty());
    EXPECT_FALSE(viewer->Edit()->visibleRegion().isEmpty());
    if (!qEnvironmentVariableIsEmpty("OSTR_LAYOUT_SHOTS")) {
        EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("OSTR_LAYOUT_SHOTS") + "/window-700x450-preview.png"));
    }
}
