/*
 * Searches below a chosen folder for store files on a worker thread, lists each distinct path
 * found, and on OK writes the selected path into the shared run settings. Cancel writes an empty
 * path instead. Find takes the busy flag, swaps Search for Stop, starts a creeping progress timer
 * and launches the worker. Each callback of the walk is run on the UI thread through OnUi, which
 * waits for it. The worker's final UI step resets the controls, reports the count and releases the
 * busy flag; until then Find, OK and Cancel do nothing.
 */
#include "ui/dialogs/search_store_file_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>

#include "platform/codepage.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/icons.h"
#include "ui/main_frame.h"
#include "model/store_file_search.h"
#include "ui/qt_strings.h"
#include "ui/thread_handoff.h"

using dialogs::Dlu;

CQuarvSearchPSTFileDlg::CQuarvSearchPSTFileDlg(RunSettings& settings, BusyFlag& busy, platform::Prompter& prompter,
                                               FolderChooser chooseFolder, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_busy(busy), m_prompter(prompter),
      m_chooseFolder(std::move(chooseFolder)) {
    setObjectName(QStringLiteral("searchStoreFileDialog326"));
    setWindowTitle(QStringLiteral("Search OST files"));
    setWindowIcon(icons::RibbonImage(3));
    // Only the size of the Dlu rectangle is used, and it is fixed, so the dialog cannot be
    // resized.
    setFixedSize(Dlu(0, 0, 370, 242).size());

    m_status = new QLabel(QStringLiteral("Click Browse button to select path for OST file. After selecting path for "
                                         "OST file, click search button to find OST file."),
                          this);
    m_status->setObjectName(QStringLiteral("status1036"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status->setGeometry(Dlu(10, 8, 343, 30));

    m_folderEdit = new QLineEdit(this);
    m_folderEdit->setObjectName(QStringLiteral("folder1029"));
    m_folderEdit->setGeometry(Dlu(7, 44, 282, 16));

    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QStringLiteral("browse1019"));
    m_browse->setGeometry(Dlu(294, 43, 18, 18));

    m_search = dialogs::IconButton(this, icons::RibbonImage(3), QStringLiteral("Search file(s)..."),
                                   Dlu(319, 42, 25, 21));
    m_search->setObjectName(QStringLiteral("search1013"));

    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop1016"));
    m_stop->setIcon(icons::RibbonImage(1));
    m_stop->setToolTip(QStringLiteral("Stop the running process."));
    m_stop->setGeometry(Dlu(315, 43, 50, 17));
    // Stop sits where the search button is and starts hidden; SetSearching decides which of the
    // two is shown.
    m_stop->hide();

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress1037"));
    m_progress->setGeometry(Dlu(7, 66, 354, 10));
    m_progress->setTextVisible(false);
    // The range 0..1000 matches the wrap point in timerEvent: the bar shows that the walk is
    // running, not how much of it is done.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->hide();

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("list1015"));
    m_list->setGeometry(Dlu(6, 79, 355, 138));
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({QStringLiteral("File Name")});
    m_list->setColumnWidth(0, 300);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    m_list->setUniformRowHeights(true);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok1"));
    m_ok->setGeometry(Dlu(129, 220, 55, 18));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel2"));
    m_cancel->setGeometry(Dlu(188, 220, 55, 18));
    // None of these push buttons becomes the default, so Enter presses neither OK nor Cancel.
    for (QPushButton* b : {m_browse, m_stop, m_ok, m_cancel}) b->setAutoDefault(false);

    connect(m_browse, &QPushButton::clicked, this, &CQuarvSearchPSTFileDlg::BrowseSearchFolder);
    connect(m_search, &QToolButton::clicked, this, &CQuarvSearchPSTFileDlg::StartStoreFileSearch);
    connect(m_stop, &QPushButton::clicked, this, &CQuarvSearchPSTFileDlg::StopStoreFileSearch);
    connect(m_ok, &QPushButton::clicked, this, &CQuarvSearchPSTFileDlg::AcceptStoreFile);
    connect(m_cancel, &QPushButton::clicked, this, &CQuarvSearchPSTFileDlg::reject);
    dialogs::SwallowEnterAndEscape(this);
}

CQuarvSearchPSTFileDlg::~CQuarvSearchPSTFileDlg() {
    // Not reached while a walk runs (the dialog refuses to close then); should
    // it be, the walk is stopped and its last updates run before the controls go.
    if (m_searching) m_busy.RequestStop();
    while (m_searching) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Once the last step has run, the thread only has to return from OnUi, so this join does not
    // wait on the walk.
    if (m_worker.joinable()) m_worker.join();
}

// Every worker callback comes through here; because it waits, those lambdas may capture the
// worker's locals by reference.
void CQuarvSearchPSTFileDlg::OnUi(const std::function<void()>& fn) { RunOnThreadOf(this, fn); }

void CQuarvSearchPSTFileDlg::BrowseSearchFolder() {
    const QString title = QStringLiteral("Select folder to search file(s)");
    QString chosen = m_chooseFolder ? m_chooseFolder(this, title)
                                    : QFileDialog::getExistingDirectory(this, title, {}, QFileDialog::ShowDirsOnly);
    // A cancelled chooser gives an empty string, which leaves the field and the status line as
    // they were.
    chosen = chosen.trimmed();
    if (!chosen.isEmpty()) {
        m_folderEdit->setText(chosen);
        m_status->setText(chosen);
    }
    // The notice is judged on the chosen text, whether or not that text was put into the field.
    if (!dialogs::PathExists(FromQString(chosen))) dialogs::Notice(m_prompter, u"Please select valid folder path.");
}

void CQuarvSearchPSTFileDlg::StartStoreFileSearch() {
    // A second Find while a walk runs is ignored; the search button is also disabled then.
    if (m_searching) return;
    const QString folder = m_folderEdit->text();
    if (!dialogs::IsFolder(FromQString(folder))) {
        dialogs::Notice(m_prompter, u"Please select folder path to search the files.");
        return;
    }
    // The flag is the walk's stop signal and the refusal of a second walk.
    if (!m_busy.BeginOperation()) return;
    if (m_worker.joinable()) m_worker.join();  // the last walk has finished its last step
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->show();
    // The timer ticks every 100 ms, so the bar climbs from 0 to 999 in about 100 seconds and then
    // starts over.
    m_timer.start(100, this);
    // Set before the thread starts, so the controls are locked before the first callback can reach
    // the UI.
    SetSearching(true);
    // The folder is converted and copied into the thread, so the field may change during the walk
    // without affecting it.
    m_worker = std::thread(&CQuarvSearchPSTFileDlg::StoreFileSearchThread, this, folder.toStdString());
}

void CQuarvSearchPSTFileDlg::SetSearching(bool on) {
    m_searching = on;
    for (QWidget* w : std::initializer_list<QWidget*>{m_ok, m_cancel, m_search, m_folderEdit, m_browse})
        w->setEnabled(!on);
    m_search->setVisible(!on);
    m_stop->setVisible(on);
}

void CQuarvSearchPSTFileDlg::StoreFileSearchThread(const std::string& folder) {
    FindStoreFiles(
        folder, "ost", &m_busy,
        [this](const std::string& path) { OnUi([&] { m_status->setText(QString::fromStdString(path)); }); },
        [this](const std::string& path) {
            OnUi([&] {
                const QString p = QString::fromStdString(path);
                // A path the walk reports again is dropped here, so each path is listed once.
                if (IsPathListed(p) != 1) return;
                auto* row = new QTreeWidgetItem(m_list, {p});
                m_list->scrollToItem(row);
                m_status->setText(p);
            });
        });
    // The last step, on the UI thread: the dialog is idle again.
    OnUi([this] {
        SetSearching(false);
        m_timer.stop();
        m_progress->hide();
        const int rows = m_list->topLevelItemCount();
        m_status->setText(rows > 0 ? QStringLiteral("Number of files found: %1").arg(rows)
                                   : QStringLiteral("No ost file found. Please select another path to search ost files."));
        // The flag is released last, so a new Find cannot pass BeginOperation until the controls
        // are reset.
        m_busy.OperationFinished();
    });
}

void CQuarvSearchPSTFileDlg::StopStoreFileSearch() {
    if (!m_searching) return;
    // Stop only asks. The walk ends when it sees the request, and the final step still runs and
    // resets the dialog.
    if (m_prompter.Ask(u"Are you sure to stop the running process?", CMainFrame::kCaption, platform::MbIcon::Information,
                       platform::MbButtons::YesNo) == platform::MbAnswer::Yes)
        m_busy.RequestStop();
}

int CQuarvSearchPSTFileDlg::IsPathListed(const QString& path) const {
    // A linear scan using an exact, case-sensitive comparison of the whole text.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->text(0) == path) return 0;
    return 1;
}

void CQuarvSearchPSTFileDlg::AcceptStoreFile() {
    if (m_searching) return;
    if (m_list->topLevelItemCount() == 0) {
        dialogs::Notice(m_prompter, u"Please search OST file to continue the recovery process.");
        return;
    }
    QTreeWidgetItem* anchor = m_list->currentItem();
    // A current item can exist without being selected, so both are required before the path is
    // taken.
    if (!anchor || !anchor->isSelected()) {
        dialogs::Notice(m_prompter, u"Please select OST file to continue the process.");
        return;
    }
    m_settings.SetStorePath(FromQString(anchor->text(0)));
    accept();
}

void CQuarvSearchPSTFileDlg::reject() {
    if (m_searching) return;  // the worker still writes to the controls
    // The settings dialog reads the store path only after an accepted run, so this empty value
    // stays unread there.
    m_settings.SetStorePath(CString());
    QDialog::reject();
}

void CQuarvSearchPSTFileDlg::timerEvent(QTimerEvent* e) {
    // Timers other than the progress timer go to the base class.
    if (e->timerId() != m_timer.timerId()) {
        QDialog::timerEvent(e);
        return;
    }
    // Example: at 998 the bar moves to 999; the next tick computes 1000 and resets the bar to 0.
    const int pos = m_progress->value() + 1;
    if (pos >= 1000) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(0);
    } else {
        m_progress->setValue(pos);
    }
}
