#include "ui/recovery_work.h"

#include "app/busy_flag.h"
#include "platform/codepage.h"
#include "store/pst_class.h"
#include "ui/frame_sinks.h"
#include "ui/frame_access.h"

CRecoveryWork::CRecoveryWork(CQuarvFileSettingDlg::Choosers choosers, FileChooser fileChooser)
    : m_choosers(std::move(choosers)), m_fileChooser(std::move(fileChooser)) {}

CRecoveryWork::~CRecoveryWork() {
    // The frame stops and waits for the worker before it goes; should it not
    // have, the worker is still joined before the reader it uses is deleted.
    m_worker.Join();
    m_host.Delete();
}

void CRecoveryWork::Attach(FrameAccess& frame) {
    if (m_frame == &frame) return;
    m_frame = &frame;
    m_readerPrompter = std::make_unique<FramePrompter>(frame);
    m_host.SetBusyFlag(&frame.Busy());
    m_host.SetPrompter(m_readerPrompter.get());
    m_host.SetProgressWindow(&frame);
}

QString CRecoveryWork::ChooseFile(FrameAccess& frame, const FileChoice& choice) {
    return m_fileChooser ? m_fileChooser(frame.Window(), choice) : ChooseFileWithDialog(frame.Window(), choice);
}

std::string CRecoveryWork::StoreToKeep(FrameAccess& frame) const {
    if (const PstClass* reader = m_host.Reader(); reader && reader->m_storeFile.IsOpen())
        return reader->m_storeFile.Path();
    return platform::Utf16ToUtf8(frame.Settings().StorePath());
}

bool CRecoveryWork::RunSettingsDialog(FrameAccess& frame, RunSettings& settings) {
    FramePrompter prompter(frame);
    CQuarvFileSettingDlg dlg(settings, frame.Busy(), prompter, m_choosers, frame.Window());
    // Auto Detect may pick the store the current reader holds open.
    if (PstClass* reader = m_host.Reader()) dlg.SetHeldStore(&reader->m_storeFile);
    return dlg.exec() == QDialog::Accepted;
}

bool CRecoveryWork::StartScan(FrameAccess& frame) {
    Attach(frame);
    return m_scan.StartScan(frame);
}

bool CRecoveryWork::StartListing(FrameAccess& frame, HTREEITEM folder) {
    Attach(frame);
    return m_listing.StartListing(frame, folder);
}

bool CRecoveryWork::StartPreview(FrameAccess& frame, int rowData) {
    Attach(frame);
    return m_preview.StartPreview(frame, rowData);
}

bool CRecoveryWork::FollowPreview(FrameAccess& frame, int rowData) { return m_preview.FollowPreview(frame, rowData); }

void CRecoveryWork::StopWorker() {
    if (m_frame && m_frame->Busy().IsOperationActive()) m_frame->Busy().RequestStop();
    if (m_frame) m_worker.WaitUntilFinished(m_frame->Busy());
    m_worker.Join();
}

void CRecoveryWork::CloseReader() {
    // Closing is refused while an operation runs; should it come anyway (the
    // frame going away), the worker is stopped and waited for first.
    StopWorker();
    m_host.Delete();
}
