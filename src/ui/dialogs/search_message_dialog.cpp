/*
 * Holds the Search Messages dialog: a checkable copy of the main folder tree, text and date
 * filters, and a results list filled by a background worker. Find checks the folders, the date
 * texts and the criteria in that order and claims the frame's busy flag. It then starts either a
 * walk of the checked folders' nodes or, in recovery mode 3, a walk of carved items. The worker
 * pushes result batches through a sink to ShowResults and ends by handing SearchFinished to the
 * dialog's thread, which re-enables the controls and ends the operation. m_searching runs from
 * Find to SearchFinished and gates Clear, Stop, closing and the destructor.
 */
#include "ui/dialogs/search_message_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <utility>

#include "app/busy_flag.h"
#include "scan/standard_tree.h"
#include "store/pst_class.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/date_field.h"
#include "ui/controls/search_list_ctrl.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/icons.h"
#include "ui/frame_access.h"
#include "ui/qt_strings.h"
#include "ui/recovery_work.h"
#include "ui/row_batcher.h"
#include "ui/thread_handoff.h"

using dialogs::Dlu;

namespace {

// The refusals and the question the dialog shows through the frame's message box.
const char16_t kNoFolderChecked[] = u"Please check folders in tree to search the items.";
const char16_t kNoCriteria[] = u"Please enter search criteria to find messages.";
const char16_t kStopSearch[] = u"Are you sure to stop the search process?";
const char16_t kBusyCloseSearch[] = u"Please stop the running process to close the search dialog.";
const char16_t kBusyContinue[] = u"Please stop the running process to continue the process.";

using dialogs::Group;
using dialogs::Static;

// A field that takes a typed date as well as a picked one (a date-time
// editor's sections swallow most of what is typed into them).
CDateField* DatePicker(QWidget* parent, const QDateTime& now, const QRect& geometry) {
    // Starts on today's date; the time of day is kept apart in m_pickerTime.
    auto* picker = new CDateField(now.date(), parent);
    picker->setGeometry(geometry);
    return picker;
}

// The refusal of a date filter whose text is no date.
CString NotADateMessage(const QString& filter, const QString& typed) {
    // Example: the filter "Received Before" with the typed text "next week" gives the sentence
    // "\"next week\" is not a date." followed by this instruction; a blank typed text gives the
    // instruction alone.
    QString text = QStringLiteral("Please type the date for \"%1\" as year-month-day, e.g. 2024-03-01 or "
                                  "2024-3-1, or pick it in the calendar.")
                       .arg(filter);
    if (!typed.trimmed().isEmpty()) text.prepend(QStringLiteral("\"%1\" is not a date. ").arg(typed.trimmed()));
    return FromQString(text);
}

SearchDateTime ToSearchDateTime(const QDate& date, const QTime& time) {
    // Fields in the order the struct takes them: year, month, day, hour, minute, second.
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

// The worker's results, handed to the dialog in batches with the share of
// the candidates handled (in thousandths).
class BatchedSearchSink : public MessageSearchSink {
public:
    // The batcher is bound to the dialog object and calls deliver with each batch of rows and a
    // progress value.
    BatchedSearchSink(QObject* ui, RowBatcher<SearchResultRow>::Deliver deliver) : m_batcher(ui, std::move(deliver)) {}
    void AddResult(const SearchResultRow& row) override { m_batcher.Add(row); }
    void Progress(std::uint64_t handled, std::uint64_t total) override {
        // Example: 250 of 1000 handled gives 250. A handled count past the total is capped, so the
        // value never exceeds 1000, and a total of 0 gives 0 instead of a division by zero.
        m_batcher.Progress(total == 0 ? 0 : std::min(handled, total) * 1000 / total);
    }
    // Called once the walk has returned, so the rows of the last, partial batch are handed over
    // too.
    void Finish() { m_batcher.Finish(); }

private:
    RowBatcher<SearchResultRow> m_batcher;
};

}  // namespace

CQuarvSearchMessageDlg::CQuarvSearchMessageDlg(FrameAccess& frame, CRecoveryWork& work)
    : QDialog(frame.Window()), m_frame(frame), m_work(work) {
    setObjectName(QStringLiteral("searchMessageDialog336"));
    setWindowTitle(QStringLiteral("Search Messages"));
    setWindowIcon(icons::RibbonImage(3));
    // Sized in dialog units like every control below, so the whole dialog scales with the
    // application font.
    setFixedSize(Dlu(0, 0, 535, 291).size());

    // Each group box is made before the controls it frames and is lowered behind them by Group.
    Group(this, "Select Folder", Dlu(6, 3, 154, 283));
    m_tree = new CFolderTreeCtrl(this);
    m_tree->setObjectName(QStringLiteral("tree1005"));
    m_tree->setGeometry(Dlu(13, 15, 140, 264));

    Group(this, "Select Search Filter", Dlu(165, 3, 364, 283));
    Static(this, "From:", Dlu(171, 20, 20, 8));
    m_from = new QLineEdit(this);
    m_from->setObjectName(QStringLiteral("from1013"));
    m_from->setGeometry(Dlu(208, 17, 254, 15));
    m_find = new QPushButton(QStringLiteral("Find"), this);
    m_find->setObjectName(QStringLiteral("find1014"));
    m_find->setGeometry(Dlu(467, 15, 55, 18));
    Static(this, "To:", Dlu(171, 43, 12, 8));
    m_to = new QLineEdit(this);
    m_to->setObjectName(QStringLiteral("to1006"));
    m_to->setGeometry(Dlu(208, 39, 254, 15));
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setObjectName(QStringLiteral("clear1016"));
    m_clear->setGeometry(Dlu(467, 37, 55, 18));
    Static(this, "Subject:", Dlu(171, 65, 28, 8));
    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("subject1007"));
    m_subject->setGeometry(Dlu(208, 61, 254, 15));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop1010"));
    m_stop->setGeometry(Dlu(467, 58, 55, 18));

    Group(this, "Select Time Filter", Dlu(173, 80, 193, 51));
    const QDateTime now = QDateTime::currentDateTime();
    // Whole seconds only. This one time is joined to both filter dates in CurrentCriteria, so a
    // date filter means that date at the time of day the dialog opened.
    m_pickerTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
    m_beforeCheck = new QCheckBox(QStringLiteral("Received Before"), this);
    m_beforeCheck->setObjectName(QStringLiteral("before1017"));
    m_beforeCheck->setGeometry(Dlu(180, 95, 69, 10));
    m_beforeDate = DatePicker(this, now, Dlu(260, 91, 100, 15));
    m_beforeDate->setObjectName(QStringLiteral("beforeDate1011"));
    m_afterCheck = new QCheckBox(QStringLiteral("Received After"), this);
    m_afterCheck->setObjectName(QStringLiteral("after1008"));
    m_afterCheck->setGeometry(Dlu(180, 113, 64, 10));
    m_afterDate = DatePicker(this, now, Dlu(260, 110, 100, 15));
    m_afterDate->setObjectName(QStringLiteral("afterDate1012"));
    // A date the user changes or types is a date the user means to search
    // by; a typed text that is no date is refused at Find, not dropped.
    for (auto [date, check] : {std::pair{m_beforeDate, m_beforeCheck}, std::pair{m_afterDate, m_afterCheck}}) {
        // Picking or typing a date ticks its filter; only the user unticks it.
        connect(date, &CDateField::dateChanged, check, [check] { check->setChecked(true); });
        connect(date, &CDateField::textTyped, check, [check] { check->setChecked(true); });
    }
    m_attachmentCheck = new QCheckBox(QStringLiteral("Message has attachments"), this);
    m_attachmentCheck->setObjectName(QStringLiteral("attachments1009"));
    m_attachmentCheck->setGeometry(Dlu(372, 85, 99, 10));

    m_list = new CQuarvSearchListCtrl(this);
    m_list->setObjectName(QStringLiteral("results1018"));
    m_list->setGeometry(Dlu(171, 136, 352, 130));
    m_list->SetParentTarget(this);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status1036"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setGeometry(Dlu(172, 271, 348, 10));
    // The bar lies over the status line. It is shown only while a search runs, and SearchFinished
    // hides it before the status gets the total.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress1037"));
    m_progress->setGeometry(Dlu(172, 270, 351, 11));
    m_progress->setTextVisible(false);
    // 0 to 1000 matches the thousandths that the sink reports.
    m_progress->setRange(0, 1000);
    m_progress->hide();

    // No button becomes the default, so Enter never presses Find.
    for (QPushButton* b : {m_find, m_clear, m_stop}) b->setAutoDefault(false);
    connect(m_find, &QPushButton::clicked, this, &CQuarvSearchMessageDlg::StartMessageSearch);
    connect(m_clear, &QPushButton::clicked, this, &CQuarvSearchMessageDlg::ClearSearch);
    connect(m_stop, &QPushButton::clicked, this, &CQuarvSearchMessageDlg::StopSearch);
    connect(m_list, &CQuarvSearchListCtrl::rowClicked, this, &CQuarvSearchMessageDlg::PreviewResult);
    // Called after every control above exists, since the filter reaches only children present now.
    dialogs::SwallowEnterAndEscape(this);

    // The tree copy: the main tree's first top-level item and its branch,
    // each copy with the text, images, bold flag and data of its original.
    m_tree->InitTree(1, 1);
    m_tree->SetPropagateChecks(1);
    m_tree->SetShowImages(1);
    m_tree->SetLocked(0);
    m_tree->SetClickTarget(this);
    const FolderTreeModel& source = frame.FolderTree()->Model();
    // An empty main tree leaves the copy empty.
    if (HTREEITEM top = source.GetFirstItem()) {
        HTREEITEM copy = m_tree->InsertTreeItem(top->text, top->image, top->selectedImage, nullptr);
        m_tree->SetItemBold(copy, source.GetItemBold(top));
        m_tree->SetItemData(copy, top->data);
        // Each copied item maps to its original folder's item count, which goes with the folder
        // into the search.
        m_itemCounts[copy] = work.FolderItemCount(top);
        CopyTreeLevel(top, copy);
        m_tree->ExpandTreeItem(copy, true);
    }
    // Stop is enabled only by EnableSearchControls while a search runs.
    m_stop->setEnabled(false);
}

CQuarvSearchMessageDlg::~CQuarvSearchMessageDlg() {
    // Not reached while a search runs (the dialog refuses to close then);
    // should it be, the search is stopped and its last step runs first.
    if (m_searching) m_frame.Busy().RequestStop();
    while (m_searching) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop above pumps events in 20 ms slices until SearchFinished, handed to this thread by
    // the worker, clears m_searching; Join then waits for the worker thread itself.
    m_worker.Join();
}

// Copies every named descendant of source under destination, level by level.
void CQuarvSearchMessageDlg::CopyTreeLevel(HTREEITEM source, HTREEITEM destination) {
    // A work list rather than recursion: a damaged store nests folders as
    // deep as it likes.
    std::vector<std::pair<HTREEITEM, HTREEITEM>> pending{{source, destination}};
    const FolderTreeModel& model = m_frame.FolderTree()->Model();
    while (!pending.empty()) {
        // Copied out before pop_back removes the pair.
        const auto [from, to] = pending.back();
        pending.pop_back();
        std::vector<std::pair<HTREEITEM, HTREEITEM>> level;
        for (const auto& child : from->children) {
            HTREEITEM under = to;
            // A child without text gets no copy. Its children go under the nearest copied
            // ancestor, so A above a nameless folder above B copies as A with B directly under it.
            if (!child->text.empty()) {
                under = m_tree->InsertTreeItem(child->text, child->image, child->selectedImage, to);
                m_tree->SetItemBold(under, model.GetItemBold(child.get()));
                m_tree->SetItemData(under, child->data);
                m_itemCounts[under] = m_work.FolderItemCount(child.get());
                // The parent copy is expanded once it has a child.
                m_tree->ExpandTreeItem(to, true);
            }
            // Every child, named or not, is queued so its own children are visited.
            level.emplace_back(child.get(), under);
        }
        // Children in order: the list is taken from its back.
        pending.insert(pending.end(), level.rbegin(), level.rend());
    }
}

// Runs HandleMessage on the dialog's thread and returns the value it stored in result.
platform::LRESULT CQuarvSearchMessageDlg::Send(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
    platform::LRESULT result = 0;
    RunOnThreadOf(this, [&] { result = HandleMessage(msg, wParam, lParam); });
    return result;
}

platform::LRESULT CQuarvSearchMessageDlg::HandleMessage(platform::UINT msg, platform::WPARAM, platform::LPARAM) {
    // Only the result list's right-click is handled, answering 1; every other message answers 0.
    if (msg == platform::WM_SEARCH_ITEM_RCLICK) {
        ShowResultMenu();
        return 1;
    }
    return 0;  // a label click in the tree copy means nothing here
}

// Text fields are taken as typed, empty ones included; HasAny judges the whole set later.
MessageSearchCriteria CQuarvSearchMessageDlg::CurrentCriteria() const {
    MessageSearchCriteria c;
    c.from = FromQString(m_from->text());
    c.to = FromQString(m_to->text());
    c.subject = FromQString(m_subject->text());
    c.attachmentsOnly = m_attachmentCheck->isChecked();
    // The date the field shows (Find refuses a text that is no date).
    auto shown = [](const CDateField* field) { return field->TypedDate().value_or(field->date()); };
    // A date filter is set only when ticked.
    if (m_beforeCheck->isChecked()) c.receivedBefore = ToSearchDateTime(shown(m_beforeDate), m_pickerTime);
    if (m_afterCheck->isChecked()) c.receivedAfter = ToSearchDateTime(shown(m_afterDate), m_pickerTime);
    return c;
}

void CQuarvSearchMessageDlg::StartMessageSearch() {
    // The first failed check shows its message and returns before anything changes; folders are
    // checked first, then date texts, then criteria.
    if (m_tree->CountCheckedItems() == 0) {
        m_frame.MessageBox(kNoFolderChecked);
        return;
    }
    // A ticked date filter whose text is no date: refused where it was
    // typed, rather than searched without it or with another date.
    for (auto [date, check] : {std::pair{m_beforeDate, m_beforeCheck}, std::pair{m_afterDate, m_afterCheck}}) {
        // Unticked filters and texts that parse are passed. The first bad one is reported by its
        // checkbox's text and what was typed, and that text is then selected.
        if (!check->isChecked() || date->TypedDate()) continue;
        m_frame.MessageBox(NotADateMessage(check->text(), date->Edit()->text()));
        date->SelectText();
        return;
    }
    const MessageSearchCriteria criteria = CurrentCriteria();
    if (!criteria.HasAny()) {
        m_frame.MessageBox(kNoCriteria);
        return;
    }
    // The flag is set here, on the UI thread, before the worker starts; a
    // search still winding down after Stop keeps it, so Find starts nothing.
    PstClass* reader = m_work.Reader();
    // With no reader, or when BeginOperation refuses, Find starts nothing and shows nothing.
    if (!reader || !m_frame.Busy().BeginOperation()) return;
    // The previous worker is joined before a new Start reuses m_worker.
    m_worker.Join();  // the last search has run its last step

    // Recovery mode 3 searches carved items instead of folders, so no folder list is built for it.
    const bool deep = m_work.ScanSettings().RecoveryMode() == 3;
    std::vector<SearchedFolder> folders;
    bool carvedChecked = false;
    if (deep) {
        // Lost & Found lies below the top-level item: both must be checked.
        const HTREEITEM first = m_tree->GetFirstChecked();
        // True only when the first checked item is the top-level item itself and another item
        // after it is checked. Example: top and Lost & Found both checked gives true; Lost & Found
        // alone is not the first item, so it gives false.
        carvedChecked = first && first == m_tree->Model().GetFirstItem() && m_tree->GetNextChecked(first);
    } else {
        // An item is searched only when its data names a node inside the reader's node table; any
        // other is skipped without a message. Its text and item count go along with the node.
        for (HTREEITEM h = m_tree->GetFirstChecked(); h; h = m_tree->GetNextChecked(h))
            if (const auto node = NodeIndexOfItemData(m_tree->GetItemData(h)); node && *node < reader->m_nodes.size())
                folders.push_back({*node, m_tree->GetTreeItemText(h), m_itemCounts[h]});
    }

    // The old results, the status and the progress are reset, and every control but Stop is
    // disabled, all before the worker starts.
    m_list->DeleteAllItems();
    EnableSearchControls(0, 1);
    m_status->clear();
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->show();
    // Set before Start, so from here until SearchFinished the destructor, reject, Clear and Stop
    // treat the search as running.
    m_searching = true;
    // Built once and captured by value in the worker's lambda.
    MessageSearchMatcher matcher(criteria);
    if (deep) {
        if (carvedChecked) {
            m_worker.Start([this, reader, matcher] { CarvedItemSearchThread(*reader, matcher); });
        } else {
            // Deep mode without Lost & Found checked: the worker only hands SearchFinished back,
            // so the list stays empty, the total reads 0 and the operation still ends the usual
            // way.
            m_worker.Start([this] { RunOnThreadOf(this, [this] { SearchFinished(); }); });
        }
    } else {
        // The folder list is moved into the lambda; the local vector is not used afterwards.
        m_worker.Start([this, reader, matcher, folders = std::move(folders)] {
            MessageSearchThread(*reader, matcher, folders);
        });
    }
}

// Runs in the worker that Find starts; the carved walk below differs only in what it walks.
void CQuarvSearchMessageDlg::MessageSearchThread(PstClass& reader, MessageSearchMatcher matcher,
                                                 std::vector<SearchedFolder> folders) {
    RunSearchWalk([&](MessageSearchSink& sink) { SearchFolderMessages(reader, folders, matcher, sink, &m_frame.Busy()); });
}

void CQuarvSearchMessageDlg::CarvedItemSearchThread(PstClass& reader, MessageSearchMatcher matcher) {
    RunSearchWalk([&](MessageSearchSink& sink) { SearchCarvedItems(reader, matcher, sink, &m_frame.Busy()); });
}

void CQuarvSearchMessageDlg::RunSearchWalk(const std::function<void(MessageSearchSink&)>& walk) {
    // Each batch is appended to the list, and its progress in thousandths goes to the bar's 0 to
    // 1000 range.
    BatchedSearchSink sink(this, [this](std::vector<SearchResultRow>& rows, std::uint64_t permille) {
        ShowResults(std::move(rows), static_cast<int>(permille));
    });
    walk(sink);
    // The sink is finished before SearchFinished is handed to the dialog's thread, where the total
    // is read from the list.
    sink.Finish();
    RunOnThreadOf(this, [this] { SearchFinished(); });
}

void CQuarvSearchMessageDlg::ShowResults(std::vector<SearchResultRow>&& rows, int permille) {
    // Rows are appended, never replaced; Find emptied the list.
    m_list->AppendRows(std::move(rows));
    m_progress->setValue(permille);
}

void CQuarvSearchMessageDlg::SearchFinished() {
    EnableSearchControls(1, 0);
    m_progress->hide();
    // The total is the list's row count, so it counts every row delivered.
    m_status->setText(QStringLiteral("Total number of items found: %1").arg(m_list->GetItemCount()));
    // Cleared after the controls are re-enabled; OperationFinished ends the operation that Find
    // began.
    m_searching = false;
    m_frame.OperationFinished();
}

void CQuarvSearchMessageDlg::StopSearch() {
    // Nothing happens without a running search and process. A Yes only requests the stop; the
    // search ends later through SearchFinished.
    if (!m_searching || m_frame.Busy().IsProcessRunning() == 0) return;
    if (m_frame.MessageBox(kStopSearch, platform::MbIcon::Question, platform::MbButtons::YesNo) ==
        platform::MbAnswer::Yes)
        m_frame.Busy().RequestStop();
}

void CQuarvSearchMessageDlg::ClearSearch() {
    // Refused during a search. Clearing unticks the filters and empties the texts, but leaves the
    // tree's checks and the dates in the fields.
    if (m_searching) return;
    for (QLineEdit* e : {m_from, m_to, m_subject}) e->clear();
    for (QCheckBox* c : {m_beforeCheck, m_afterCheck, m_attachmentCheck}) c->setChecked(false);
    m_list->DeleteAllItems();
    m_status->clear();
}

// Nonzero enables. Find passes (0,1) and SearchFinished (1,0); the result list is not touched, so
// it stays usable during a search.
void CQuarvSearchMessageDlg::EnableSearchControls(int enable, int enableStop) {
    m_stop->setEnabled(enableStop != 0);
    for (QWidget* w : std::initializer_list<QWidget*>{m_from, m_to, m_subject, m_find, m_clear, m_tree, m_beforeCheck,
                                                      m_afterCheck, m_attachmentCheck, m_beforeDate, m_afterDate})
        w->setEnabled(enable != 0);
}

// Closing the window goes through reject as well, so a running search keeps the dialog open.
void CQuarvSearchMessageDlg::reject() {
    if (m_searching) {
        m_frame.MessageBox(kBusyCloseSearch);
        return;
    }
    QDialog::reject();
}

void CQuarvSearchMessageDlg::PreviewResult(int row) {
    // Negative or out-of-range rows are ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= m_list->GetItemCount()) return;
    const SearchResultRow& r = m_list->Row(static_cast<std::size_t>(row));
    // The frame previews the row's data, given the row's sender, subject and date.
    m_frame.PreviewRowData(r.rowData, {r.from, r.subject, r.dateTime});
}

void CQuarvSearchMessageDlg::ShowResultMenu() {
    // Any active operation, this dialog's own search included, blocks the menu with a message.
    if (m_frame.IsOperationActive()) {
        m_frame.MessageBox(kBusyContinue);
        return;
    }
    const std::vector<int> rows = m_list->SelectedRowData();
    // No selected rows: no menu.
    if (rows.empty()) return;
    QMenu menu(this);
    QAction* eml = menu.addAction(QStringLiteral("Save as EML"));
    QAction* msg = menu.addAction(QStringLiteral("Save as MSG"));
    QAction* chosen = menu.exec(QCursor::pos());
    // A dismissed menu returns a null action, which matches neither entry, so nothing is saved.
    if (chosen == eml || chosen == msg)
        m_work.SaveRowsAs(m_frame, rows, chosen == msg ? SaveRowsFormat::Msg : SaveRowsFormat::Eml);
}
