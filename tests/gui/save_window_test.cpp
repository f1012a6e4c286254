// Save (the checked folders) and "Save as EML" / "Save as MSG" (the chosen
// grid rows) driven through the window: the files written against the
// listings, Stop, files that were there before, and the refused folders.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QRegularExpression>

#include <regex>
#include <set>

#include "app/temp_folder.h"
#include "damaged_items.h"
#include "scan/item_saving.h"
#include "scan_fixture.h"
#include "ui/file_chooser.h"

using namespace scantest;
namespace fs = std::filesystem;

namespace {

// A file an appointment's calendar file points to: "<calendar> - <file name>"
// beside "<calendar>.ics"; no item's file of its own.
bool IsCalendarFile(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dash = name.find(" - ");
    return dash != std::string::npos && fs::is_regular_file(path.parent_path() / (name.substr(0, dash) + ".ics"));
}

// The items' files in a folder.
std::size_t CountFiles(const std::string& folder, bool recursive = false) {
    std::size_t n = 0;
    std::error_code ec;
    if (recursive) {
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file() && !IsCalendarFile(e.path())) ++n;
    } else {
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file() && !IsCalendarFile(e.path())) ++n;
    }
    return n;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SaveTest : public ScanTest {
protected:
    void ClickSave() { QTest::mouseClick(frame->Ribbon()->Button(ID_SAVE_ITEMS), Qt::LeftButton); }
    std::size_t RowsOf(HTREEITEM folder) {
        ClickFolder(folder);
        EXPECT_TRUE(WaitIdle());
        return frame->m_pGrid->GetRowCount();
    }
    // Where Save puts a folder's items: the labels below the tree's top item.
    std::string MirrorOf(const std::string& out, HTREEITEM item) const {
        std::string path = out;
        std::vector<std::string> names;
        for (HTREEITEM x = item; x->parent; x = x->parent) names.insert(names.begin(), U8(x->text));
        for (const auto& n : names) path += "/" + n;
        return path;
    }
    void UncheckAll() {
        for (const auto& r : frame->m_pFolderTree->Model().Roots()) frame->m_pFolderTree->SetItemCheck(r.get(), 0);
    }
    // Folders without subfolders that list items.
    std::vector<std::pair<HTREEITEM, std::size_t>> LeafFoldersWithItems() {
        std::vector<std::pair<HTREEITEM, std::size_t>> out;
        for (HTREEITEM f : Folders())
            if (f->children.empty() && f->parent)
                if (const std::size_t rows = RowsOf(f); rows > 0) out.emplace_back(f, rows);
        return out;
    }
    // Picks an entry of the context menu once it pops up.
    static void WhenMenuShown(const QString& entry) {
        WhenShown<QMenu>([entry](QMenu& menu) {
            for (QAction* a : menu.actions())
                if (a->text() == entry) menu.setActiveAction(a);
            QTest::keyClick(&menu, Qt::Key_Return);
        });
    }
    QPoint RowCenter(int displayRow) const {
        CQuarvGridCtrl* grid = frame->m_pGrid;
        return grid->visualRect(grid->model()->index(displayRow, 2)).center();
    }
};

}  // namespace

// Two checked folders: one file per listed item in each mirrored folder (and
// in each folder the tree shows checked because all below it is), a log line
// per folder and a summary. Saving again into the same folder keeps every
// file there, also one whose bytes were changed since.
TEST_F(SaveTest, SaveWritesEachListedItemIntoTheMirroredFoldersAndKeepsFilesAlreadyThere) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    std::map<HTREEITEM, std::size_t> rows;
    for (HTREEITEM f : Folders()) rows[f] = RowsOf(f);
    const auto leaves = LeafFoldersWithItems();
    ASSERT_GE(leaves.size(), 2u);
    UncheckAll();
    for (std::size_t k = 0; k < 2; ++k) frame->m_pFolderTree->SetItemCheck(leaves[k].first, 1);
    const std::string out = dir.file("out");
    nextFile = QString::fromStdString(out);
    const int logBefore = frame->m_pLogList->count();
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(choices.empty());
    EXPECT_TRUE(choices.back().folder);
    const QStringList log = LogLines().mid(logBefore);
    std::size_t total = 0, checked = 0;
    for (HTREEITEM f : Folders()) {
        if (frame->m_pFolderTree->GetItemCheck(f) != 1) continue;
        SCOPED_TRACE(U8(f->text));
        ++checked;
        total += rows[f];
        EXPECT_EQ(CountFiles(MirrorOf(out, f)), rows[f]);
        QString label;
        for (HTREEITEM x = f; x->parent; x = x->parent) label = ToQString(x->text) + (label.isEmpty() ? "" : "/" + label);
        EXPECT_TRUE(log.contains(label + QStringLiteral(": %1 items saved, 0 failed.").arg(rows[f])))
            << U8(log.join("\n"));
    }
    EXPECT_GE(checked, 2u);
    EXPECT_EQ(CountFiles(out, true), total);
    ASSERT_EQ(static_cast<std::size_t>(log.size()), checked + 2) << U8(log.join("\n"));
    EXPECT_EQ(log[0], "Please wait while items are saved to " + nextFile + "....");
    const std::string summary = "Saving completed: " + std::to_string(total) + " items saved, 0 failed.";
    EXPECT_EQ(U8(log.back()), summary);
    EXPECT_EQ(BoxTexts().back(), summary);
    EXPECT_FALSE(frame->StatusBarCtrl()->m_wndProgress.isVisible());

    // A file already there is neither replaced nor counted as saved over.
    const std::string folder = MirrorOf(out, leaves[0].first);
    const std::string kept = fs::directory_iterator(folder)->path().string();
    std::ofstream(kept, std::ios::trunc) << "changed by the user";
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadAll(kept), "changed by the user");
    EXPECT_EQ(CountFiles(out, true), 2 * total);
    EXPECT_EQ(BoxTexts().back(), summary);
}

// Stop while the items are written: the worker ends, says so, and keeps what
// it wrote.
TEST_F(SaveTest, StopEndsTheSaving) {
    const std::string store =
        MakeStore(dir, "bulk.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None, 2000);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    HTREEITEM bulk = nullptr;
    for (HTREEITEM f : Folders())
        if (!bulk || work->FolderItemCount(f) > work->FolderItemCount(bulk)) bulk = f;
    const std::uint64_t items = work->FolderItemCount(bulk);
    ASSERT_GE(items, 500u);
    UncheckAll();
    frame->m_pFolderTree->SetItemCheck(bulk, 1);
    nextFile = QString::fromStdString(dir.file("out"));
    bool stopped = false;
    QProgressBar& bar = frame->StatusBarCtrl()->m_wndProgress;
    auto connection = QObject::connect(&bar, &QProgressBar::valueChanged, [&](int value) {
        if (stopped || value < 10 || !busy.IsOperationActive()) return;
        stopped = true;
        prompter.QueueAnswer(MbAnswer::Yes);
        frame->UpdateCommandUI();
        QTest::mouseClick(frame->Ribbon()->Button(ID_STOP_PROCESS), Qt::LeftButton);
    });
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    QObject::disconnect(connection);
    ASSERT_TRUE(stopped);
    const std::size_t written = CountFiles(dir.file("out"), true);
    EXPECT_GE(written, 10u);
    EXPECT_LT(written, items);
    EXPECT_EQ(BoxTexts().back(), "Saving stopped: " + std::to_string(written) + " items saved, 0 failed.");
    // The window takes commands again.
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back().rfind("Saving completed: ", 0), 0u) << BoxTexts().back();
}

// Refused before anything is written: no checked folder, an output folder in
// the temporary folder, the store itself; a cancelled dialog does nothing.
TEST_F(SaveTest, SaveRefusesNoFolderTheTemporaryFolderAndTheStore) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Ansi, storebuilder::Encoding::None);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    UncheckAll();
    const std::size_t asked = choices.size();
    ClickSave();
    EXPECT_EQ(BoxTexts().back(), "Select folders to save data.");
    EXPECT_EQ(choices.size(), asked);

    frame->m_pFolderTree->SetItemCheck(Folders().front(), 1);
    const std::optional<std::string> temp = tempfolder::GetTempFolder(settings.TempPath());
    ASSERT_TRUE(temp);
    fs::create_directory(*temp + "inner");
    fs::create_directory_symlink(*temp, dir.file("link"));
    const std::string inTemp =
        "The temporary folder cannot hold saved items, please select another folder to save data.";
    const struct {
        std::string output;
        std::string box;  // empty: no box
    } cases[] = {
        {*temp, inTemp},
        {*temp + "inner", inTemp},
        {dir.file("tmp/QuarvOSTRecTmpv2/../QuarvOSTRecTmpv2/new"), inTemp},
        {dir.file("link/new"), inTemp},
        {store, "Cannot save to " + store + ": the output folder is the store itself."},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::size_t boxes = prompter.Boxes().size();
        const int logLines = frame->m_pLogList->count();
        nextFile = QString::fromStdString(c.output);
        ClickSave();
        EXPECT_FALSE(busy.IsOperationActive());
        EXPECT_EQ(frame->m_pLogList->count(), logLines);
        if (c.box.empty()) {
            EXPECT_EQ(prompter.Boxes().size(), boxes);
        } else {
            ASSERT_EQ(prompter.Boxes().size(), boxes + 1);
            EXPECT_EQ(BoxTexts().back(), c.box);
        }
    }
    EXPECT_FALSE(fs::exists(*temp + "new"));
    EXPECT_EQ(CountFiles(*temp + "inner"), 0u);
}

// The grid's context menu saves the selected rows, as .msg or .eml; the
// entry the search results use saves the rows it is given.
TEST_F(SaveTest, SaveAsMsgAndEmlWriteTheSelectedRows) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    HTREEITEM inbox = nullptr;
    for (HTREEITEM f : Folders())
        if (f->parent && RowsOf(f) >= 3 && frame->m_pGrid->Row(0).cells[1].text == u"Email") {
            inbox = f;
            break;
        }
    ASSERT_TRUE(inbox);
    CQuarvGridCtrl* grid = frame->m_pGrid;
    std::set<int> mailRows;
    for (std::size_t i = 0; i < grid->GetRowCount(); ++i)
        if (grid->Row(i).cells[1].text == u"Email") mailRows.insert(static_cast<int>(i));
    ASSERT_TRUE(mailRows.count(0) && mailRows.count(2)) << "the first and third rows are mail";

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, RowCenter(0));
    ASSERT_TRUE(WaitIdle());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCenter(2));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(grid->selectionModel()->selectedRows().size(), 2);
    nextFile = QString::fromStdString(dir.file("msg"));
    WhenMenuShown(QStringLiteral("Save as MSG"));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, RowCenter(2));
    ASSERT_TRUE(WaitIdle());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.file("msg"))) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    for (const auto& n : names) EXPECT_EQ(fs::path(n).extension(), ".msg") << n;
    EXPECT_EQ(BoxTexts().back(), "Saving completed: 2 items saved, 0 failed.");

    // A right click outside the selection saves that row alone.
    nextFile = QString::fromStdString(dir.file("eml"));
    WhenMenuShown(QStringLiteral("Save as EML"));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, RowCenter(1));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(CountFiles(dir.file("eml")), 1u);

    nextFile = QString::fromStdString(dir.file("eml2"));
    work->SaveRowsAs(*frame, {grid->Row(0).rowData}, SaveRowsFormat::Eml);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(CountFiles(dir.file("eml2")), 1u);
    EXPECT_EQ(fs::directory_iterator(dir.file("eml2"))->path().extension(), ".eml");

    // Rows that name nothing the reader holds are failures, each logged.
    nextFile = QString::fromStdString(dir.file("none"));
    work->SaveRowsAs(*frame, {-1, 1 << 30}, SaveRowsFormat::Msg);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(CountFiles(dir.file("none")), 0u);
    EXPECT_EQ(BoxTexts().back(), "Saving completed: 0 items saved, 2 failed (the log names each with its reason).");
    EXPECT_EQ(LogLines().filter("Failed to save item 0x0 of Selected items: the item could not be read").size(), 2);
}

// The Advanced tree (its "Lost & Found" too) and the Deep scan's carved rows
// save through the reader of the scan's mode: as many files as the listings.
TEST_F(SaveTest, AdvancedAndDeepTreesSaveEveryListedItem) {
    const std::string store = MakeRootlessStore(dir, "rootless.ost");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Open(store, [mode](CQuarvFileSettingDlg& dlg) { PickMode(dlg, mode); });
        ASSERT_TRUE(WaitIdle());
        std::size_t listed = 0;
        const auto folders = Folders();
        ASSERT_GE(folders.size(), 2u);
        if (mode == 1) {
            for (HTREEITEM f : folders) listed += RowsOf(f);
            EXPECT_EQ(frame->m_pFolderTree->GetItemCheck(folders[1]), 1);  // Lost & Found
        } else {
            listed = frame->m_pGrid->GetRowCount();
            UncheckAll();
            frame->m_pFolderTree->SetItemCheck(folders[1], 1);
        }
        ASSERT_GT(listed, 0u);
        const std::string out = dir.file("out" + std::to_string(mode));
        nextFile = QString::fromStdString(out);
        ClickSave();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(CountFiles(out, true), listed);
        if (mode == 1) {
            // The zeroed root page of the node B-tree held no entry of an
            // item: the sweep found the leaves below it again, and no check
            // finds a loss.
            EXPECT_EQ(BoxTexts().back(), "Saving completed: " + std::to_string(listed) + " items saved, 0 failed.");
        } else {
            // Without the B-tree roots the named-property map is lost, and
            // with it every meeting item's start: those are saved damaged,
            // as are the items that lack what a Deep scan cannot reach,
            // which the end message then explains.
            const std::string box = BoxTexts().back();
            const std::string limits = std::string(" ") + kDeepScanLimits;
            ASSERT_TRUE(box.ends_with(limits)) << box;
            EXPECT_TRUE(std::regex_match(box.substr(0, box.size() - limits.size()),
                                         std::regex("Saving completed: " + std::to_string(listed) +
                                                    " items saved \\([1-9][0-9]* damaged\\), 0 failed \\(the log "
                                                    "names each with its reason\\)\\.")))
                << box;
            EXPECT_EQ(LogLines().back().toStdString(), box);
        }
        if (mode == 2) {
            EXPECT_EQ(CountFiles(out + "/Lost & Found"), listed);
        }
    }
}

// ostdump --save after Advanced and Deep on a store whose B-tree roots are
// zeroed writes what the window's Save writes for the same scan with every
// folder checked: the same files under the same names, one per listed item,
// with the same bytes but for the MIME boundaries (random per message).
TEST_F(SaveTest, OstdumpSavesWhatTheWindowSavesAfterAdvancedAndDeep) {
    auto filesBelow = [](const std::string& folder) {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file()) names.insert(fs::relative(e.path(), folder).string());
        return names;
    };
    auto withoutBoundaries = [](const std::string& text) {
        static const std::regex boundary(R"(__=_Part_Boundary_[0-9]+_[0-9]+\.[0-9]+)");
        return std::regex_replace(text, boundary, "BOUNDARY");
    };
    for (const auto& [modeIndex, mode] : {std::pair{1, "advanced"}, std::pair{2, "deep"}}) {
        SCOPED_TRACE(mode);
        // A store of its own for each mode: the window's reader keeps its store locked.
        const std::string store = MakeRootlessStore(dir, std::string("rootless-") + mode + ".ost");
        const std::string tool = dir.file(std::string("tool-") + mode);
        int rc = -1;
        const QStringList dump = QString::fromStdString(testsupport::RunCommand(
            std::string(OSTDUMP_PATH) + " --mode " + mode + " --tree --items --save '" + tool + "' '" + store + "' 2>/dev/null",
            &rc)).split('\n');
        const qsizetype items = dump.filter(QRegularExpression("^item\t")).size();
        EXPECT_GT(items, 15);
        // Deep without the B-tree roots has no named-property map: the
        // items whose files need named values are saved without them, the
        // meeting items also without their lost start, and marked damaged,
        // as are the items whose parts lie outside their carved heaps.
        const qsizetype damaged = dump.filter(QRegularExpression("^damaged\t")).size();
        EXPECT_EQ(damaged, dump.filter(QRegularExpression("^damaged\t.*\t(its named values are lost with the store's "
                                                          "named-property map|what lies outside its carved heap)"))
                               .size());
        EXPECT_GE(dump.filter(QRegularExpression("^damaged\t.*; the start time could not be recovered(;|$)")).size(),
                  std::string(mode) == "deep" ? 1 : 0);
        if (std::string(mode) == "deep")
            EXPECT_GE(damaged, 1);
        else
            EXPECT_EQ(damaged, 0);
        // Advanced: the node B-tree's zeroed root page held no item's entry
        // (the sweep found its leaves again), and nothing is damaged.
        EXPECT_EQ(rc, std::string(mode) == "deep" ? 2 : 0);
        EXPECT_EQ(dump.filter(QRegularExpression("^saved\t")).size(), items - damaged);

        Open(store, [modeIndex](CQuarvFileSettingDlg& dlg) { PickMode(dlg, modeIndex); });
        ASSERT_TRUE(WaitIdle());
        frame->m_pFolderTree->SetItemCheck(Folders().front(), 1);
        const std::string window = dir.file(std::string("window-") + mode);
        nextFile = QString::fromStdString(window);
        ClickSave();
        ASSERT_TRUE(WaitIdle());

        const std::set<std::string> files = filesBelow(window);
        EXPECT_EQ(CountFiles(window, true), static_cast<std::size_t>(items));
        EXPECT_EQ(filesBelow(tool), files);
        for (const std::string& f : files)
            EXPECT_EQ(withoutBoundaries(ReadAll(tool + "/" + f)), withoutBoundaries(ReadAll(window + "/" + f))) << f;
    }
}

// A real store: every item of every folder saved or, failing, named in the
// log with its reason; the files are as many as the items saved, and the
// items as many as the listings show.
TEST_F(SaveTest, SampleStoreSavesEveryListedItem) {
    const std::string store = OSTR_CORPUS_DIR "/sample-unicode.ost";
    Open(store);
    ASSERT_TRUE(WaitIdle());
    std::size_t listed = 0;
    for (HTREEITEM f : Folders()) listed += RowsOf(f);
    ASSERT_GT(listed, 0u);
    frame->m_pFolderTree->SetItemCheck(Folders().front(), 1);
    const std::string out = dir.file("out");
    nextFile = QString::fromStdString(out);
    const int logBefore = frame->m_pLogList->count();
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    const std::size_t files = CountFiles(out, true);
    const QStringList log = LogLines().mid(logBefore);
    const qsizetype failedLines = log.filter(QRegularExpression("^Failed to save item 0x[0-9a-f]+ of .+: .+")).size();
    EXPECT_EQ(files + static_cast<std::size_t>(failedLines), listed) << U8(log.join("\n"));
    EXPECT_EQ(BoxTexts().back(), "Saving completed: " + std::to_string(files) + " items saved, " +
                                     std::to_string(failedLines) + " failed" +
                                     (failedLines ? " (the log names each with its reason)." : "."));
}

// Messages that lost their class, their subject or their whole context are
// rows of their folder, and Save saves each or counts it as failed: saved and
// failed add up to the counts the tree shows.
TEST_F(SaveTest, SavedAndFailedAddUpToTheFolderCountsOfADamagedStore) {
    const std::string store = dir.file("damaged.ost");
    storebuilder::WriteStore(testsupport::DamagedItemsStore(storebuilder::Format::Unicode, storebuilder::Encoding::Permute),
                             store);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    std::uint64_t counted = 0;
    HTREEITEM damaged = nullptr;
    for (HTREEITEM f : Folders()) {
        counted += work->FolderItemCount(f);
        if (f->text == u"Damaged") damaged = f;
    }
    ASSERT_TRUE(damaged);
    EXPECT_EQ(RowsOf(damaged), testsupport::DamagedItemCases().size());
    for (const auto& r : frame->m_pFolderTree->Model().Roots()) frame->m_pFolderTree->SetItemCheck(r.get(), 1);
    nextFile = QString::fromStdString(dir.file("out"));
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    const std::size_t saved = CountFiles(dir.file("out"), true);
    EXPECT_EQ(saved + 1, counted);  // the message whose context is lost fails
    EXPECT_EQ(BoxTexts().back(),
              "Saving completed: " + std::to_string(saved) +
                  " items saved, 1 failed (the log names each with its reason).");
    // Its reason names the block and what hung on it.
    const QStringList failed = LogLines().filter(QStringLiteral("Failed to save item 0x"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains(
        QStringLiteral(" (the property context of the message: all its fields) is not in the block index")))
        << failed[0].toStdString();
}

// A message whose subnode block (attachments, recipients) left the block
// index is saved damaged, the log naming the block and what hung on it, and
// the end message counts it as ostdump does.
TEST_F(SaveTest, AnItemWhoseBlockLeftTheBlockIndexIsLoggedAndCountedDamaged) {
    const std::string store = dir.file("lost-block.ost");
    storebuilder::StoreSpec spec;
    storebuilder::Bytes image;
    const storebuilder::Manifest m = storebuilder::BuildStoreImage(spec, &image);
    std::uint64_t subnodeBlock = 0;
    for (const auto& n : m.nodes)
        if ((n.nid & 0x1F) == 0x04 && n.bidSub != 0) {
            subnodeBlock = n.bidSub;
            break;
        }
    ASSERT_NE(subnodeBlock, 0u);
    spec.damage = {storebuilder::Damage::DropBlock(subnodeBlock)};
    storebuilder::WriteStore(spec, store);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    for (const auto& r : frame->m_pFolderTree->Model().Roots()) frame->m_pFolderTree->SetItemCheck(r.get(), 1);
    nextFile = QString::fromStdString(dir.file("out"));
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    const std::size_t saved = CountFiles(dir.file("out"), true);
    EXPECT_EQ(BoxTexts().back(), "Saving completed: " + std::to_string(saved) +
                                     " items saved (1 damaged), 0 failed (the log names each with its reason).");
    const QStringList lines = LogLines().filter(QStringLiteral("Saved damaged item 0x"));
    ASSERT_EQ(lines.size(), 1);
    char block[64];
    std::snprintf(block, sizeof block, "block 0x%llx (the subnode tree of the message: ",
                  static_cast<unsigned long long>(subnodeBlock));
    EXPECT_TRUE(lines[0].contains(QString::fromLatin1(block))) << lines[0].toStdString();
}

// An item whose attachment's data block fails its CRC is saved, and the log
// names it with the file and the block; the end message counts it among the
// saved items as damaged.
TEST_F(SaveTest, ADamagedItemIsLoggedWithItsReasonAndCountedAtTheEnd) {
    const std::string store = dir.file("checks.ost");
    const storebuilder::Manifest m = storebuilder::WriteStore(testsupport::ChecksStore(storebuilder::Format::Unicode), store);
    std::string image = ReadAll(store);
    ASSERT_TRUE(testsupport::ChangeNoiseBytes(image));
    std::ofstream(store, std::ios::binary | std::ios::trunc) << image;
    Open(store);
    ASSERT_TRUE(WaitIdle());
    for (const auto& r : frame->m_pFolderTree->Model().Roots()) frame->m_pFolderTree->SetItemCheck(r.get(), 1);
    nextFile = QString::fromStdString(dir.file("out"));
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    const std::size_t saved = CountFiles(dir.file("out"), true);
    EXPECT_EQ(saved, m.ItemCount());
    EXPECT_EQ(BoxTexts().back(), "Saving completed: " + std::to_string(saved) +
                                     " items saved (1 damaged), 0 failed (the log names each with its reason).");
    const QStringList lines = LogLines().filter(QStringLiteral("Saved damaged item 0x"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("/Checks/Noise attachment.eml: block 0x"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("CRC"))) << lines[0].toStdString();
}

// A store whose node index lost a leaf, holding folders and messages: in
// Standard and Advanced mode, Save's end message counts the saved, damaged
// and failed items as ostdump's save of the same store does, and says, as
// ostdump's last line does, that items may be missing; the scan's log names
// the folders whose entries are lost.
TEST_F(SaveTest, ASaveAfterLostNodeIndexEntriesEndsAsOstdumpsDoes) {
    storebuilder::StoreSpec spec;
    spec.encoding = storebuilder::Encoding::Permute;
    spec.damage = {storebuilder::Damage::ZeroLeaf()};
    for (const auto& [modeIndex, mode] : {std::pair{0, "standard"}, std::pair{1, "advanced"}}) {
        SCOPED_TRACE(mode);
        // A store of its own for the tool: the window's reader keeps its store locked.
        const std::string store = dir.file(std::string("leaf-") + mode + ".ost");
        const std::string copy = dir.file(std::string("leaf-tool-") + mode + ".ost");
        storebuilder::WriteStore(spec, store);
        storebuilder::WriteStore(spec, copy);
        const std::string err = dir.file(std::string("stderr-") + mode);
        int rc = -1;
        const QStringList dump = QString::fromStdString(testsupport::RunCommand(
            std::string(OSTDUMP_PATH) + " --mode " + mode + " --save '" + dir.file(std::string("tool-") + mode) + "' '" +
                copy + "' 2>'" + err + "'",
            &rc)).split('\n');
        EXPECT_EQ(rc, 2);
        const QStringList errLines = QString::fromStdString(ReadAll(err)).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(errLines.isEmpty());
        EXPECT_EQ(errLines.back().toStdString(), kItemsMayBeMissing);
        const qsizetype damaged = dump.filter(QRegularExpression("^damaged\t")).size();
        const qsizetype saved = dump.filter(QRegularExpression("^saved\t")).size() + damaged;
        const qsizetype failed = dump.filter(QRegularExpression("^failed\t")).size();
        EXPECT_GT(saved, 0);

        Open(store, [modeIndex = modeIndex](CQuarvFileSettingDlg& dlg) { PickMode(dlg, modeIndex); });
        ASSERT_TRUE(WaitIdle());
        EXPECT_FALSE(
            LogLines().filter(QRegularExpression("^Skipped: folder .+: its entry in the store's node index is lost$")).isEmpty());
        for (const auto& r : frame->m_pFolderTree->Model().Roots()) frame->m_pFolderTree->SetItemCheck(r.get(), 1);
        nextFile = QString::fromStdString(dir.file(std::string("window-") + mode));
        ClickSave();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(BoxTexts().back(),
                  "Saving completed: " + std::to_string(saved) + " items saved" +
                      (damaged ? " (" + std::to_string(damaged) + " damaged)" : std::string()) + ", " +
                      std::to_string(failed) + " failed" +
                      (failed || damaged ? " (the log names each with its reason)." : ".") + "\n\n" +
                      kItemsMayBeMissing);
        EXPECT_EQ(LogLines().back().toStdString(), kItemsMayBeMissing);
    }
}

// A Deep save of a store cut short: the end message counts the damaged
// items, says in one sentence that a Deep scan cannot reach what they lack,
// and ends, as ostdump's standard error does, with the line on the file's
// lost tail (Deep reads no node index).
TEST_F(SaveTest, ADeepSaveOfACutStoreEndsAsOstdumpsDoes) {
    storebuilder::StoreSpec spec;
    spec.encoding = storebuilder::Encoding::Permute;
    spec.damage = {storebuilder::Damage::Cut(800)};
    const std::string store = dir.file("cut.ost"), copy = dir.file("cut-tool.ost");
    storebuilder::WriteStore(spec, store);
    storebuilder::WriteStore(spec, copy);
    const std::string err = dir.file("stderr-deep");
    int rc = -1;
    const QStringList dump = QString::fromStdString(testsupport::RunCommand(
        std::string(OSTDUMP_PATH) + " --mode deep --save '" + dir.file("tool") + "' '" + copy + "' 2>'" + err + "'",
        &rc)).split('\n');
    EXPECT_EQ(rc, 2);
    const QStringList errLines = QString::fromStdString(ReadAll(err)).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(errLines.size(), 2);
    EXPECT_EQ(errLines[errLines.size() - 2].toStdString(), kDeepScanLimits);
    EXPECT_EQ(errLines.back().toStdString(), kItemsInLostTailMayBeMissing);
    const qsizetype damaged = dump.filter(QRegularExpression("^damaged\t")).size();
    const qsizetype saved = dump.filter(QRegularExpression("^saved\t")).size() + damaged;
    ASSERT_GT(damaged, 0);

    Open(store, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 2); });
    ASSERT_TRUE(WaitIdle());
    for (const auto& r : frame->m_pFolderTree->Model().Roots()) frame->m_pFolderTree->SetItemCheck(r.get(), 1);
    nextFile = QString::fromStdString(dir.file("window"));
    ClickSave();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts().back(), "Saving completed: " + std::to_string(saved) + " items saved (" +
                                     std::to_string(damaged) + " damaged), 0 failed (the log names each with its reason). " +
                                     kDeepScanLimits + "\n\n" + kItemsInLostTailMayBeMissing);
    EXPECT_EQ(LogLines().back().toStdString(), kItemsInLostTailMayBeMissing);
}

// Save's folder dialog offers "Create New Folder", and takes the name of a
// folder that is not there yet, making it: also a nested one, every level.
// Choose takes the typed name as Enter does; a name that is a file leaves
// Choose greyed out.
TEST_F(SaveTest, TheFolderDialogOffersANewFolderAndChooseTakesATypedOne) {
    const std::string parent = dir.file("outputs");
    fs::create_directory(parent);
    std::ofstream(parent + "/a file.txt") << "x";
    const struct {
        const char* typed;
        bool enter;  // Enter in the name field, else a click on Choose
    } cases[] = {{"mail of 2024", true}, {"archive/2024/June", false}, {"newone", false}, {"a file.txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const bool file = std::string(c.typed) == "a file.txt";
        bool shown = false;
        WhenShown<QFileDialog>([&](QFileDialog& dlg) {
            shown = true;
            dlg.setDirectory(QString::fromStdString(parent));
            auto* newFolder = dlg.findChild<QToolButton*>("newFolderButton");
            ASSERT_NE(newFolder, nullptr);
            EXPECT_TRUE(newFolder->isVisible());
            EXPECT_TRUE(newFolder->isEnabled());
            auto* name = dlg.findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = dlg.findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_NE(name, nullptr);
            ASSERT_NE(buttons, nullptr);
            QPushButton* choose = buttons->button(QDialogButtonBox::Open);
            ASSERT_NE(choose, nullptr);
            EXPECT_EQ(choose->text(), "Choose");
            name->setFocus();
            QTest::keyClicks(name, QString::fromUtf8(c.typed));
            EXPECT_EQ(choose->isEnabled(), !file);
            if (file) {
                dlg.reject();
            } else if (c.enter) {
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                QTest::mouseClick(choose, Qt::LeftButton);
            }
            if (dlg.isVisible()) dlg.reject();  // not taken: the test goes on
        });
        FileChoice choice;
        choice.folder = true;
        const QString chosen = ChooseFileWithDialog(frame.get(), choice);
        EXPECT_TRUE(shown);
        if (file) {
            EXPECT_TRUE(chosen.isEmpty());
            continue;
        }
        EXPECT_EQ(chosen.toStdString(), parent + "/" + c.typed);
        EXPECT_TRUE(fs::is_directory(parent + "/" + c.typed));
    }
}

// The plain-text part setting of a loaded snapshot reaches the saved mail:
// an HTML mail gets a text/plain part before its HTML exactly when it is on.
TEST_F(SaveTest, ALoadedSnapshotsPlainTextSettingReachesTheSavedMail) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    for (int plain : {0, 1}) {
        SCOPED_TRACE(plain);
        settings = RunSettings{};
        settings.SetPlainTextBody(plain);
        NewWindow();
        Open(store);
        ASSERT_TRUE(WaitIdle());
        const std::string snap = dir.file("plain" + std::to_string(plain) + ".OSTQRV");
        nextFile = QString::fromStdString(snap);
        QTest::mouseClick(frame->Ribbon()->Button(ID_SAVE_SNAPSHOT), Qt::LeftButton);
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(fs::exists(snap));

        // A window whose own settings say nothing of it.
        settings = RunSettings{};
        NewWindow();
        nextFile = QString::fromStdString(snap);
        QTest::mouseClick(frame->Ribbon()->Button(ID_LOAD_SNAPSHOT), Qt::LeftButton);
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(settings.PlainTextBody(), plain);
        for (const auto& r : frame->m_pFolderTree->Model().Roots()) frame->m_pFolderTree->SetItemCheck(r.get(), 1);
        const std::string out = dir.file("plain-out" + std::to_string(plain));
        nextFile = QString::fromStdString(out);
        ClickSave();
        ASSERT_TRUE(WaitIdle());
        std::string html;
        for (const auto& e : fs::recursive_directory_iterator(out))
            if (e.path().filename().string().rfind("HTML mail", 0) == 0 && e.path().extension() == ".eml")
                html = ReadAll(e.path().string());
        ASSERT_FALSE(html.empty());
        const QString text = QString::fromStdString(html).toLower();
        EXPECT_EQ(text.count("content-type: text/plain"), plain);
        EXPECT_EQ(text.count("content-type: text/html"), 1);
        if (plain) {
            EXPECT_LT(text.indexOf("content-type: text/plain"), text.indexOf("content-type: text/html"));
        }
    }
}
