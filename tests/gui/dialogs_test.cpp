// The settings dialog and the store-file search dialog: controls, defaults,
// refusals, Auto Detect, the search walk with its Stop, and the keys.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "gui/gui_support.h"
#include "platform/codepage.h"
#include "platform/prompter.h"
#include "store/pst_class.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"
#include "ui/dialogs/settings_dialog.h"

using platform::MbAnswer;

namespace {

// Fixture for the settings dialog: each test gets a fresh dialog over its own settings, busy flag
// and recording prompter. File choosers return whatever nextStore or nextFolder hold, so a browse
// click needs no real file picker.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The choosers capture this and read nextStore and nextFolder only when called, so
        // BrowseStore and BrowseTemp must set the field before they click.
        CQuarvFileSettingDlg::Choosers choosers{[this](QWidget*) { return nextStore; },
                                                [this](QWidget*, const QString&) { return nextFolder; }};
        // dlg is declared last among the members, so even without TearDown it would be destroyed
        // before the objects passed to its constructor.
        dlg = std::make_unique<CQuarvFileSettingDlg>(settings, busy, prompter, choosers);
        // Shown so that clicks reach it and isVisible tells whether OK closed it.
        dlg->show();
    }
    // Resetting here destroys the dialog before the fixture's other members, including the
    // temporary folder whose files it may have checked.
    void TearDown() override { dlg.reset(); }

    // Returns the text of the most recent box the prompter recorded, converted from UTF-16 to
    // UTF-8 so it compares with plain literals; it returns an empty string when no box was shown.
    std::string LastBox() const {
        auto b = prompter.Boxes();
        return b.empty() ? std::string() : platform::Utf16ToUtf8(b.back().text);
    }
    // Tests take this count before an action and compare it after, to prove that the action showed
    // no box or exactly one.
    std::size_t BoxCount() const { return prompter.Boxes().size(); }
    // Writes a store built from the spec into the temporary folder and returns its path. With the
    // defaults, Unicode and Cyclic, detection later reads it as list indices 1 and 1 and stores 2
    // and 2.
    std::string Store(const std::string& name, storebuilder::Format format = storebuilder::Format::Unicode,
                      storebuilder::Encoding encoding = storebuilder::Encoding::Cyclic) {
        storebuilder::StoreSpec spec;
        spec.format = format;
        spec.encoding = encoding;
        storebuilder::WriteStore(spec, dir.file(name));
        return dir.file(name);
    }
    // Sets the path the store chooser will return, then clicks Browse; the checks after each call
    // show that detection runs at once on that path.
    void BrowseStore(const std::string& path) {
        nextStore = QString::fromStdString(path);
        QTest::mouseClick(dlg->BrowseStoreButton(), Qt::LeftButton);
    }
    // The same as BrowseStore, for the temporary-folder chooser.
    void BrowseTemp(const std::string& path) {
        nextFolder = QString::fromStdString(path);
        QTest::mouseClick(dlg->BrowseTempButton(), Qt::LeftButton);
    }

    testsupport::TempDir dir;
    RunSettings settings;
    BusyFlag busy;
    platform::RecordingPrompter prompter;
    QString nextStore, nextFolder;
    std::unique_ptr<CQuarvFileSettingDlg> dlg;
};

// The refusal text that both Browse and OK show for a path they do not accept as a store.
const char kValidStore[] = "Please select valid OST file path to continue the recovery process.";

}  // namespace

TEST_F(DialogTest, SettingsDialogStartsFromItsDefaults) {
    // Non-default values are placed in the settings first, so the checks below prove that the
    // controls take their own defaults.
    settings.SetRecoveryMode(3);  // the controls do not start from the settings
    settings.SetAdjustFactor(1);
    // A separate dialog built without choosers; the fixture's dlg is not used in this test.
    CQuarvFileSettingDlg fresh(settings, busy, prompter);
    EXPECT_EQ(fresh.windowTitle(), "Select Corrupted OST file");
    EXPECT_TRUE(fresh.StorePathEdit()->text().isEmpty());
    EXPECT_FALSE(fresh.StorePathEdit()->isReadOnly());
    EXPECT_TRUE(fresh.TempPathEdit()->isReadOnly());
    // The temporary path starts as Qt's temporary path with a slash appended.
    EXPECT_EQ(fresh.TempPathEdit()->text(), QDir::tempPath() + "/");
    // Collects a combo box's item texts in order, so a whole list compares in one check.
    auto items = [](QComboBox* c) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
        return l;
    };
    EXPECT_EQ(items(fresh.ModeList()), (QStringList{"Standard Mode", "Advanced Mode", "Deep Mode"}));
    EXPECT_EQ(items(fresh.FileTypeList()), (QStringList{"32-bit-version[ANSI]", "64-bit-version[UNICODE]"}));
    EXPECT_EQ(items(fresh.EncodingList()), (QStringList{"Compressible Encryption", "High Encryption",
                                                        "No Encryption", "Deflect Encryption"}));
    // Each list starts at index 0: Standard Mode, the ANSI type and Compressible Encryption.
    for (QComboBox* c : {fresh.ModeList(), fresh.FileTypeList(), fresh.EncodingList()}) EXPECT_EQ(c->currentIndex(), 0);
    EXPECT_TRUE(fresh.AutoDetectCheck()->isChecked());
    EXPECT_TRUE(fresh.NonEnglishCheck()->isChecked());
    EXPECT_FALSE(fresh.AlignmentCheck()->isChecked());
    EXPECT_EQ(fresh.AlignmentCheck()->text(), "Handle Alignment errors in OST files");
    EXPECT_EQ(fresh.NonEnglishCheck()->text(), "Support Non-english characters");
    EXPECT_EQ(fresh.SearchButton()->toolTip(), "Search file(s)...");

    // Help buttons are looked up by a numeric id; the ASSERT guards the dereference below.
    QToolButton* mode = fresh.HelpButton(1052);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->toolTip(), "Standard Recovery Mode:(Fastest mode), Advanced Mode:(Handle moderate corruption.),"
                               "Deep Mode:(Handle severely corrupt ost files)");
    // For this button a click replaces the tooltip with a reworded text, while for 1048 a click
    // leaves the text as it was.
    mode->click();
    EXPECT_EQ(mode->toolTip(), "Standard Recovery Mode(Fastest mode), Advanced Mode(Handle moderate corruption), "
                               "Deep Mode(Handle severely corrupt ost files)");
    EXPECT_EQ(fresh.HelpButton(1048)->toolTip(), "Select ost file as ANSI or UNICODE.");
    fresh.HelpButton(1048)->click();
    EXPECT_EQ(fresh.HelpButton(1048)->toolTip(), "Select ost file as ANSI or UNICODE.");
    // The remaining help buttons are only required to carry some tooltip.
    for (int id : {1045, 1049, 1005, 1010}) EXPECT_FALSE(fresh.HelpButton(id)->toolTip().isEmpty()) << id;
}

TEST_F(DialogTest, OkRefusesBadChoicesAndWritesTheSettingsInOrder) {
    const std::string store = Store("mail.ost");
    const std::string pst = dir.write("mail.pst", "x");
    // ".OST" sits in the middle of this name, so the name test passes; the 4096 filler bytes then
    // fail the header check.
    const std::string bak = dir.write("copy.OST.bak", std::string(4096, 'x'));

    // A path without ".ost" is refused by Auto Detect and by OK.
    BrowseStore(pst);
    // A refused path also switches Auto Detect off.
    EXPECT_EQ(LastBox(), kValidStore);
    EXPECT_FALSE(dlg->AutoDetectCheck()->isChecked());
    // OK repeats the store check and keeps the dialog open.
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    EXPECT_EQ(LastBox(), kValidStore);
    EXPECT_TRUE(dlg->isVisible());

    // ".OST" anywhere passes the name test; the header test then fails.
    BrowseStore(bak);
    EXPECT_EQ(LastBox(), "Unable to get file information. Please select it manually.");
    // DetectionFailed reads 1 after a failed header read and returns to 0 after the next
    // successful detection.
    EXPECT_EQ(dlg->DetectionFailed, 1);

    // A store held by another reader, and files that cannot be opened for
    // another reason, which the box names.
    {
        // holder keeps the store open until the end of this block, so the dialog sees it as in
        // use; it is closed again before the same store is browsed successfully below.
        PstClass holder;
        ASSERT_TRUE(holder.OpenStoreFile(store));
        const std::string fifo = dir.file("pipe.ost");
        // mkfifo makes a named pipe with a store-like name. It must succeed, or the "not a regular
        // file" case would test nothing.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::filesystem::create_directory(dir.file("folder.ost"));
        // Builds the expected box around the reason the dialog reports.
        const auto cannot = [](const std::string& why) {
            return "File cannot be opened: " + why + ", please select another file to recover.";
        };
        const struct {
            std::string path, box;
        } cases[] = {
            {store, "File is already in use, please select another file to recover."},
            {dir.write("tiny.ost", "x"), cannot("too small to be a store (1 bytes)")},
            {fifo, cannot("not a regular file")},
            {dir.file("folder.ost"), cannot("a folder, not a regular file")},
        };
        // Every case must give its own message and leave Auto Detect off.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            BrowseStore(c.path);
            EXPECT_EQ(LastBox(), c.box);
            EXPECT_FALSE(dlg->AutoDetectCheck()->isChecked());
        }
    }
    BrowseStore(store);
    EXPECT_TRUE(dlg->AutoDetectCheck()->isChecked());
    EXPECT_EQ(dlg->DetectionFailed, 0);
    // The list indices and the stored values differ: file type index 1 is stored as 2, and ANSI,
    // index 0, is stored as 1 in the later tests.
    EXPECT_EQ(dlg->FileTypeList()->currentIndex(), 1);
    EXPECT_EQ(dlg->EncodingList()->currentIndex(), 1);
    // Detection writes to the settings at once, before OK is pressed.
    EXPECT_EQ(settings.FileType(), 2);  // Auto Detect writes at once
    EXPECT_EQ(settings.Encryption(), 2);

    // A temporary folder that went away.
    BrowseTemp(dir.file("gone"));
    EXPECT_EQ(LastBox(), "Please select valid folder path.");
    std::filesystem::create_directory(dir.file("t"));
    // The count is recorded so that the next check can prove an existing folder shows no box.
    std::size_t boxes = BoxCount();
    BrowseTemp(dir.file("t"));
    EXPECT_EQ(BoxCount(), boxes);  // a folder that exists: no message
    // The folder is removed after it was accepted, so OK must check that it still exists.
    std::filesystem::remove(dir.file("t"));
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    EXPECT_EQ(LastBox(),
              "Please select valid temporary folder path to create temporary files during recovery process.");
    // The store path was already written when the temporary-folder check refused, so OK writes
    // fields one by one and stops at the first refusal.
    EXPECT_EQ(platform::Utf16ToUtf8(settings.StorePath()), store);  // written before the refusal
    // Recreated so that later OK clicks pass the temporary-folder check.
    std::filesystem::create_directory(dir.file("t"));

    // Deep mode with High Encryption is refused; the values before it stay written.
    settings.SetAdjustFactor(1);
    // Index 2 is Deep mode, stored as 3. It meets High Encryption, which detection selected
    // earlier.
    dlg->ModeList()->setCurrentIndex(2);
    boxes = BoxCount();
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    // Exactly one box is shown for this refusal.
    EXPECT_EQ(BoxCount(), boxes + 1);
    EXPECT_EQ(LastBox(), "Deep mode recovery does not support high encryption type, please select another "
                         "encryption type to continue the process.");
    EXPECT_EQ(settings.RecoveryMode(), 3);
    EXPECT_EQ(settings.AdjustFactor(), 0);
    EXPECT_TRUE(dlg->isVisible());

    // Deep with Deflect passes; without Auto Detect OK warns and goes on.
    dlg->EncodingList()->setCurrentIndex(3);
    // With Auto Detect off, OK shows the warning on hand-picked details but still accepts.
    dlg->AutoDetectCheck()->setChecked(false);
    dlg->NonEnglishCheck()->setChecked(false);
    // Settings hold 1 while the box is off, so a stored 0 proves OK copies the checkbox.
    settings.SetNonEnglish(1);
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    EXPECT_EQ(LastBox(), "Make sure that file details you select are correct, this setting helps in file recovery "
                         "process.");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(settings.Encryption(), 3);
    EXPECT_EQ(settings.NonEnglish(), 0);
    EXPECT_EQ(platform::Utf16ToUtf8(settings.TempPath()), dir.file("t"));
}

// A store path typed or pasted into the field counts as a browsed one: OK
// cleans it, detects its format and checks it; a path that is no store is
// refused and the dialog stays.
TEST_F(DialogTest, ATypedOrPastedStorePathIsCheckedAndDetectedOnOk) {
    // The blank in the name checks that cleaning the typed text keeps spaces inside the path.
    const std::string store = Store("typed mail.ost");
    struct Case {
        const char* what;
        std::string typed;
        bool accepted;
    } cases[] = {
        {"typed", store, true},
        {"pasted with quotes and blanks", "  \"" + store + "\" ", true},
        {"a file URL", QUrl::fromLocalFile(QString::fromStdString(store)).toString().toStdString(), true},
        {"a file that is not there", dir.file("nowhere.ost"), false},
    };
    // Each case gets its own settings and dialog, so one case's result cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSettings chosen;
        CQuarvFileSettingDlg typed(chosen, busy, prompter);
        typed.show();
        // Focus first, so keyClicks types into the field.
        typed.StorePathEdit()->setFocus();
        QTest::keyClicks(typed.StorePathEdit(), QString::fromStdString(c.typed));
        const std::size_t boxes = BoxCount();
        QTest::mouseClick(typed.OkButton(), Qt::LeftButton);
        if (!c.accepted) {
            EXPECT_EQ(LastBox(), kValidStore);
            EXPECT_TRUE(typed.isVisible());
            EXPECT_TRUE(chosen.StorePath().empty());
            continue;
        }
        // No box appears at all: a typed path that detects well gets no warning on hand-picked
        // details.
        EXPECT_EQ(BoxCount(), boxes);
        EXPECT_EQ(typed.result(), QDialog::Accepted);
        EXPECT_EQ(platform::Utf16ToUtf8(chosen.StorePath()), store);
        // The field is rewritten to the cleaned path, with the quotes, the outer blanks and the
        // file URL form removed.
        EXPECT_EQ(typed.StorePathEdit()->text().toStdString(), store);
        // Detected as a browsed store is: Unicode, cyclic encoding.
        EXPECT_EQ(chosen.FileType(), 2);
        EXPECT_EQ(chosen.Encryption(), 2);
    }
}

// A typo that fails detection, then the path corrected: the corrected path
// is detected anew and Auto Detect is on again, so the store opens with its
// own type and encoding (not the lists the failure left), without the
// warning on hand-picked details. A box the user switched off stays off.
TEST_F(DialogTest, APathTypedAnewAfterAFailedOneIsDetectedAnew) {
    const std::string store = Store("typed mail.ost");
    // The same scenario runs twice: once Auto Detect is switched off only by the failure, once the
    // user also toggles it by hand.
    for (const bool userSwitchedOff : {false, true}) {
        SCOPED_TRACE(userSwitchedOff ? "switched off by the user" : "switched off by the failure");
        RunSettings chosen;
        CQuarvFileSettingDlg typed(chosen, busy, prompter);
        typed.show();
        typed.StorePathEdit()->setFocus();
        // Replaces the last five characters, "l.ost", with "x.ost", giving ".../typed maix.ost", a
        // path that does not exist.
        QTest::keyClicks(typed.StorePathEdit(), QString::fromStdString(store.substr(0, store.size() - 5) + "x.ost"));
        QTest::mouseClick(typed.OkButton(), Qt::LeftButton);
        EXPECT_EQ(LastBox(), kValidStore);
        ASSERT_TRUE(typed.isVisible());
        EXPECT_FALSE(typed.AutoDetectCheck()->isChecked());
        // The failure leaves the type list where the dialog started.
        EXPECT_EQ(typed.FileTypeList()->currentIndex(), 0);  // ANSI, as the dialog starts
        if (userSwitchedOff) {
            // On and off again by hand: the user's lists from now on.
            QTest::mouseClick(typed.AutoDetectCheck(), Qt::LeftButton);
            QTest::mouseClick(typed.AutoDetectCheck(), Qt::LeftButton);
            ASSERT_FALSE(typed.AutoDetectCheck()->isChecked());
            // ANSI, picked by hand, is stored as 1.
            typed.FileTypeList()->setCurrentIndex(0);
        }
        // Selecting all lets the typed text replace the bad path.
        typed.StorePathEdit()->selectAll();
        QTest::keyClicks(typed.StorePathEdit(), QString::fromStdString(store));
        const std::size_t boxes = BoxCount();
        QTest::mouseClick(typed.OkButton(), Qt::LeftButton);
        EXPECT_EQ(typed.result(), QDialog::Accepted);
        EXPECT_EQ(platform::Utf16ToUtf8(chosen.StorePath()), store);
        if (userSwitchedOff) {
            EXPECT_FALSE(typed.AutoDetectCheck()->isChecked());
            EXPECT_EQ(chosen.FileType(), 1);
            EXPECT_EQ(LastBox(), "Make sure that file details you select are correct, this setting helps in file "
                                 "recovery process.");
            continue;
        }
        // Auto Detect is back on and the details were detected, so no warning box appears.
        EXPECT_EQ(BoxCount(), boxes);  // no warning: the details were detected
        EXPECT_TRUE(typed.AutoDetectCheck()->isChecked());
        EXPECT_EQ(chosen.FileType(), 2);
        EXPECT_EQ(chosen.Encryption(), 2);
    }
}

TEST_F(DialogTest, EnterAndEscapeDoNothing) {
    dlg->OkButton()->setFocus();
    for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // Each key goes both to the focused widget (or the dialog when none has focus) and to the
        // dialog itself, covering default-button handling and Escape's reject.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg.get(), key);
        QTest::keyClick(dlg.get(), key);
    }
    EXPECT_TRUE(dlg->isVisible());
    // OK on an empty path would show a box, so zero boxes prove OK never ran.
    EXPECT_EQ(prompter.Boxes().size(), 0u);  // OK was not pressed either
    // The search dialog is owned by the settings dialog and is reached by reference.
    auto& search = dlg->SearchDialog();
    search.show();
    QTest::keyClick(&search, Qt::Key_Escape);
    QTest::keyClick(search.OkButton(), Qt::Key_Return);
    EXPECT_TRUE(search.isVisible());
    EXPECT_EQ(prompter.Boxes().size(), 0u);
}

namespace {

// Adds helpers that drive the search dialog owned by the fixture's settings dialog.
class SearchTest : public DialogTest {
protected:
    CQuarvSearchPSTFileDlg& Search() { return dlg->SearchDialog(); }
    // Lists the column-0 text of each top-level row, in order.
    QStringList Rows() {
        QStringList l;
        for (int i = 0; i < Search().List()->topLevelItemCount(); ++i) l << Search().List()->topLevelItem(i)->text(0);
        return l;
    }
    // Sets the folder, clicks Search and spins the event loop until the busy flag clears. An
    // ASSERT failure in this void helper ends only the helper, not the test.
    void RunSearch(const std::string& folder) {
        Search().FolderEdit()->setText(QString::fromStdString(folder));
        QTest::mouseClick(Search().SearchButton(), Qt::LeftButton);
        ASSERT_TRUE(guitest::SpinUntil([&] { return !busy.IsOperationActive(); }));
    }
};

}  // namespace

TEST_F(SearchTest, ListsEachStoreFileOnceAndTheRowsOfSearchesAddUp) {
    Search().show();
    EXPECT_EQ(Search().windowTitle(), "Search OST files");
    // Before any search, Stop and the progress bar are hidden.
    EXPECT_FALSE(Search().StopButton()->isVisible());
    EXPECT_FALSE(Search().Progress()->isVisible());
    std::filesystem::create_directories(dir.file("one/sub"));
    std::filesystem::create_directories(dir.file("two"));
    // Only a.ost and d.ost are expected below: neither b.OST nor c.ost.bak is listed, unlike the
    // settings dialog's name test, which accepts copy.OST.bak.
    dir.write("one/a.ost", "x");
    dir.write("one/b.OST", "x");
    dir.write("one/sub/c.ost.bak", "x");
    dir.write("two/d.ost", "x");

    // A folder that does not exist is refused before any walk starts.
    Search().FolderEdit()->setText(QString::fromStdString(dir.file("missing")));
    QTest::mouseClick(Search().SearchButton(), Qt::LeftButton);
    EXPECT_EQ(LastBox(), "Please select folder path to search the files.");

    // OK with no rows asks for a search first.
    QTest::mouseClick(Search().OkButton(), Qt::LeftButton);
    EXPECT_EQ(LastBox(), "Please search OST file to continue the recovery process.");
    RunSearch(dir.file("one"));
    // Searching the same folder twice adds no duplicate row.
    RunSearch(dir.file("one"));
    EXPECT_EQ(Rows(), QStringList{QString::fromStdString(dir.file("one/a.ost"))});
    // Rows add up across searches instead of being replaced.
    RunSearch(dir.file("two"));
    EXPECT_EQ(Rows(), (QStringList{QString::fromStdString(dir.file("one/a.ost")),
                                   QString::fromStdString(dir.file("two/d.ost"))}));
    EXPECT_EQ(Search().StatusLine()->text(), "Number of files found: 2");
    EXPECT_TRUE(Search().OkButton()->isEnabled());
    EXPECT_FALSE(Search().Progress()->isVisible());

    // Rows exist but none is selected, so OK asks for a selection.
    QTest::mouseClick(Search().OkButton(), Qt::LeftButton);
    EXPECT_EQ(LastBox(), "Please select OST file to continue the process.");
    // Selecting the second row, d.ost, makes OK write its path to the settings.
    Search().List()->setCurrentItem(Search().List()->topLevelItem(1));
    QTest::mouseClick(Search().OkButton(), Qt::LeftButton);
    EXPECT_EQ(Search().result(), QDialog::Accepted);
    EXPECT_EQ(platform::Utf16ToUtf8(settings.StorePath()), dir.file("two/d.ost"));

    // Cancel empties the store path.
    Search().show();
    QTest::mouseClick(Search().CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(settings.StorePath().empty());

    // An empty folder says so.
    std::filesystem::create_directories(dir.file("empty"));
    Search().show();
    RunSearch(dir.file("empty"));
    // The status counts all rows, not only those of this search, which found none.
    EXPECT_EQ(Search().StatusLine()->text(), "Number of files found: 2");  // the rows of earlier searches stay
}

TEST_F(SearchTest, StopEndsTheWalkAndNothingElseRunsMeanwhile) {
    Search().show();
    // Writes twenty files, f100.ost to f119.ost, so the walk still has work left after its first
    // row.
    for (int i = 0; i < 20; ++i) dir.write("f" + std::to_string(100 + i) + ".ost", "x");
    bool stopped = false;
    // Runs when a row is inserted, that is, during the walk; the flag makes it act only on the
    // first insertion.
    QObject::connect(Search().List()->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (stopped) return;
        stopped = true;
        // While the walk runs: Stop shown, the inputs, OK and Cancel disabled,
        // no second walk, no closing.
        EXPECT_TRUE(Search().StopButton()->isVisible());
        EXPECT_FALSE(Search().SearchButton()->isVisible());
        EXPECT_TRUE(Search().Progress()->isVisible());
        for (QWidget* w : std::initializer_list<QWidget*>{Search().OkButton(), Search().CancelButton(),
                                                           Search().FolderEdit(), Search().BrowseButton()})
            EXPECT_FALSE(w->isEnabled());
        // A second start while the walk runs must be ignored; the single row at the end shows it
        // added nothing.
        Search().StartStoreFileSearch();
        // Rejecting while busy must not close the dialog.
        Search().reject();
        EXPECT_TRUE(Search().isVisible());
        // The queued Yes answers the stop confirmation, so the walk ends.
        prompter.QueueAnswer(MbAnswer::Yes);
        QTest::mouseClick(Search().StopButton(), Qt::LeftButton);
        EXPECT_EQ(LastBox(), "Are you sure to stop the running process?");
    });
    RunSearch(dir.path().string());
    ASSERT_TRUE(stopped);
    // One row shows that the walk ended right after its first find.
    EXPECT_EQ(Rows().size(), 1);
    EXPECT_EQ(Search().StatusLine()->text(), "Number of files found: 1");
    EXPECT_FALSE(Search().StopButton()->isVisible());
    EXPECT_TRUE(Search().OkButton()->isEnabled());
}

TEST_F(SearchTest, AFoundStoreIsDetectedByTheSettingsDialog) {
    // ANSI with no encryption; it is expected as list indices 0 and 2 and stored as 1 and 0.
    const std::string store = Store("found.ost", storebuilder::Format::Ansi, storebuilder::Encoding::None);
    // Search runs modally, so the click below returns only once the search dialog closes. This
    // timer, owned by dlg, drives the modal dialog from inside its event loop.
    auto* timer = new QTimer(dlg.get());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        // Waits until the search dialog is the active modal widget before acting.
        if (QApplication::activeModalWidget() != &Search()) return;
        // Stopped first so that the script runs only once.
        timer->stop();
        Search().FolderEdit()->setText(QString::fromStdString(dir.path().string()));
        QTest::mouseClick(Search().SearchButton(), Qt::LeftButton);
        guitest::SpinUntil([&] { return !busy.IsOperationActive(); });
        Search().List()->setCurrentItem(Search().List()->topLevelItem(0));
        // Accepting ends the modal loop; the settings dialog then detects the chosen store.
        QTest::mouseClick(Search().OkButton(), Qt::LeftButton);
    });
    timer->start();
    QTest::mouseClick(dlg->SearchButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->StorePathEdit()->text().toStdString(), store);
    EXPECT_EQ(dlg->FileTypeList()->currentIndex(), 0);
    EXPECT_EQ(dlg->EncodingList()->currentIndex(), 2);
    EXPECT_EQ(settings.FileType(), 1);
    EXPECT_EQ(settings.Encryption(), 0);
}
