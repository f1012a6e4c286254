#pragma once
#include <memory>
#include <string>
#include <vector>

#include "scan/reader_host.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/file_chooser.h"
#include "ui/folder_listing_worker.h"
#include "ui/item_saving_worker.h"
#include "ui/item_preview_worker.h"
#include "ui/recovery_hooks.h"
#include "ui/save_rows.h"
#include "ui/scan_control.h"
#include "ui/worker_thread.h"

// The store side of the window, put together: the settings dialog, the
// reader host, the scan control, the folder listing and the commands that
// use the reader, each with its entry.
//
// Threads: only the UI thread creates and deletes the reader (through the
// host). A worker gets, when it starts, everything it needs and never reads
// a widget or the frame's settings; every window update runs on the UI
// thread while the worker waits. A worker's last step, also on the UI
// thread, ends the operation, so no command can start, close or delete
// anything under a worker that is still winding down after a Stop.
class CRecoveryWork : public RecoveryHooks {
public:
    // `fileChooser`: the dialogs of snapshot Load and Save, Export and Log;
    // empty: the platform's file dialog.
    explicit CRecoveryWork(CQuarvFileSettingDlg::Choosers choosers = {}, FileChooser fileChooser = {});
    ~CRecoveryWork() override;

    bool RunSettingsDialog(FrameAccess& frame, RunSettings& settings) override;
    bool StartScan(FrameAccess& frame) override;
    bool StartListing(FrameAccess& frame, HTREEITEM folder) override;
    bool StartPreview(FrameAccess& frame, int rowData) override;
    bool FollowPreview(FrameAccess& frame, int rowData) override;

    void SaveItems(FrameAccess& frame) override;
    void SearchMessages(FrameAccess& frame) override;
    void ExportListToHtml(FrameAccess& frame) override;
    void SaveLog(FrameAccess& frame) override;
    void LoadSnapshot(FrameAccess& frame) override;
    void SaveSnapshot(FrameAccess& frame) override;
    void ItemContextMenu(FrameAccess& frame, std::size_t row) override;
    // Saves the items of grid rows (GridRow::rowData: node indexes, or carved
    // indexes after a Deep scan) into a folder the user chooses. UI thread.
    void SaveRowsAs(FrameAccess& frame, std::vector<int> rowData, SaveRowsFormat format);

    std::vector<std::string> OpenReaderFiles() const override { return m_host.KeptFiles(); }
    void StopWorker() override;
    void CloseReader() override;

    ReaderHost& Host() { return m_host; }
    const ReaderHost& Host() const { return m_host; }
    // UI thread, while no worker runs.
    PstClass* Reader() const { return m_host.Reader(); }
    std::uint64_t FolderItemCount(HTREEITEM folder) const { return m_host.FolderItemCount(folder); }
    const RunSettings& ScanSettings() const { return m_host.ScanSettings(); }

private:
    // What the host gives each new reader: the frame's busy flag, box and
    // progress; set once a frame asks for work.
    void Attach(FrameAccess& frame);
    QString ChooseFile(FrameAccess& frame, const FileChoice& choice);
    // The store an output must never replace: the one the reader holds, or
    // else the one the settings name.
    std::string StoreToKeep(FrameAccess& frame) const;
    // Save's and "Save as"'s common steps: the output folder, refused inside
    // the temporary folder or on the store; then the worker.
    void StartSaving(FrameAccess& frame, std::vector<SaveFolder> folders, SaveRowsFormat format);

    CQuarvFileSettingDlg::Choosers m_choosers;
    FileChooser m_fileChooser;
    FrameAccess* m_frame = nullptr;
    std::unique_ptr<platform::Prompter> m_readerPrompter;
    ReaderHost m_host;
    CWorkerThread m_worker;
    CScanControl m_scan{m_host, m_worker};
    CFolderListing m_listing{m_host, m_worker};
    CItemSaving m_saving{m_worker};
    CItemPreview m_preview{m_host, m_worker,
                           [this](FrameAccess& frame, const FileChoice& choice) { return ChooseFile(frame, choice); }};
};
