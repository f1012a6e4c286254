#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/run_settings.h"
#include "platform/ustring.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/recovery_hooks.h"

class PstClass;

// The store side of the window: the settings dialog, the store reader and the
// workers of the Standard scan and the folder listing.
//
// Threads: only the UI thread creates and deletes the reader. A worker gets,
// when it starts, everything it needs (the scan's settings, the node index
// and label of a folder) and never reads a widget or the frame's settings;
// every tree, grid, caption, log and progress update runs on the UI thread
// while the worker waits. A worker's last step, also on the UI thread, ends
// the operation, so no command can start, close or delete anything under a
// worker that is still winding down after a Stop.
class CRecoveryWork : public RecoveryHooks {
public:
    explicit CRecoveryWork(CQuarvFileSettingDlg::Choosers choosers = {});
    ~CRecoveryWork() override;

    bool RunSettingsDialog(CMainFrame& frame, RunSettings& settings) override;
    bool StartScan(CMainFrame& frame) override;
    bool StartListing(CMainFrame& frame, HTREEITEM folder) override;
    bool StartPreview(CMainFrame&, int) override { return false; }
    void RunCommand(CMainFrame&, int) override {}
    std::vector<std::string> OpenReaderFiles() const override;
    void CloseReader() override;

    // UI thread, while no worker runs.
    PstClass* Reader() const { return m_pPst.get(); }
    std::uint64_t FolderItemCount(HTREEITEM folder) const;
    // The settings the current reader's scan was started with.
    const RunSettings& ScanSettings() const { return m_scanSettings; }
    // Waits, pumping the UI thread's events, until the last worker has finished.
    void WaitForWorker();

private:
    struct ScanJob;
    void StandardScanThread(CMainFrame* frame, PstClass* reader, std::shared_ptr<ScanJob> job);
    bool OpenStoreStandard(CMainFrame& frame, PstClass& reader, ScanJob& job);
    void ScanFailed(CMainFrame& frame, ScanJob& job);
    void ScanSucceeded(CMainFrame& frame);
    void ListFolderThread(CMainFrame* frame, PstClass* reader, std::size_t node, CString label,
                          std::uint64_t total);
    void DeleteReader();
    void JoinWorker();

    CQuarvFileSettingDlg::Choosers m_choosers;
    std::unique_ptr<PstClass> m_pPst;
    std::unique_ptr<platform::Prompter> m_readerPrompter;
    RunSettings m_scanSettings;
    std::string m_spillPath;  // of the current reader
    // Messages directly inside a folder item, for the listing's progress range.
    std::unordered_map<HTREEITEM, std::uint64_t> m_folderItemCounts;
    std::thread m_worker;
    CMainFrame* m_frame = nullptr;  // of the last worker
};
