#include "ui/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QResizeEvent>
#include <QSettings>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>
#include <ctime>
#include <unistd.h>

#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "platform/filetime.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/static_viewer.h"
#include "ui/controls/web_browser.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/frame_layout.h"
#include "ui/icons.h"
#include "ui/panes.h"
#include "ui/qt_prompter.h"
#include "ui/qt_strings.h"
#include "ui/recovery_hooks.h"
#include "ui/thread_handoff.h"
#include "ui/view.h"

using platform::LPARAM;
using platform::LRESULT;
using platform::MbAnswer;
using platform::MbButtons;
using platform::MbIcon;
using platform::UINT;
using platform::WPARAM;

namespace {

const char16_t kBusyContinue[] = u"Please stop the running process to continue the process.";
const char16_t kBusyClose[] = u"Please stop the running process to close the application.";
const char16_t kStopQuestion[] = u"Are you sure to stop the running process?";
// The user guide, shipped beside the executable and installed with its data.
const char kHelpFileName[] = "ost-recovery-help.html";
const char kDataFolderName[] = "ost-recovery";
const char16_t kHelpMissing[] = u"Quarvel OST Recovery help file not found, please re-install the software. ";

// The product's page: shipped beside the executable.
QUrl ProductPageUrl() {
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/ost-recovery.html"));
}

int ClampToInt(long long v) {
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

}  // namespace

CMainFrame::CMainFrame(RunSettings& settings, BusyFlag& busy, FrameOptions options, QWidget* parent)
    : QMainWindow(parent), m_settings(settings), m_busy(busy), m_options(std::move(options)) {
    setObjectName(QStringLiteral("mainFrame"));
    // The title is the product's name alone, never a document's.
    setWindowTitle(QStringLiteral("Quarvel OST Recovery"));
    setWindowIcon(icons::AppIcon());
    if (m_options.prompter) {
        m_prompter = m_options.prompter;
    } else {
        m_ownPrompter = std::make_unique<QtPrompter>(this);
        m_prompter = m_ownPrompter.get();
    }

    // Construction: the look from the settings (default 215).
    m_settings.SetAppLook(OpenSettings()->value(QStringLiteral("ApplicationLook"), RunSettings::kDefaultAppLook).toInt());

    if (m_options.showSplash) ShowSplash();
    OnApplicationLook(m_settings.AppLook());
    CreateRibbon();

    m_wndStatusBar = new CRibbonStatusBarCls(this);
    auto* pane = new QLabel(QStringLiteral("Quarvel OST Recovery"));
    pane->setObjectName(QStringLiteral("statusPane120"));
    m_wndStatusBar->addWidget(pane);
    setStatusBar(m_wndStatusBar);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    CreateDockingPanes();
    CreateCaptionBar();

    // The header band: ribbon over caption bar.
    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    topLayout->addWidget(m_wndRibbonBar);
    topLayout->addWidget(m_wndCaptionBar);
    setMenuWidget(top);

    m_pView = new CQuarvelSDIPSTRepProjView;
    setCentralWidget(m_pView);
    m_pGrid = m_pView->Grid();
    m_pGrid->SetMainWindowTarget(this);
    connect(m_pGrid, &CQuarvGridCtrl::filterChanged, this, [this] { OnGridFilterChanged(); });

    m_wndStatusBar->m_wndProgress.hide();
    Send(platform::WM_SELECT_OUTPUT_TAB, 1, 0);  // "File Viewer" in front at start
    m_updateTimer.start(200, this);
    UpdateCommandUI();

    // The layout the user left at the last exit.
    m_layout = std::make_unique<FrameLayout>(*this, *findChild<QDockWidget*>(QStringLiteral("outputPane324")),
                                             *m_pGrid->horizontalHeader(),
                                             findChild<QDockWidget*>(QStringLiteral("folderPane311")));
    m_restoredGeometry = m_layout->Restore(*OpenSettings());
}

std::unique_ptr<QSettings> CMainFrame::OpenSettings() const {
    return m_options.settingsFile.isEmpty() ? std::make_unique<QSettings>()
                                            : std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
}

void CMainFrame::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    if (m_layout && e->oldSize() != e->size()) m_layout->WindowResized();
}

bool CMainFrame::event(QEvent* e) {
    const bool handled = QMainWindow::event(e);
    // A press and release on the window itself, not on a pane: the end of
    // a separator drag, which sets the panes' shares.
    if (e->type() == QEvent::MouseButtonRelease && m_layout) m_layout->TakeShareFromPanes();
    return handled;
}

CMainFrame::~CMainFrame() {
    if (m_layout) m_layout->Save(*OpenSettings());
    m_progressTimer.stop();
    m_updateTimer.stop();
    // A worker may still be writing in the temporary folder: it ends first,
    // then the folder is emptied, then the reader goes.
    if (m_options.hooks) m_options.hooks->StopWorker();
    DeleteTempFolder();
    if (m_options.hooks) m_options.hooks->CloseReader();
    // The wipe above kept the reader's open spill file, and with it the
    // folder: with the reader gone, both go, so no empty folder of ours is
    // left in the temporary path.
    tempfolder::DeleteTempFolder(m_settings.TempPath());
}

void CMainFrame::ShowSplash() {
    m_splash = new QSplashScreen(icons::SplashPixmap());
    m_splash->setAttribute(Qt::WA_DeleteOnClose);
    m_splash->show();
    QPointer<QSplashScreen> splash = m_splash;
    QTimer::singleShot(2000, [splash] {
        if (splash) splash->close();
    });
}

void CMainFrame::CreateRibbon() {
    m_wndRibbonBar = CRibbonBarCls::CreateRibbon();
    connect(m_wndRibbonBar, &CRibbonBarCls::commandClicked, this, [this](int id) {
        OnCommand(id);
        UpdateCommandUI();
    });
}

void CMainFrame::CreateDockingPanes() {
    auto* folderDock = new QDockWidget(QStringLiteral("Folder List"), this);
    folderDock->setObjectName(QStringLiteral("folderPane311"));
    folderDock->setAllowedAreas(Qt::LeftDockWidgetArea);
    folderDock->setFeatures(QDockWidget::DockWidgetMovable);
    m_pFileView = new CFileView;
    folderDock->setWidget(m_pFileView);
    folderDock->resize(200, 200);
    addDockWidget(Qt::LeftDockWidgetArea, folderDock);
    m_pFolderTree = m_pFileView->Tree();
    m_pFolderTree->SetClickTarget(this);
    m_pFolderTree->SetMainWindowTarget(this);

    auto* outputDock = new QDockWidget(QStringLiteral(" "), this);
    outputDock->setObjectName(QStringLiteral("outputPane324"));
    outputDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    outputDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    outputDock->setWindowIcon(icons::TabImage(m_settings.HiColorIcons() ? 0 : 1));
    std::unique_ptr<PreviewBrowser> browser =
        m_options.makeBrowser ? m_options.makeBrowser() : std::make_unique<CQuarvelWebBrowser>(QStringList{});
    m_pOutputWnd = new COutputWnd(std::move(browser));
    outputDock->setWidget(m_pOutputWnd);
    addDockWidget(Qt::BottomDockWidgetArea, outputDock);
    resizeDocks({outputDock}, {320}, Qt::Vertical);
    resizeDocks({folderDock}, {240}, Qt::Horizontal);
    m_pViewer = m_pOutputWnd->Viewer();
    m_pLogList = m_pOutputWnd->LogList();
    UpdatePreviewFolders();
}

void CMainFrame::UpdatePreviewFolders() {
    // Named, not made: a window closed before any work must not leave an
    // empty folder of ours behind (the work makes it, and the close wipes it).
    const QStringList folders{QString::fromStdString(tempfolder::TempFolderPath(m_settings.TempPath()))};
    if (PreviewBrowser* b = m_pViewer->Browser()) b->SetLocalFolders(folders);
}

void CMainFrame::CreateCaptionBar() {
    m_wndCaptionBar = new CCaptionBar;
    m_wndCaptionBar->setText(QStringLiteral("Quarvel OST Recovery"));
    m_wndCaptionBar->show();
}

// --- window messages ----------------------------------------------------------

LRESULT CMainFrame::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    RunOnThreadOf(this, [&] { result = HandleMessage(msg, wParam, lParam); });
    return result;
}

LRESULT CMainFrame::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case platform::WM_FOLDER_CLICK:
            return OnFolderClick(wParam, lParam);
        case platform::WM_PROGRESS_RANGE: {
            // The bounds are taken whole, not cut to 16 bits: a Deep scan
            // may count far more than 65535 carved items.
            QProgressBar& bar = m_wndStatusBar->m_wndProgress;
            bar.setRange(ClampToInt(static_cast<long long>(wParam)), ClampToInt(static_cast<long long>(lParam)));
            bar.setValue(bar.minimum());
            return 1;
        }
        case platform::WM_PROGRESS_POS: {
            // A position of 0 leaves the bar alone.
            const auto pos = static_cast<long long>(wParam);
            if (pos > 0) m_wndStatusBar->m_wndProgress.setValue(ClampToInt(pos));
            return 1;
        }
        case platform::WM_ITEM_CLICK:
            return OnItemClick(wParam);
        case platform::WM_ITEM_RCLICK:
            return OnItemRClick(wParam);
        case platform::WM_SELECT_OUTPUT_TAB:
            if (wParam <= 1) m_pOutputWnd->Tabs()->setCurrentIndex(static_cast<int>(wParam));
            return 1;
        case platform::WM_SET_CAPTION:
            m_wndCaptionBar->setText(ToQString(m_strCaptionText));
            return 1;
        case platform::WM_SHOW_PAGE:
            m_pViewer->NavigateTo(m_strPagePath);
            m_pViewer->update();
            return 1;
        case platform::WM_APPEND_LOG:
            m_pLogList->AppendLine(ToQString(m_strLogLine));
            return 1;
        default:
            return 0;
    }
}

void CMainFrame::LogLine(const CString& text) {
    RunOnThreadOf(this, [&] {
        m_strLogLine = text;
        HandleMessage(platform::WM_APPEND_LOG, 0, 0);
    });
}

void CMainFrame::SetCaptionText(const CString& text) {
    RunOnThreadOf(this, [&] {
        m_strCaptionText = text;
        HandleMessage(platform::WM_SET_CAPTION, 0, 0);
    });
}

void CMainFrame::ShowPage(const CString& path) {
    RunOnThreadOf(this, [&] {
        m_strPagePath = path;
        HandleMessage(platform::WM_SHOW_PAGE, 0, 0);
    });
}

void CMainFrame::ShowProgress(bool visible) {
    RunOnThreadOf(this, [&] { m_wndStatusBar->m_wndProgress.setVisible(visible); });
}

void CMainFrame::RunOnUiThread(const std::function<void()>& fn) { RunOnThreadOf(this, fn); }

void CMainFrame::OperationFinished() {
    RunOnThreadOf(this, [&] {
        WithdrawStopQuestion();
        m_busy.OperationFinished();
        UpdateCommandUI();
    });
}

void CMainFrame::EndOperation(const CString& text, const std::function<void()>& last, const CString& note) {
    // The work has ended: "stop it?" has nothing left to ask about, and
    // must not stay under the end message.
    WithdrawStopQuestion();
    ShowProgress(false);
    m_busy.RequestStop();
    if (!text.empty()) {
        LogLine(text);
        if (!note.empty()) LogLine(note);
        MessageBox(note.empty() ? text : text + u"\n\n" + note);
    }
    if (last) RunOnUiThread(last);
    OperationFinished();
}

MbAnswer CMainFrame::MessageBox(const CString& text, MbIcon icon, MbButtons buttons) {
    return m_prompter->Ask(text, kCaption, icon, buttons);
}

// --- commands -------------------------------------------------------------------

bool CMainFrame::RefuseWhileBusy() {
    if (!m_busy.IsOperationActive()) return false;
    MessageBox(kBusyContinue);
    return true;
}

std::vector<std::string> CMainFrame::KeptFiles() const {
    return m_options.hooks ? m_options.hooks->OpenReaderFiles() : std::vector<std::string>{};
}

void CMainFrame::DeleteTempFolder() { tempfolder::DeleteTempFolder(m_settings.TempPath(), KeptFiles()); }

void CMainFrame::ClearScanResults() {
    m_gridRowShown = false;
    m_pViewer->ClearPreview();
    m_pFolderTree->DeleteAllTreeItems();
    m_hCurFolderItem = nullptr;  // its item went with the tree
    m_pGrid->RemoveAll();
    m_pGrid->ResetFilters(true);
    // The caption named a folder of the tree just cleared.
    SetCaptionText(u"Quarvel OST Recovery");
    DeleteTempFolder();
}

void CMainFrame::OnStartRecovery() {
    if (RefuseWhileBusy()) return;
    if (!m_options.hooks) return;  // no settings dialog and no reader in this build
    RunSettings chosen = m_settings;
    if (!m_options.hooks->RunSettingsDialog(*this, chosen)) return;

    // The choice is checked as it stands and committed only when the scan
    // starts: a refused Open leaves the settings that the current reader,
    // its listing and its preview work with untouched.
    const CString path = chosen.StorePath();
    if (path.empty() || ::access(platform::Utf16ToUtf8(path).c_str(), F_OK) != 0) {
        MessageBox(u"Please select valid OST file path to start recovery process.");
        return;
    }
    if (chosen.RecoveryMode() == 3 && chosen.Encryption() == 2) {
        MessageBox(u"Deep mode does not work in High Encryption, please select another encryption option.");
        return;
    }
    if (chosen.RecoveryMode() == 3 && chosen.Encryption() == 3) {
        MessageBox(u"Deep mode does not work in Deflect Encryption, please select another encryption option.");
        return;
    }
    if (!m_busy.BeginOperation()) return;
    m_settings = chosen;
    UpdatePreviewFolders();
    m_strScanPath = path;

    m_pLogList->clear();
    ClearScanResults();

    Send(platform::WM_SELECT_OUTPUT_TAB, 0, 0);
    SetCaptionText(path);
    LogLine(path + u" File is selected for recovery....");
    const std::string when = platform::FormatLocal(std::time(nullptr), "%b-%d-%Y(%I-%M-%S-%p)");
    LogLine(u"Quarvel OST file Recovery process starts.  " + platform::Utf8ToUtf16(when));

    QProgressBar& bar = m_wndStatusBar->m_wndProgress;
    bar.show();
    bar.setValue(0);
    bar.setRange(0, 1000);
    StartProgressTimer();
    QCoreApplication::processEvents();

    if (!m_options.hooks->StartScan(*this)) {
        StopProgressTimer();
        bar.hide();
        m_busy.OperationFinished();
    }
}

void CMainFrame::OnStopProcess() {
    if (!m_busy.IsProcessRunning()) return;
    m_stopQuestion = StopQuestion::Open;
    const MbAnswer answer = MessageBox(kStopQuestion, MbIcon::Information, MbButtons::YesNo);
    // A question withdrawn because its work ended answers nothing, whatever
    // button was pressed: the work it asked about is over.
    const bool withdrawn = m_stopQuestion == StopQuestion::Withdrawn;
    m_stopQuestion = StopQuestion::None;
    if (answer == MbAnswer::Yes && !withdrawn) m_busy.RequestStop();
}

void CMainFrame::WithdrawStopQuestion() {
    RunOnThreadOf(this, [&] {
        if (m_stopQuestion != StopQuestion::Open) return;
        m_stopQuestion = StopQuestion::Withdrawn;
        m_prompter->Withdraw(kStopQuestion);
    });
}

void CMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_START_RECOVERY: OnStartRecovery(); break;
        case ID_STOP_PROCESS: OnStopProcess(); break;
        case ID_SAVE_ITEMS: OnSaveItems(); break;
        case ID_SEARCH_MESSAGES: OnSearchMessages(); break;
        case ID_EXPORT_HTML: OnExportListToHtml(); break;
        case ID_SAVE_LOG: OnSaveLog(); break;
        case ID_LOAD_SNAPSHOT: OnLoadSnapshot(); break;
        case ID_SAVE_SNAPSHOT: OnSaveSnapshot(); break;
        case ID_HELP_OST: OnHelp(); break;
        case ID_ABOUT_OST: OnAbout(); break;
        default: break;
    }
}

// The commands that use the reader, the tree or the grid: refused while an
// operation is active, then handed to their own entry.
void CMainFrame::OnSaveItems() {
    if (!RefuseWhileBusy() && m_options.hooks) m_options.hooks->SaveItems(*this);
}

void CMainFrame::OnSearchMessages() {
    if (!RefuseWhileBusy() && m_options.hooks) m_options.hooks->SearchMessages(*this);
}

void CMainFrame::OnExportListToHtml() {
    if (!RefuseWhileBusy() && m_options.hooks) m_options.hooks->ExportListToHtml(*this);
}

void CMainFrame::OnSaveLog() {
    if (!RefuseWhileBusy() && m_options.hooks) m_options.hooks->SaveLog(*this);
}

void CMainFrame::OnLoadSnapshot() {
    if (!RefuseWhileBusy() && m_options.hooks) m_options.hooks->LoadSnapshot(*this);
}

void CMainFrame::OnSaveSnapshot() {
    if (!RefuseWhileBusy() && m_options.hooks) m_options.hooks->SaveSnapshot(*this);
}

QString CMainFrame::HelpFilePath() const {
    QStringList folders = m_options.helpFolders;
    if (folders.isEmpty()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        folders << exeDir << exeDir + QStringLiteral("/../share/") + QLatin1String(kDataFolderName);
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            folders << data + QLatin1Char('/') + QLatin1String(kDataFolderName);
    }
    for (const QString& folder : folders) {
        const QFileInfo guide(folder + QLatin1Char('/') + QLatin1String(kHelpFileName));
        if (guide.isFile()) return guide.absoluteFilePath();
    }
    return {};
}

// Help reads nothing of the store, so it is not refused while an operation
// runs: the guide is there to be read during a long scan.
void CMainFrame::OnHelp() {
    const QString guide = HelpFilePath();
    if (guide.isEmpty()) {
        MessageBox(kHelpMissing);
        return;
    }
    if (OpenUrl(QUrl::fromLocalFile(guide))) return;
    // Without a program for web pages the guide is still there to be read:
    // say where.
    const CString text = u"The user guide could not be opened: no program is set to open web pages. It is at: " +
                         FromQString(guide);
    LogLine(text);
    MessageBox(text);
}

bool CMainFrame::OpenUrl(const QUrl& url) {
    if (m_options.openUrl) return m_options.openUrl(url);
    // Switched off (tests): nothing was to be opened.
    if (!m_options.openExternal) return true;
    return QDesktopServices::openUrl(url);
}

void CMainFrame::OnAbout() {
    CQuarvAboutDlg dlg(this);
    dlg.exec();
}

void CMainFrame::OnApplicationLook(int id) {
    if (!m_settings.SetAppLook(id)) return;
    // Every look id draws with the same style; the id is still kept and stored.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::setStyle(new FrameStyle);
    std::unique_ptr<QSettings> store = OpenSettings();
    store->setValue(QStringLiteral("ApplicationLook"), m_settings.AppLook());
    QApplication::restoreOverrideCursor();
}

void CMainFrame::UpdateCommandUI() {
    if (!m_wndRibbonBar) return;
    if (QToolButton* stop = m_wndRibbonBar->Button(ID_STOP_PROCESS)) stop->setEnabled(m_busy.IsProcessRunning() != 0);
}

// --- folder and row clicks ----------------------------------------------------------

LRESULT CMainFrame::OnFolderClick(WPARAM, LPARAM lParam) {
    auto item = reinterpret_cast<HTREEITEM>(lParam);
    if (m_busy.IsOperationActive()) {
        // The tree keeps showing the folder being listed as selected.
        m_pFolderTree->SelectTreeItem(m_hCurFolderItem);
        MessageBox(kBusyContinue);
        return 0;
    }
    m_hCurFolderItem = item;
    if (m_settings.RecoveryMode() == 3) return 0;  // Deep: the grid holds every item already
    if (!m_options.hooks) return 0;                 // nothing to list without a reader
    if (!m_busy.BeginOperation()) return 0;
    m_gridRowShown = false;
    m_pViewer->ClearPreview();
    m_pGrid->RemoveAll();
    // The caption will count the folder's items: the grid shows them all.
    // The sort order stays, as a user who sorted by date expects.
    m_pGrid->ResetFilters(false);
    std::string error;
    if (auto page = tempfolder::CreateBlankPreviewPage(m_settings.TempPath(), &error)) {
        ShowPage(platform::Utf8ToUtf16(*page));
    } else {
        LogLine(platform::Utf8ToUtf16("Cannot create a blank page: " + error));
    }
    Send(platform::WM_SELECT_OUTPUT_TAB, 0, 0);
    QCoreApplication::processEvents();
    const CString label = m_pFolderTree->GetTreeItemText(item);
    SetCaptionText(label);
    LogLine(u"Please wait while " + label + u" folder is scanning....");
    if (m_options.hooks->StartListing(*this, item)) return 1;
    m_busy.OperationFinished();
    return 0;
}

LRESULT CMainFrame::OnItemClick(WPARAM wParam) {
    if (wParam >= m_pGrid->GetRowCount()) {
        RefuseWhileBusy();
        return 0;
    }
    const GridRow& row = m_pGrid->Row(wParam);
    const int shown = m_nPreviewRow;
    const bool gridRowShown = m_gridRowShown;
    m_nPreviewRow = static_cast<int>(wParam);
    if (PreviewRowData(row.rowData, {row.cells[3].text, row.cells[4].text, row.cells[5].text})) {
        m_gridRowShown = true;
        return 1;
    }
    if (m_busy.IsOperationActive()) {  // refused: the previewed row stays
        m_nPreviewRow = shown;
        m_gridRowShown = gridRowShown;
    }
    return 0;
}

void CMainFrame::OnGridFilterChanged() {
    if (!m_gridRowShown || m_nPreviewRow < 0 || m_pGrid->RowShown(static_cast<std::size_t>(m_nPreviewRow))) return;
    // The item the user reads is filtered out: no row stays selected (a
    // right-click Save must not act on rows the user did not pick). The
    // viewer keeps what it shows until the next preview, folder or load: a
    // filter is a way of looking at the rows, not a new item to read.
    m_gridRowShown = false;
    m_pGrid->selectionModel()->clear();
}

bool CMainFrame::PreviewRowData(int rowData, const PreviewRowTexts& texts) {
    if (m_busy.IsOperationActive()) {
        if (m_options.hooks) {
            const PreviewRowTexts running = m_previewRowTexts;
            m_previewRowTexts = texts;
            if (m_options.hooks->FollowPreview(*this, rowData)) {
                m_gridRowShown = false;  // a grid click says otherwise once it is taken
                return true;
            }
            m_previewRowTexts = running;
        }
        MessageBox(kBusyContinue);
        return false;
    }
    if (!m_options.hooks) return false;  // nothing to preview without a reader
    if (!m_busy.BeginOperation()) return false;
    m_previewRowTexts = texts;
    m_gridRowShown = false;
    DeleteTempFolder();
    m_pViewer->ClearPreview();
    if (m_options.hooks->StartPreview(*this, rowData)) return true;
    m_busy.OperationFinished();
    return false;
}

LRESULT CMainFrame::OnItemRClick(WPARAM wParam) {
    if (RefuseWhileBusy()) return 0;
    if (wParam >= m_pGrid->GetRowCount() || !m_options.hooks) return 0;
    m_options.hooks->ItemContextMenu(*this, static_cast<std::size_t>(wParam));
    return 1;
}

// --- progress -------------------------------------------------------------------

void CMainFrame::StartProgressTimer() { m_progressTimer.start(kProgressPeriodMs, this); }

void CMainFrame::StopProgressTimer() {
    RunOnThreadOf(this, [&] { m_progressTimer.stop(); });
}

void CMainFrame::OnProgressTimer() {
    // While a scan opens its store the bar creeps forward one step per tick
    // and starts again after 1000 steps.
    QProgressBar& bar = m_wndStatusBar->m_wndProgress;
    const int pos = bar.value();
    if (pos < 0) return;
    if (pos == 1000) {
        bar.setRange(0, 1000);
        bar.setValue(0);
    } else if (pos < 1000) {
        bar.setValue(pos + 1);
    }
}

void CMainFrame::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_progressTimer.timerId()) OnProgressTimer();
    else if (e->timerId() == m_updateTimer.timerId()) UpdateCommandUI();
    else QMainWindow::timerEvent(e);
}

// --- closing --------------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* e) {
    e->ignore();
    if (m_busy.IsOperationActive()) {
        MessageBox(kBusyClose);
        return;
    }
    if (MessageBox(u"Do you want to close the application?", MbIcon::Question, MbButtons::YesNo) != MbAnswer::Yes)
        return;
    // The wipe runs before the reader is closed, so its spill file stays.
    DeleteTempFolder();
    if (m_options.hooks) m_options.hooks->CloseReader();
    LogLine(u"Application has been closed.");
    OpenUrl(ProductPageUrl());
    e->accept();
    emit exitRequested(kExitCode);
}
