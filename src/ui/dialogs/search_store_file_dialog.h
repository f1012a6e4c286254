#pragma once
#include <QBasicTimer>
#include <QDialog>

#include <atomic>
#include <functional>
#include <thread>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "platform/prompter.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;

// "Search OST files": finds store files below a folder on a worker thread and
// lets the user take one as the store path of the settings being edited.
//
// The busy flag is held while the walk runs: it is the walk's stop signal and
// keeps a second walk from starting. The worker touches no control; every
// update (rows, status line, buttons) runs on the UI thread while it waits.
// The dialog cannot be closed while a walk runs, so the worker never outlives
// its controls.
class CQuarvSearchPSTFileDlg : public QDialog {
    Q_OBJECT
public:
    // Picks a folder; empty when cancelled. Null: the platform's folder dialog.
    using FolderChooser = std::function<QString(QWidget* owner, const QString& title)>;

    CQuarvSearchPSTFileDlg(RunSettings& settings, BusyFlag& busy, platform::Prompter& prompter,
                           FolderChooser chooseFolder = nullptr, QWidget* parent = nullptr);
    ~CQuarvSearchPSTFileDlg() override;

    void BrowseSearchFolder();
    void StartStoreFileSearch();
    void StopStoreFileSearch();
    void AcceptStoreFile();
    void reject() override;  // Cancel and the close box

    // 0 when a row holds exactly that path, 1 otherwise.
    int IsPathListed(const QString& path) const;
    bool Searching() const { return m_searching; }

    QLabel* StatusLine() const { return m_status; }
    QLineEdit* FolderEdit() const { return m_folderEdit; }
    QPushButton* BrowseButton() const { return m_browse; }
    QToolButton* SearchButton() const { return m_search; }
    QPushButton* StopButton() const { return m_stop; }
    QProgressBar* Progress() const { return m_progress; }
    QTreeWidget* List() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void StoreFileSearchThread(const std::string& folder);
    void SetSearching(bool on);
    // Runs fn on the UI thread and waits for it.
    void OnUi(const std::function<void()>& fn);

    RunSettings& m_settings;
    BusyFlag& m_busy;
    platform::Prompter& m_prompter;
    FolderChooser m_chooseFolder;
    QLabel* m_status;
    QLineEdit* m_folderEdit;
    QPushButton* m_browse;
    QToolButton* m_search;
    QPushButton* m_stop;
    QProgressBar* m_progress;
    QTreeWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QBasicTimer m_timer;  // timer 1000: the progress bar creeps
    std::thread m_worker;
    bool m_searching = false;  // UI thread only
};
