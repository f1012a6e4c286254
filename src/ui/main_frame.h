#pragma once
#include <QBasicTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "platform/prompter.h"
#include "platform/window_message.h"
#include "ui/frame_access.h"
#include "ui/controls/preview_browser.h"
#include "model/folder_tree_model.h"
#include "model/item_preview.h"
#include "ui/ribbon_bar.h"
#include "ui/row_batcher.h"

class CCaptionBar;
class CFileView;
class CFolderTreeCtrl;
class COutputWnd;
class CQuarvGridCtrl;
class CQuarvListCtrl;
class CQuarvStaticViewer;
class CQuarvelSDIPSTRepProjView;
class CRibbonStatusBarCls;
class FrameLayout;
class QSettings;
class QSplashScreen;
class QtPrompter;
class RecoveryHooks;

struct FrameOptions {
    bool showSplash = true;
    // Opening files and pages with the desktop (help, the product page at
    // exit); tests switch it off.
    bool openExternal = true;
    // Called instead of the desktop for every page the frame opens (tests);
    // returns whether a program took it.
    std::function<bool(const QUrl&)> openUrl;
    // Where Help looks for its guide; empty: beside the executable, then the
    // installed data folders.
    QStringList helpFolders;
    // Makes the preview's web view; null makes the hardened web engine view.
    std::function<std::unique_ptr<PreviewBrowser>()> makeBrowser;
    // Message boxes; null shows Qt message boxes.
    platform::Prompter* prompter = nullptr;
    // The store-side work; null: commands stop after their checks.
    RecoveryHooks* hooks = nullptr;
    // Where "ApplicationLook" is kept; empty: the application's settings.
    QString settingsFile;
    // The most rows a listing hands to the grid at once (a batch also goes
    // after a short while); tests take small batches to stop a listing midway.
    std::size_t rowsPerBatch = kBatchRows;
};

// The main window and the controller of a run: ribbon, status bar with its
// progress bar, folder pane, output pane, caption bar, the message grid, and
// the window messages through which workers report.
//
// A message sent from a worker runs its handler on the UI thread and blocks
// the worker until it returns; sent on the UI thread it runs at once.
class CMainFrame : public QMainWindow, public FrameAccess {
    Q_OBJECT
public:
    static constexpr int kExitCode = 16;
    static constexpr int IDT_PROGRESS = 1000;
    static constexpr int kProgressPeriodMs = 100;
    static constexpr const auto& kCaption = kFrameCaption;

    CMainFrame(RunSettings& settings, BusyFlag& busy, FrameOptions options = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    platform::LRESULT Send(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override;

    // Texts carried by WM_SET_CAPTION, WM_SHOW_PAGE and WM_APPEND_LOG: the
    // sender writes one and then sends (the busy flag keeps writers apart).
    CString m_strScanPath;
    CString m_strCaptionText;
    CString m_strPagePath;
    CString m_strLogLine;
    HTREEITEM m_hCurFolderItem = nullptr;
    int m_nPreviewRow = 0;
    // The viewer shows the item of grid row m_nPreviewRow (not a search
    // result's, nor nothing).
    bool m_gridRowShown = false;
    // The From, Subject and Date/Time texts of the row being previewed,
    // written just before the preview hook runs.
    PreviewRowTexts m_previewRowTexts;

    // Previews the item of a row given its data (a node index, or a carved
    // index in Deep mode) and its texts: the grid's row click, and the
    // search results. Refused while an operation runs, except that a click
    // during a preview becomes the next preview. UI thread; true when taken.
    bool PreviewRowData(int rowData, const PreviewRowTexts& texts) override;

    // The window as workers reach it, from any thread; each call runs on the
    // UI thread and returns when it is done.
    void LogLine(const CString& text) override;
    void SetCaptionText(const CString& text) override;
    // Shows a page (a file path or a URL) in the viewer.
    void ShowPage(const CString& path) override;
    void ShowProgress(bool visible) override;
    // Runs fn on the UI thread and waits for it (tree, grid and progress-bar
    // updates of workers).
    void RunOnUiThread(const std::function<void()>& fn) override;
    // A message box of the main window: the fixed caption, the frame as owner.
    platform::MbAnswer MessageBox(const CString& text, platform::MbIcon icon = platform::MbIcon::Information,
                                  platform::MbButtons buttons = platform::MbButtons::Ok) override;

    // The busy flag as the commands see it: an operation's refusal test, and
    // its end (the last step of a worker, run on the UI thread).
    bool IsOperationActive() const override { return m_busy.IsOperationActive(); }
    void OperationFinished() override;
    // A worker's last step, called on the worker: the progress bar goes, the
    // busy flag reads stopped, `text` (unless empty) is logged and shown in a
    // box, `last` (unless empty) runs on the UI thread, and the operation is
    // over. Every command stays refused until then.
    void EndOperation(const CString& text, const std::function<void()>& last = {}, const CString& note = {}) override;

    // Commands: one entry each.
    void OnCommand(int id);
    void OnStartRecovery();
    void OnStopProcess();
    void OnSaveItems();
    void OnSearchMessages();
    void OnExportListToHtml();
    void OnSaveLog();
    void OnLoadSnapshot();
    void OnSaveSnapshot();
    void OnHelp();
    void OnAbout();
    void OnApplicationLook(int id);
    void UpdateCommandUI();
    // The user guide Help opens; empty when it is nowhere to be found.
    QString HelpFilePath() const;

    // The progress timer, started by Open and stopped by the workers (from
    // any thread).
    void StartProgressTimer();
    void StopProgressTimer() override;
    bool ProgressTimerActive() const { return m_progressTimer.isActive(); }
    void OnProgressTimer();

    // Empties the temporary folder, keeping the current reader's open files.
    void DeleteTempFolder() override;
    // Lets go of what the last scan or snapshot shows: the preview, the
    // tree, the grid and the temporary folder's files (Open, snapshot Load).
    void ClearScanResults() override;
    // Opens a file or page with the desktop (the HTML report, help, the
    // product page), unless the options turn that off. False: no program
    // took it (no desktop handler), so the caller says where the file is.
    bool OpenUrl(const QUrl& url) override;

    RunSettings& Settings() override { return m_settings; }
    BusyFlag& Busy() override { return m_busy; }
    std::size_t RowsPerBatch() const override { return m_options.rowsPerBatch; }
    QWidget* Window() override { return this; }
    const CString& ScanPath() const override { return m_strScanPath; }
    const PreviewRowTexts& PreviewTexts() const override { return m_previewRowTexts; }
    CFolderTreeCtrl* FolderTree() const override { return m_pFolderTree; }
    CQuarvGridCtrl* Grid() const override { return m_pGrid; }
    CQuarvStaticViewer* Viewer() const override { return m_pViewer; }
    CQuarvListCtrl* LogList() const override { return m_pLogList; }
    CRibbonBarCls* Ribbon() const { return m_wndRibbonBar; }
    CRibbonStatusBarCls* StatusBarCtrl() const { return m_wndStatusBar; }
    CCaptionBar* CaptionBar() const { return m_wndCaptionBar; }
    // Whether the window took its place and size from the last run's.
    bool RestoredGeometry() const { return m_restoredGeometry; }
    const FrameLayout& Layout() const { return *m_layout; }
    COutputWnd* m_pOutputWnd = nullptr;
    CQuarvStaticViewer* m_pViewer = nullptr;
    CQuarvListCtrl* m_pLogList = nullptr;
    CFileView* m_pFileView = nullptr;
    CFolderTreeCtrl* m_pFolderTree = nullptr;
    CQuarvelSDIPSTRepProjView* m_pView = nullptr;
    CQuarvGridCtrl* m_pGrid = nullptr;

signals:
    // A confirmed close: the application leaves its event loop with this code.
    void exitRequested(int code);

protected:
    platform::LRESULT HandleMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void contextMenuEvent(QContextMenuEvent*) override {}

private:
    void CreateRibbon();
    void CreateDockingPanes();
    void CreateCaptionBar();
    // The settings file of the options, or the application's settings.
    std::unique_ptr<QSettings> OpenSettings() const;
    void ShowSplash();
    // The preview may show pages from the temporary folder of the settings.
    void UpdatePreviewFolders();
    bool RefuseWhileBusy();
    std::vector<std::string> KeptFiles() const;
    platform::LRESULT OnFolderClick(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnItemClick(platform::WPARAM wParam);
    platform::LRESULT OnItemRClick(platform::WPARAM wParam);
    // A filter of the grid hid the row whose item the viewer shows: nothing
    // is selected any more, and the viewer says so.
    void OnGridFilterChanged();
    // Closes Stop's question when the work it asks about has ended (any thread).
    void WithdrawStopQuestion();

    RunSettings& m_settings;
    BusyFlag& m_busy;
    FrameOptions m_options;
    std::unique_ptr<QtPrompter> m_ownPrompter;
    platform::Prompter* m_prompter;
    CRibbonBarCls* m_wndRibbonBar = nullptr;
    CRibbonStatusBarCls* m_wndStatusBar = nullptr;
    CCaptionBar* m_wndCaptionBar = nullptr;
    QBasicTimer m_progressTimer;
    QBasicTimer m_updateTimer;
    QPointer<QSplashScreen> m_splash;
    std::unique_ptr<FrameLayout> m_layout;
    bool m_restoredGeometry = false;
    // Stop's question: not asked, open, or withdrawn while open (UI thread).
    enum class StopQuestion { None, Open, Withdrawn };
    StopQuestion m_stopQuestion = StopQuestion::None;
};
