// The message search driven as a user drives it: Search, the tree copy, the
// criteria, Find, Stop and Close. The result counts are checked against a
// filter over what `ostdump --items` prints for the same store, written here
// with Qt's own text and date functions.
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>

#include <set>

#include "gui/scan_fixture.h"
#include "ui/controls/date_field.h"
#include "ui/controls/search_list_ctrl.h"
#include "ui/controls/static_viewer.h"
#include "ui/dialogs/search_message_dialog.h"

using namespace scantest;

namespace {

struct DumpedItem {
    QString from, subject, delivered;
    bool attachments = false;
};

// The item lines of a dump; with attachment lines, the items they follow
// have attachments.
std::vector<DumpedItem> DumpedItems(const std::string& store, const std::string& options) {
    std::vector<DumpedItem> items;
    for (const auto& l : Lines(testsupport::RunCommand(std::string(OSTDUMP_PATH) + " " + options + " --items '" + store + "'"))) {
        const QStringList cols = QString::fromStdString(l).split('\t');
        if (cols[0] == "item" && cols.size() == 5) items.push_back({cols[2], cols[3], cols[4]});
        else if (cols[0] == "attachment" && !items.empty()) items.back().attachments = true;
    }
    return items;
}

struct Criteria {
    const char* from;
    const char* subject;
    bool attachments;
    // Received Before / After: days from the bound date, or none.
    std::optional<QDate> before, after;
};

// What the search should find among the dumped items: the texts as
// case-blind substrings, the bounds strict, attachments when asked. An item
// without a delivery time is searched by its creation time, which the dump
// does not print: such items are counted apart as `undecided`.
struct Expected {
    int sure = 0;
    int undecided = 0;
};
Expected Filter(const std::vector<DumpedItem>& items, const Criteria& c, const QTime& pickerTime) {
    Expected e;
    for (const DumpedItem& item : items) {
        if (c.attachments && !item.attachments) continue;
        if (!item.from.toUpper().contains(QString::fromUtf8(c.from).toUpper())) continue;
        if (!item.subject.toUpper().contains(QString::fromUtf8(c.subject).toUpper())) continue;
        if (c.before || c.after) {
            if (item.delivered == "N/A" || item.delivered.isEmpty()) {
                ++e.undecided;
                continue;
            }
            const QDateTime at = QDateTime::fromString(item.delivered, "yyyy-MM-dd 'T' HH:mm:ss");
            if (!at.isValid()) continue;
            if (c.before && !(at < QDateTime(*c.before, pickerTime))) continue;
            if (c.after && !(at > QDateTime(*c.after, pickerTime))) continue;
        }
        ++e.sure;
    }
    return e;
}

// The criteria of the table: case, parts of words, non-Latin text, date
// bounds (the picker's date with the time of day it holds), attachments.
std::vector<Criteria> CriteriaTable(const QDate& early, const QDate& late) {
    return {{"alice", "", false, {}, {}},
            {"MÜLLER", "", false, {}, {}},
            {"", "ελληνικά", false, {}, {}},
            {"", "РУССК", false, {}, {}},
            {"", "message", false, {}, {}},
            {"AZZ", "ReP", false, {}, {}},
            {"", "", true, {}, {}},
            {"sender", "", true, {}, {}},
            {"", "", false, late, {}},
            {"", "", false, {}, early},
            {"", "", false, late, early},
            {"", "", false, QDate::currentDate().addDays(1), {}},
            {"", "", false, {}, QDate(2000, 1, 1)},
            {"zzzz-not-there", "", false, {}, {}}};
}

class MessageSearchWindowTest : public ScanTest {
protected:
    // Runs `script` in the search dialog, opened from the ribbon; the dialog
    // is closed afterwards.
    void InSearchDialog(std::function<void(CQuarvSearchMessageDlg&)> script) {
        bool ran = false;
        WhenShown<CQuarvSearchMessageDlg>([&](CQuarvSearchMessageDlg& dlg) {
            script(dlg);
            guitest::SpinUntil([&] { return !dlg.Searching(); }, 60000);
            ran = true;
            dlg.reject();
        });
        QTest::mouseClick(frame->Ribbon()->Button(ID_SEARCH_MESSAGES), Qt::LeftButton);
        EXPECT_TRUE(ran);
    }
    static void Set(CQuarvSearchMessageDlg& dlg, const Criteria& c) {
        dlg.ClearSearch();
        dlg.FromEdit()->setText(QString::fromUtf8(c.from));
        dlg.SubjectEdit()->setText(QString::fromUtf8(c.subject));
        dlg.AttachmentCheck()->setChecked(c.attachments);
        dlg.BeforeCheck()->setChecked(c.before.has_value());
        if (c.before) dlg.BeforeDate()->setDate(*c.before);
        dlg.AfterCheck()->setChecked(c.after.has_value());
        if (c.after) dlg.AfterDate()->setDate(*c.after);
    }
    static int Find(CQuarvSearchMessageDlg& dlg) {
        QTest::mouseClick(dlg.FindButton(), Qt::LeftButton);
        EXPECT_TRUE(guitest::SpinUntil([&] { return !dlg.Searching(); }, 60000));
        const int found = static_cast<int>(dlg.List()->GetItemCount());
        EXPECT_EQ(dlg.StatusLine()->text(), QStringLiteral("Total number of items found: %1").arg(found));
        return found;
    }
    static void CheckAll(CQuarvSearchMessageDlg& dlg) {
        dlg.Tree()->SetItemCheck(dlg.Tree()->Model().GetFirstItem(), 1);
    }

    // The store opened, then the criteria of the table, the date bounds
    // those given.
    void SearchAsTheDumpSays(const std::string& store, const QDate& early, const QDate& late) {
        const auto items = DumpedItems(store, "--with-attachments");
        ASSERT_GT(items.size(), 5u);
        Open(store);
        ASSERT_TRUE(WaitIdle());
        ExpectCountsAsTheDumpSays(items, CriteriaTable(early, late));
    }
    // Each criteria's count against the dump's filter.
    void ExpectCountsAsTheDumpSays(const std::vector<DumpedItem>& items, const std::vector<Criteria>& cases) {
        InSearchDialog([&](CQuarvSearchMessageDlg& dlg) {
            CheckAll(dlg);
            for (const Criteria& c : cases) {
                SCOPED_TRACE(std::string(c.from) + "|" + c.subject + "|" + (c.attachments ? "att" : "") + "|" +
                             (c.before ? c.before->toString().toStdString() : "") + "|" +
                             (c.after ? c.after->toString().toStdString() : ""));
                Set(dlg, c);
                const Expected e = Filter(items, c, dlg.PickerTime());
                const int found = Find(dlg);
                EXPECT_GE(found, e.sure);
                EXPECT_LE(found, e.sure + e.undecided);
            }
        });
    }
};

}  // namespace

TEST_F(MessageSearchWindowTest, WithoutAStoreOrCriteriaTheSearchIsRefused) {
    QTest::mouseClick(frame->Ribbon()->Button(ID_SEARCH_MESSAGES), Qt::LeftButton);
    EXPECT_EQ(BoxTexts().back(), "Please select OST file to recover data.");
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    InSearchDialog([&](CQuarvSearchMessageDlg& dlg) {
        // The copy of the main tree, unchecked.
        EXPECT_EQ(dlg.Tree()->Model().GetFirstItem()->text, frame->m_pFolderTree->Model().GetFirstItem()->text);
        EXPECT_EQ(dlg.Tree()->CountCheckedItems(), 0);
        EXPECT_FALSE(dlg.StopButton()->isEnabled());
        dlg.FromEdit()->setText("x");
        QTest::mouseClick(dlg.FindButton(), Qt::LeftButton);
        EXPECT_EQ(BoxTexts().back(), "Please check folders in tree to search the items.");
        CheckAll(dlg);
        dlg.FromEdit()->clear();
        QTest::mouseClick(dlg.FindButton(), Qt::LeftButton);
        EXPECT_EQ(BoxTexts().back(), "Please enter search criteria to find messages.");
        EXPECT_FALSE(dlg.Searching());
    });
    // The output pane shows the log while the dialog is open.
    EXPECT_EQ(frame->m_pOutputWnd->Tabs()->currentIndex(), 0);
}

TEST_F(MessageSearchWindowTest, BuilderStoresFindWhatTheDumpFilterFinds) {
    using storebuilder::Encoding;
    using storebuilder::Format;
    for (auto [format, encoding] : {std::pair{Format::Ansi, Encoding::Permute}, {Format::Unicode, Encoding::Cyclic},
                                     {Format::Unicode4K, Encoding::None}}) {
        SCOPED_TRACE(storebuilder::FormatName(format));
        NewWindow();
        SearchAsTheDumpSays(MakeStore(dir, std::string("b-") + storebuilder::FormatName(format) + ".ost", format, encoding),
                            QDate(2024, 3, 1), QDate(2024, 3, 2));
    }
}

TEST_F(MessageSearchWindowTest, SampleStoresFindWhatTheDumpFilterFinds) {
    for (const char* name : {"sample-unicode.ost", "small-unicode.ost"}) {
        SCOPED_TRACE(name);
        NewWindow();
        SearchAsTheDumpSays(std::string(OSTR_CORPUS_DIR) + "/" + name, QDate(2011, 3, 22), QDate(2011, 9, 19));
    }
}

// Find while a search runs starts nothing; Stop (answered No, then Yes), Find
// and Close while the stopped worker still runs are refused or wait, so one
// worker at a time runs and the dialog never goes from under it. The rows
// arrive in batches while the search runs.
TEST_F(MessageSearchWindowTest, FindTwiceAndStopFindCloseKeepOneWorker) {
    const std::string store =
        MakeStore(dir, "bulk.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None, 20000);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    InSearchDialog([&](CQuarvSearchMessageDlg& dlg) {
        CheckAll(dlg);
        dlg.AfterCheck()->setChecked(true);
        dlg.AfterDate()->setDate(QDate(1990, 1, 1));
        int batchesWhileRunning = 0;
        QObject::connect(dlg.List()->QtModel(), &QAbstractItemModel::rowsInserted, &dlg, [&] {
            if (dlg.Searching() && busy.IsProcessRunning()) ++batchesWhileRunning;
        });
        const std::size_t boxes = prompter.Boxes().size();
        dlg.StartMessageSearch();
        EXPECT_TRUE(dlg.Searching());
        EXPECT_TRUE(busy.IsOperationActive());
        EXPECT_FALSE(dlg.FindButton()->isEnabled());
        EXPECT_TRUE(dlg.StopButton()->isEnabled());
        EXPECT_FALSE(dlg.Tree()->isEnabled());
        dlg.StartMessageSearch();  // nothing more starts
        ASSERT_TRUE(guitest::SpinUntil([&] { return !dlg.Searching(); }, 60000));
        EXPECT_EQ(prompter.Boxes().size(), boxes);
        const std::size_t all = dlg.List()->GetItemCount();
        EXPECT_GE(all, 20000u);
        EXPECT_GT(batchesWhileRunning, 1);
        EXPECT_LT(static_cast<std::size_t>(batchesWhileRunning), all / 10);  // not one hand-off per row
        EXPECT_FALSE(busy.IsOperationActive());
        EXPECT_TRUE(dlg.FindButton()->isEnabled());
        EXPECT_FALSE(dlg.Progress()->isVisible());

        // Stop, Find and Close from the first batch on, while the worker waits
        // for that batch to be shown.
        bool acted = false;
        QObject::connect(dlg.List()->QtModel(), &QAbstractItemModel::rowsInserted, &dlg, [&] {
            if (acted) return;
            acted = true;
            prompter.QueueAnswer(MbAnswer::No);
            dlg.StopSearch();
            EXPECT_EQ(BoxTexts().back(), "Are you sure to stop the search process?");
            EXPECT_EQ(prompter.Boxes().back().icon, platform::MbIcon::Question);
            EXPECT_EQ(busy.IsProcessRunning(), 1);
            prompter.QueueAnswer(MbAnswer::Yes);
            dlg.StopSearch();
            EXPECT_EQ(busy.IsProcessRunning(), 0);
            EXPECT_TRUE(busy.IsOperationActive());
            EXPECT_TRUE(dlg.Searching());
            const std::size_t before = prompter.Boxes().size();
            dlg.StartMessageSearch();
            EXPECT_EQ(prompter.Boxes().size(), before);
            dlg.reject();
            EXPECT_EQ(BoxTexts().back(), "Please stop the running process to close the search dialog.");
            EXPECT_TRUE(dlg.isVisible());
        });
        dlg.StartMessageSearch();
        ASSERT_TRUE(guitest::SpinUntil([&] { return !dlg.Searching(); }, 60000));
        EXPECT_TRUE(acted);
        const std::size_t found = dlg.List()->GetItemCount();
        EXPECT_LT(found, all);
        EXPECT_EQ(dlg.StatusLine()->text(), QStringLiteral("Total number of items found: %1").arg(found));
        EXPECT_FALSE(busy.IsOperationActive());
    });
}

// After a Deep scan the carved items are searched, shown in "Lost & Found";
// only with the top-level item checked (and Lost & Found below it).
TEST_F(MessageSearchWindowTest, DeepSearchesTheCarvedItemsAsTheDeepDumpSays) {
    storebuilder::StoreSpec spec;
    spec.encoding = storebuilder::Encoding::Permute;
    spec.damage = {storebuilder::Damage::ZeroNodeRoot(), storebuilder::Damage::ZeroBlockRoot()};
    const std::string store = dir.file("rootless.ost");
    storebuilder::WriteStore(spec, store);
    const auto items = DumpedItems(store, "--mode deep");
    ASSERT_GT(items.size(), 5u);
    Open(store, [](CQuarvFileSettingDlg& dlg) { dlg.ModeList()->setCurrentIndex(2); });
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(settings.RecoveryMode(), 3);
    InSearchDialog([&](CQuarvSearchMessageDlg& dlg) {
        HTREEITEM top = dlg.Tree()->Model().GetFirstItem();
        ASSERT_EQ(top->children.size(), 1u);
        dlg.Tree()->SetItemCheck(top->children[0].get(), 1);
        // Lost & Found alone: its parent stays mixed, not the first checked.
        if (dlg.Tree()->GetFirstChecked() != top) {
            dlg.FromEdit()->setText("alice");
            EXPECT_EQ(Find(dlg), 0);
        }
        CheckAll(dlg);
        for (const Criteria& c : CriteriaTable(QDate(2024, 3, 1), QDate(2024, 3, 2))) {
            if (c.attachments) continue;  // the dump of carved items names no attachments
            SCOPED_TRACE(std::string(c.from) + "|" + c.subject);
            Set(dlg, c);
            const Expected e = Filter(items, c, dlg.PickerTime());
            const int found = Find(dlg);
            EXPECT_GE(found, e.sure);
            EXPECT_LE(found, e.sure + e.undecided);
            for (std::size_t i = 0; i < dlg.List()->GetItemCount(); ++i)
                EXPECT_EQ(dlg.List()->Row(i).folder, u"Lost & Found");
        }
    });
}

// "Save as EML" from the results' context menu writes the selected results.
TEST_F(MessageSearchWindowTest, SaveAsEmlWritesTheSelectedResults) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    const std::string out = dir.file("saved");
    std::filesystem::create_directory(out);
    nextFile = QString::fromStdString(out);
    std::size_t selected = 0;
    InSearchDialog([&](CQuarvSearchMessageDlg& dlg) {
        CheckAll(dlg);
        dlg.SubjectEdit()->setText("MAIL");
        ASSERT_EQ(Find(dlg), 3);
        CQuarvSearchListCtrl* list = dlg.List();
        list->selectRow(0);
        list->selectionModel()->select(list->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selected = list->SelectedRowData().size();
        WhenShown<QMenu>([](QMenu& menu) {
            for (QAction* a : menu.actions())
                if (a->text() == "Save as EML") menu.setActiveAction(a);
            QTest::keyClick(&menu, Qt::Key_Return);
        });
        const QRect row = list->visualRect(list->model()->index(2, 4));
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row.center());
        EXPECT_TRUE(WaitIdle());
    });
    EXPECT_EQ(selected, 2u);
    std::size_t emls = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        if (e.path().extension() == ".eml") ++emls;
    EXPECT_EQ(emls, 2u);
}

// A click on a result previews its item in the main window's viewer.
TEST_F(MessageSearchWindowTest, AClickOnAResultPreviewsIt) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    InSearchDialog([&](CQuarvSearchMessageDlg& dlg) {
        CheckAll(dlg);
        dlg.SubjectEdit()->setText("rtf MAIL");
        ASSERT_EQ(Find(dlg), 1);
        CQuarvSearchListCtrl* list = dlg.List();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 4)).center());
        EXPECT_TRUE(WaitIdle());
    });
    CQuarvStaticViewer* viewer = frame->m_pViewer;
    EXPECT_TRUE(viewer->RichEdit()->toPlainText().contains("this is the RTF body, in compressed RTF"));
    EXPECT_EQ(viewer->HeaderTexts().value(0), "RTF mail");
}

// Received Before/After take a date typed into the field as well as one
// picked in the calendar; a typed date ticks its box and searches as the
// dump filter says. The result list shows the Date/Time column whole.
TEST_F(MessageSearchWindowTest, TypedDatesSearchAndTheDateColumnIsWhole) {
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    const auto items = DumpedItems(store, "--with-attachments");
    Open(store);
    ASSERT_TRUE(WaitIdle());
    InSearchDialog([&](CQuarvSearchMessageDlg& dlg) {
        CheckAll(dlg);
        const struct {
            bool before;
            const char* typed;
            QDate date;
        } cases[] = {{true, "2024-03-02", QDate(2024, 3, 2)}, {false, "2024-03-01", QDate(2024, 3, 1)},
                     {true, "2031-12-31", QDate(2031, 12, 31)}, {true, "2024-3-2", QDate(2024, 3, 2)},
                     {false, "2024-3-1", QDate(2024, 3, 1)}};
        int withRows = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            dlg.ClearSearch();
            CDateField* field = c.before ? dlg.BeforeDate() : dlg.AfterDate();
            QLineEdit* edit = field->Edit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            EXPECT_EQ(field->date(), c.date);
            EXPECT_TRUE((c.before ? dlg.BeforeCheck() : dlg.AfterCheck())->isChecked());
            EXPECT_FALSE((c.before ? dlg.AfterCheck() : dlg.BeforeCheck())->isChecked());
            Criteria criteria{"", "", false, {}, {}};
            (c.before ? criteria.before : criteria.after) = c.date;
            const Expected e = Filter(items, criteria, dlg.PickerTime());
            const int found = Find(dlg);
            EXPECT_GE(found, e.sure);
            EXPECT_LE(found, e.sure + e.undecided);
            if (found == 0) continue;
            ++withRows;
            if (!qEnvironmentVariableIsEmpty("OSTR_LAYOUT_SHOTS")) {
                EXPECT_TRUE(dlg.grab().save(qEnvironmentVariable("OSTR_LAYOUT_SHOTS") + "/search.png"));
            }
            CQuarvSearchListCtrl* list = dlg.List();
            const int column = 5;
            ASSERT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(), "Date/Time");
            // Beside From and Subject, without scrolling.
            EXPECT_LE(list->horizontalHeader()->sectionViewportPosition(column) + list->columnWidth(column),
                      list->viewport()->width());
            for (int r = 0; r < list->model()->rowCount(); ++r) {
                const QString when = list->model()->index(r, column).data().toString();
                EXPECT_LT(list->fontMetrics().horizontalAdvance(when), list->columnWidth(column) - 6) << when.toStdString();
            }
        }
        EXPECT_GT(withRows, 0);

        // The calendar still picks a date; a date typed without its zeros is
        // written in full when the field is left; a half-typed date changes
        // nothing and stays as typed, for Find to refuse (below).
        CDateField* field = dlg.BeforeDate();
        auto* calendar = field->findChild<QCalendarWidget*>();
        ASSERT_NE(calendar, nullptr);
        emit calendar->clicked(QDate(2023, 7, 4));
        EXPECT_EQ(field->date(), QDate(2023, 7, 4));
        field->Edit()->setFocus();
        field->Edit()->selectAll();
        QTest::keyClicks(field->Edit(), QStringLiteral("2024-3-1"));
        emit field->Edit()->editingFinished();
        EXPECT_EQ(field->Edit()->text(), "2024-03-01");
        field->Edit()->selectAll();
        QTest::keyClicks(field->Edit(), QStringLiteral("2024-1"));
        EXPECT_EQ(field->date(), QDate(2024, 3, 1));
        emit field->Edit()->editingFinished();
        EXPECT_EQ(field->Edit()->text(), "2024-1");
        EXPECT_FALSE(field->TypedDate());
    });
}

// The user's case on a real store: Sent Items' "message" mails, all of
// 2011-06-21. A date typed without its zeros is the date: Received Before
// 2011-6-1 finds what 2011-06-01 finds (none), Received After all of them.
// A text that is no date, or half a date, is refused at Find with a message
// that names it, the focus back in its field, and no search runs: neither
// without the filter nor with the field's last date.
TEST_F(MessageSearchWindowTest, ATypedDateWithoutZerosSearchesAndANonDateIsRefused) {
    const std::string link = dir.file("chunk-unicode.pst.ost");
    std::filesystem::create_symlink(std::string(OSTR_CORPUS_DIR) + "/chunk-unicode.pst", link);
    const auto items = DumpedItems(link, "--with-attachments");
    Open(link);
    ASSERT_TRUE(WaitIdle());
    InSearchDialog([&](CQuarvSearchMessageDlg& dlg) {
        CheckAll(dlg);
        auto type = [](CDateField* field, const char* text) {
            field->Edit()->setFocus();
            field->Edit()->selectAll();
            QTest::keyClicks(field->Edit(), QString::fromLatin1(text));
        };
        dlg.SubjectEdit()->setText("message");
        const int unbounded = Find(dlg);
        const struct {
            bool before;
            const char* typed;
            QDate date;
        } cases[] = {{true, "2011-6-1", QDate(2011, 6, 1)},
                     {true, "2011-06-01", QDate(2011, 6, 1)},
                     {false, "2011-6-1", QDate(2011, 6, 1)}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.before ? "before " : "after ") + c.typed);
            dlg.ClearSearch();
            dlg.SubjectEdit()->setText("message");
            type(c.before ? dlg.BeforeDate() : dlg.AfterDate(), c.typed);
            EXPECT_TRUE((c.before ? dlg.BeforeCheck() : dlg.AfterCheck())->isChecked());
            const MessageSearchCriteria criteria = dlg.CurrentCriteria();
            const auto& bound = c.before ? criteria.receivedBefore : criteria.receivedAfter;
            ASSERT_TRUE(bound);
            EXPECT_EQ(QDate(bound->year, bound->month, bound->day), c.date);
            Criteria expected{"", "message", false, {}, {}};
            (c.before ? expected.before : expected.after) = c.date;
            const Expected e = Filter(items, expected, dlg.PickerTime());
            const int found = Find(dlg);
            EXPECT_GE(found, e.sure);
            EXPECT_LE(found, e.sure + e.undecided);
            if (c.before) {
                EXPECT_LT(e.sure + e.undecided, unbounded) << "the bound must leave items out to tell";
            }
        }

        for (const char* typed : {"2024-02-30", "2024-1", ""}) {
            SCOPED_TRACE(typed);
            dlg.ClearSearch();
            dlg.SubjectEdit()->setText("message");
            dlg.SubjectEdit()->setFocus();
            type(dlg.BeforeDate(), typed);
            if (!*typed) QTest::keyClick(dlg.BeforeDate()->Edit(), Qt::Key_Backspace);
            EXPECT_TRUE(dlg.BeforeCheck()->isChecked());
            dlg.SubjectEdit()->setFocus();  // the field is left
            EXPECT_EQ(dlg.BeforeDate()->Edit()->text(), QString::fromLatin1(typed));
            const std::size_t boxes = prompter.Boxes().size();
            QTest::mouseClick(dlg.FindButton(), Qt::LeftButton);
            ASSERT_EQ(prompter.Boxes().size(), boxes + 1);
            const std::string expected =
                std::string(*typed ? "\"" + std::string(typed) + "\" is not a date. " : "") +
                "Please type the date for \"Received Before\" as year-month-day, e.g. 2024-03-01 or 2024-3-1, or "
                "pick it in the calendar.";
            EXPECT_EQ(BoxTexts().back(), expected);
            EXPECT_FALSE(dlg.Searching());
            EXPECT_FALSE(busy.IsOperationActive());
            EXPECT_EQ(dlg.List()->GetItemCount(), 0u);
            EXPECT_EQ(dlg.StatusLine()->text(), "");
            EXPECT_EQ(dlg.focusWidget(), dlg.BeforeDate()->Edit());
            EXPECT_EQ(dlg.BeforeDate()->Edit()->text(), QString::fromLatin1(typed));
        }
        // Unticked, the filter's text does not matter.
        dlg.BeforeCheck()->setChecked(false);
        EXPECT_EQ(Find(dlg), unbounded);
    });
}
