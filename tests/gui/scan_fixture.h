#pragma once
// The window driven as a user drives it: Open through the settings dialog,
// clicks on folders, file dialogs answered by the test; and the tree and
// the grid in the lines `ostdump --tree --items` prints, to compare with it.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "gui/gui_support.h"
#include "platform/codepage.h"
#include "platform/prompter.h"
#include "scan/open_store.h"
#include "scan/standard_tree.h"
#include "store/pst_class.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_frame.h"
#include "model/item_class_table.h"
#include "ui/panes.h"
#include "ui/qt_strings.h"
#include "ui/recovery_work.h"

using platform::MbAnswer;
using platform::MbAnswer;

namespace scantest {

inline std::string U8(const QString& s) { return s.toStdString(); }
inline std::string U8(const CString& s) { return platform::Utf16ToUtf8(s); }

inline std::string Field(const CString& text) {
    std::string out = U8(text);
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Runs `script` on the first modal dialog (or pop-up menu) of type T once it
// is shown.
template <class T>
inline void WhenShown(std::function<void(T&)> script) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, script] {
        QWidget* top = QApplication::activePopupWidget();
        auto* dlg = qobject_cast<T*>(top ? top : QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        script(*dlg);
    });
    timer->start();
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        NewWindow();
        std::filesystem::create_directory(dir.file("tmp"));
    }
    void TearDown() override {
        guitest::SpinUntil([&] { return !busy.IsOperationActive(); }, 60000);
        frame.reset();
    }
    // A window of its own (closing the one before, and its reader), with
    // `settings` as they are.
    void NewWindow() {
        if (frame) guitest::SpinUntil([&] { return !busy.IsOperationActive(); }, 60000);
        frame.reset();
        work = std::make_unique<CRecoveryWork>(
            CQuarvFileSettingDlg::Choosers{[this](QWidget*) { return nextStore; },
                                           [this](QWidget*, const QString&) { return nextFolder; }},
            [this](QWidget*, const FileChoice& choice) {
                choices.push_back(choice);
                return nextFile;
            });
        FrameOptions options = guitest::TestFrameOptions(prompter, dir.file("settings.ini"));
        options.hooks = work.get();
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return desktopOpens;
        };
        options.rowsPerBatch = rowsPerBatch;
        if (boxesOverride) options.prompter = boxesOverride;
        if (makeBrowser) options.makeBrowser = makeBrowser;
        frame = std::make_unique<CMainFrame>(settings, busy, options);
        frame->resize(1200, 800);
        frame->show();
    }

    // Open, through the dialog: browse for the store (Auto Detect runs), pick
    // the temporary folder, let `adjust` change the rest, then OK.
    void Open(const std::string& store, std::function<void(CQuarvFileSettingDlg&)> adjust = nullptr) {
        WhenShown<CQuarvFileSettingDlg>([this, store, adjust](CQuarvFileSettingDlg& dlg) {
            nextStore = QString::fromStdString(store);
            QTest::mouseClick(dlg.BrowseStoreButton(), Qt::LeftButton);
            nextFolder = QString::fromStdString(dir.file("tmp"));
            QTest::mouseClick(dlg.BrowseTempButton(), Qt::LeftButton);
            if (adjust) adjust(dlg);
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        });
        QTest::mouseClick(frame->Ribbon()->Button(ID_START_RECOVERY), Qt::LeftButton);
    }
    bool WaitIdle(int ms = 60000) {
        return guitest::SpinUntil([&] { return !busy.IsOperationActive(); }, ms);
    }

    QStringList LogLines() const {
        QStringList lines;
        for (int i = 0; i < frame->m_pLogList->count(); ++i) lines << frame->m_pLogList->item(i)->text();
        return lines;
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : prompter.Boxes()) out.push_back(U8(b.text));
        return out;
    }

    // The tree as ostdump prints it, pre-order as shown.
    std::string TreeDump() const {
        std::string out;
        std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM item, int depth) {
            out += "folder\t" + std::to_string(depth) + "\t" + Field(item->text) + "\t" +
                   std::to_string(work->FolderItemCount(item)) + "\n";
            for (const auto& c : item->children) walk(c.get(), depth + 1);
        };
        for (const auto& r : frame->m_pFolderTree->Model().Roots()) walk(r.get(), 0);
        return out;
    }
    std::vector<HTREEITEM> Folders() const {
        std::vector<HTREEITEM> out;
        std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
            out.push_back(item);
            for (const auto& c : item->children) walk(c.get());
        };
        for (const auto& r : frame->m_pFolderTree->Model().Roots()) walk(r.get());
        return out;
    }
    // The scan's log; line 1, the start line, carries the time.
    void ExpectLog(const QStringList& expected) const {
        const QStringList log = LogLines();
        ASSERT_EQ(log.size(), expected.size()) << U8(log.join("\n"));
        for (int i = 0; i < log.size(); ++i) {
            if (i == 1) continue;
            EXPECT_EQ(log[i], expected[i]);
        }
        EXPECT_TRUE(log[1].startsWith("Quarvel OST file Recovery process starts.  "));
    }

    // The first folder item with this label, or null.
    HTREEITEM FolderNamed(const char16_t* label) const {
        for (HTREEITEM f : Folders())
            if (f->text == label) return f;
        return nullptr;
    }
    // A left click on the folder's label.
    void ClickFolder(HTREEITEM item) {
        CFolderTreeCtrl* tree = frame->m_pFolderTree;
        tree->scrollTo(tree->QtModel()->IndexOf(item));
        QRect label = tree->LabelRect(item);
        ASSERT_TRUE(label.isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, label.center());
    }
    // The grid's rows in the form of ostdump's item lines, the class given as
    // the item type the grid shows for it.
    std::string GridDump() const {
        std::string out;
        CQuarvGridCtrl* grid = frame->m_pGrid;
        for (std::size_t i = 0; i < grid->GetRowCount(); ++i) {
            const GridRow& r = grid->Row(i);
            out += "item\t" + Field(r.cells[1].text) + "\t" + Field(r.cells[3].text) + "\t" + Field(r.cells[4].text) +
                   "\t" + Field(r.cells[5].text) + "\n";
        }
        return out;
    }

    // Every folder clicked in turn: the tree and the listings against ostdump.
    // ostdump cannot read a store the window's reader holds: dump it first.
    static std::vector<std::string> Dump(const std::string& store) {
        return Lines(testsupport::RunCommand(std::string(OSTDUMP_PATH) + " --items '" + store + "'"));
    }
    void CheckAgainstDump(const std::vector<std::string>& dumped) {
        ASSERT_GT(dumped.size(), 1u);
        std::string tree;
        std::vector<std::string> items;  // per folder, in tree order
        for (std::size_t i = 1; i < dumped.size(); ++i) {
            const std::string& l = dumped[i];
            if (l.rfind("folder\t", 0) == 0) {
                tree += l + "\n";
                items.emplace_back();
            } else if (!items.empty()) {
                auto f = Lines(l);
                std::vector<std::string> cols;
                std::istringstream in(l);
                for (std::string x; std::getline(in, x, '\t');) cols.push_back(x);
                ASSERT_EQ(cols.size(), 5u) << l;
                cols[1] = U8(LookupItemClass(platform::Utf8ToUtf16(cols[1])).itemType);
                items.back() += "item\t" + cols[1] + "\t" + cols[2] + "\t" + cols[3] + "\t" + cols[4] + "\n";
            }
        }
        EXPECT_EQ(TreeDump(), tree);
        const auto folders = Folders();
        ASSERT_EQ(folders.size(), items.size());
        int listed = 0;
        for (std::size_t k = 0; k < folders.size(); ++k) {
            const CString label = folders[k]->text;
            SCOPED_TRACE(U8(label));
            const int logBefore = frame->m_pLogList->count();
            ClickFolder(folders[k]);
            ASSERT_TRUE(WaitIdle());
            EXPECT_EQ(frame->m_hCurFolderItem, folders[k]);
            EXPECT_EQ(GridDump(), items[k]);
            const QStringList log = LogLines().mid(logBefore);
            ASSERT_GE(log.size(), 1);
            EXPECT_EQ(log[0], "Please wait while " + ToQString(label) + " folder is scanning....");
            const auto node = NodeIndexOfItemData(folders[k]->data);
            ASSERT_TRUE(node);
            if (work->Reader()->m_nodes[*node].iFirstChild < 0) {
                // Nothing below the folder: the listing ends at once, saying nothing.
                EXPECT_EQ(log.size(), 1);
                EXPECT_EQ(frame->m_pGrid->GetRowCount(), 0u);
                EXPECT_EQ(frame->CaptionBar()->text(), ToQString(label));
                continue;
            }
            ASSERT_EQ(log.size(), 2);
            const std::size_t rows = frame->m_pGrid->GetRowCount();
            if (rows > 0) {
                ++listed;
                EXPECT_EQ(log[1], "Click on emails items to see preview.");
                EXPECT_EQ(frame->CaptionBar()->text(), ToQString(label) + QStringLiteral(" [%1]").arg(rows));
                for (std::size_t i = 0; i < rows; ++i) EXPECT_EQ(frame->m_pGrid->Row(i).cells[0].text, platform::Utf8ToUtf16(std::to_string(i + 1)));
            } else {
                EXPECT_EQ(log[1], "Select another folder to recover items.");
                EXPECT_EQ(frame->CaptionBar()->text(), "");
            }
            EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());
        }
        EXPECT_GT(listed, 0);
    }

    testsupport::TempDir dir;
    RunSettings settings;
    BusyFlag busy;
    platform::RecordingPrompter prompter;
    QString nextStore, nextFolder;
    // What the file dialogs of Load, Save, Export and Log answer, and were asked.
    QString nextFile;
    std::vector<FileChoice> choices;
    std::vector<QUrl> opened;
    // Whether the desktop has a program for what the window opens.
    bool desktopOpens = true;
    // The rows a listing hands to the grid at once, for windows made after
    // it is set.
    std::size_t rowsPerBatch = kBatchRows;
    // The message boxes of windows made after it is set; null: `prompter`.
    platform::Prompter* boxesOverride = nullptr;
    // The window's web view; null: the stand-in without a web engine.
    std::function<std::unique_ptr<PreviewBrowser>()> makeBrowser;
    std::unique_ptr<CRecoveryWork> work;
    std::unique_ptr<CMainFrame> frame;
};

inline std::string MakeStore(const testsupport::TempDir& dir, const std::string& name, storebuilder::Format format,
                      storebuilder::Encoding encoding, std::uint64_t bulk = 0) {
    storebuilder::StoreSpec spec;
    spec.format = format;
    spec.encoding = encoding;
    spec.bulkMessages = bulk;
    const std::string path = dir.file(name);
    storebuilder::WriteStore(spec, path);
    return path;
}

// A store whose B-tree roots are zeroed: only the Advanced and Deep scans
// find its items.
inline std::string MakeRootlessStore(const testsupport::TempDir& dir, const std::string& name,
                                     std::uint64_t bulk = 0) {
    storebuilder::StoreSpec spec;
    spec.encoding = storebuilder::Encoding::Permute;
    spec.bulkMessages = bulk;
    spec.damage = {storebuilder::Damage::ZeroNodeRoot(), storebuilder::Damage::ZeroBlockRoot()};
    const std::string path = dir.file(name);
    storebuilder::WriteStore(spec, path);
    return path;
}

// The recovery mode of the settings dialog: 0 Standard, 1 Advanced, 2 Deep.
inline void PickMode(CQuarvFileSettingDlg& dlg, int modeIndex) { dlg.ModeList()->setCurrentIndex(modeIndex); }

const char kCompleted[] =
    "Scanning process completed for selected ost file, click on folder to see recovered email items.";
const char kStopped[] =
    "Scanning process stopped for selected ost file, click on folder to see the email items recovered until then.";
const char kStoppedEmpty[] =
    "Scanning process stopped for selected ost file before any email item was recovered. Run the scan again and let "
    "it finish to see the email items.";

}  // namespace scantest
