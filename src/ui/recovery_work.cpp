#include "ui/recovery_work.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <unistd.h>

#include "app/busy_flag.h"
#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "store/pst_class.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/main_frame.h"
#include "scan/folder_listing.h"
#include "scan/standard_tree.h"
#include "ui/panes.h"

using platform::MbAnswer;
using platform::MbButtons;
using platform::MbIcon;

namespace {

const char16_t kAborted[] =
    u"Scanning process aborted for selected ost file, select another recovery mode or change the PST file type.";
const char16_t kCompleted[] =
    u"Scanning process completed for selected ost file, click on folder to see recovered email items.";

// The reader's message box is the frame's.
class FramePrompter : public platform::Prompter {
public:
    explicit FramePrompter(CMainFrame& frame) : m_frame(frame) {}
    MbAnswer Ask(const CString& text, const CString&, MbIcon icon, MbButtons buttons) override {
        return m_frame.MessageBox(text, icon, buttons);
    }

private:
    CMainFrame& m_frame;
};

CString Number(std::uint64_t n) { return platform::Utf8ToUtf16(std::to_string(n)); }

// Inserts the scan's folders into the frame's tree on the UI thread.
class FrameTreeSink : public FolderTreeSink {
public:
    FrameTreeSink(CMainFrame& frame, std::unordered_map<HTREEITEM, std::uint64_t>& counts)
        : m_frame(frame), m_counts(counts) {}

    HTREEITEM InsertFolder(HTREEITEM parent, const CString& label, int image, std::size_t node) override {
        HTREEITEM item = nullptr;
        m_frame.RunOnUiThread([&] {
            CFolderTreeCtrl* tree = m_frame.m_pFolderTree;
            item = tree->InsertTreeItem(label, image, image, parent, parent != nullptr);
            tree->SetItemData(item, NodeItemData(node));
            if (parent) tree->ExpandTreeItem(parent, true);
            else tree->scrollTo(tree->QtModel()->IndexOf(item));
        });
        return item;
    }
    void SetFolderCount(HTREEITEM folder, std::uint64_t count) override {
        m_frame.RunOnUiThread([&] {
            m_counts[folder] = count;
            m_frame.m_pFolderTree->SetItemBold(folder, 1);
        });
    }
    void Progress(std::uint64_t percent) override {
        m_frame.Send(platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(percent), 0);
    }

private:
    CMainFrame& m_frame;
    std::unordered_map<HTREEITEM, std::uint64_t>& m_counts;
};

// Adds the listing's rows to the frame's grid on the UI thread.
class FrameListingSink : public FolderListingSink {
public:
    FrameListingSink(CMainFrame& frame, const CString& label, std::uint64_t total)
        : m_frame(frame), m_label(label), m_total(total) {}

    std::size_t AddSummaryRow(const SummaryFields& summary, int rowData) override {
        std::size_t rows = 0;
        m_frame.RunOnUiThread([&] {
            m_frame.m_pGrid->AddSummaryRow(summary, rowData);
            rows = m_frame.m_pGrid->GetRowCount();
            m_frame.m_pGrid->viewport()->update();
        });
        lastCaption = m_label + u" [" + Number(rows) + u" / " + Number(m_total) + u"]";
        m_frame.SetCaptionText(lastCaption);
        return rows;
    }
    void Progress(std::uint64_t processed) override {
        m_frame.Send(platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(processed), 0);
    }

    CString lastCaption;

private:
    CMainFrame& m_frame;
    CString m_label;
    std::uint64_t m_total;
};

}  // namespace

// What a scan worker is given when it starts, and what it leaves for the
// UI thread's last step.
struct CRecoveryWork::ScanJob {
    CString path;
    RunSettings settings;
    std::string spillPath;
    bool spillCreated = false;
};

CRecoveryWork::CRecoveryWork(CQuarvFileSettingDlg::Choosers choosers) : m_choosers(std::move(choosers)) {}

CRecoveryWork::~CRecoveryWork() {
    JoinWorker();
    DeleteReader();
}

bool CRecoveryWork::RunSettingsDialog(CMainFrame& frame, RunSettings& settings) {
    FramePrompter prompter(frame);
    CQuarvFileSettingDlg dlg(settings, frame.Busy(), prompter, m_choosers, &frame);
    return dlg.exec() == QDialog::Accepted;
}

std::uint64_t CRecoveryWork::FolderItemCount(HTREEITEM folder) const {
    auto it = m_folderItemCounts.find(folder);
    return it == m_folderItemCounts.end() ? 0 : it->second;
}

std::vector<std::string> CRecoveryWork::OpenReaderFiles() const {
    if (!m_pPst || m_spillPath.empty()) return {};
    return {m_spillPath};
}

void CRecoveryWork::DeleteReader() {
    if (!m_pPst) return;
    m_pPst->CloseStoreFile();
    m_pPst.reset();
    m_spillPath.clear();
}

void CRecoveryWork::JoinWorker() {
    if (m_worker.joinable()) m_worker.join();
}

void CRecoveryWork::WaitForWorker() {
    // The worker's updates run on this thread, so it is pumped while waiting;
    // the operation ends with the worker's last step.
    if (m_frame && m_worker.joinable()) {
        while (m_frame->Busy().IsOperationActive()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    JoinWorker();
}

void CRecoveryWork::CloseReader() {
    // Closing is refused while an operation runs; should it come anyway (the
    // frame going away), the worker is stopped and waited for first.
    if (m_frame && m_worker.joinable() && m_frame->Busy().IsOperationActive()) m_frame->Busy().RequestStop();
    WaitForWorker();
    DeleteReader();
}

// --- the scan -------------------------------------------------------------------------

bool CRecoveryWork::StartScan(CMainFrame& frame) {
    // The Advanced and Deep scans come with their own workers; until then only
    // the Standard mode starts.
    const RunSettings& chosen = frame.Settings();
    if (chosen.RecoveryMode() != 1) return false;
    JoinWorker();
    m_frame = &frame;

    auto job = std::make_shared<ScanJob>();
    job->path = frame.m_strScanPath;
    job->settings = chosen;
    std::string error;
    if (auto folder = tempfolder::GetTempFolder(chosen.TempPath(), &error)) job->spillPath = *folder + "stdTmp.txt";

    // The previous reader goes, the new one is made for the chosen file type.
    DeleteReader();
    m_folderItemCounts.clear();
    m_scanSettings = chosen;
    if (chosen.FileType() == 1) m_pPst = std::make_unique<Pst32Class>();
    else m_pPst = std::make_unique<PstClass>();
    m_readerPrompter = std::make_unique<FramePrompter>(frame);
    m_pPst->SetBusyFlag(&frame.Busy());
    m_pPst->SetPrompter(m_readerPrompter.get());
    m_pPst->m_hProgressWnd = &frame;
    m_spillPath = job->spillPath;

    m_worker = std::thread(&CRecoveryWork::StandardScanThread, this, &frame, m_pPst.get(), std::move(job));
    return true;
}

bool CRecoveryWork::OpenStoreStandard(CMainFrame& frame, PstClass& reader, ScanJob& job) {
    const RunSettings& s = job.settings;
    if (!reader.OpenStoreFile(job.path)) return false;
    frame.LogLine(u"Checking ost file integrity....");
    if (s.AdjustFactor() == 1) {
        frame.LogLine(u"Checking adjustment factor in ost file....");
        reader.m_nBaseOffset = reader.FindStoreBase(s.Encryption());
    }
    frame.LogLine(u"Reading ost file header....");
    if (reader.ReadHeader(static_cast<std::uint8_t>(s.Encryption() & 0xFF)) == 0) return false;
    frame.LogLine(u"Creating folder structure for ost file....");
    if (reader.LoadNodeTree() == 0) return false;
    if (job.spillPath.empty() || !reader.m_spillFile.Open(job.spillPath, platform::RwFile::Mode::CreateTruncate))
        return false;
    job.spillCreated = true;
    frame.LogLine(u"Parsing file....");
    if (reader.LoadBlockTree() == 0) return false;
    frame.LogLine(u"Loading file attributes....");
    if (reader.LoadNamedPropertyMap() == -1) return false;
    frame.LogLine(u"Generating folder structure for corrupt ost file.....");
    reader.m_nodes = reader.BuildFolderHierarchy();
    return true;
}

void CRecoveryWork::StandardScanThread(CMainFrame* frame, PstClass* reader, std::shared_ptr<ScanJob> job) {
    frame->LogLine(u"PST file recovery starts in standard mode.");
    if (!OpenStoreStandard(*frame, *reader, *job)) {
        ScanFailed(*frame, *job);
        return;
    }
    frame->RunOnUiThread([frame] { frame->StopProgressTimer(); });
    frame->Send(platform::WM_PROGRESS_RANGE, 0, 100);
    frame->LogLine(u"Displaying folder structure in tree control....");
    FrameTreeSink sink(*frame, m_folderItemCounts);
    BuildStandardTree(*reader, job->path, sink, &frame->Busy());
    frame->RunOnUiThread([frame] { frame->m_pFolderTree->viewport()->update(); });
    ScanSucceeded(*frame);
}

void CRecoveryWork::ScanFailed(CMainFrame& frame, ScanJob& job) {
    frame.Busy().RequestStop();
    frame.RunOnUiThread([&] {
        frame.StopProgressTimer();
        frame.StatusBarCtrl()->m_wndProgress.hide();
    });
    frame.LogLine(kAborted);
    frame.MessageBox(kAborted);
    // The last step: the UI thread deletes the reader and the spill file it
    // had begun, and the operation is over.
    frame.RunOnUiThread([&] {
        DeleteReader();
        if (job.spillCreated) ::unlink(job.spillPath.c_str());
        frame.Busy().OperationFinished();
        frame.UpdateCommandUI();
    });
}

void CRecoveryWork::ScanSucceeded(CMainFrame& frame) {
    frame.Send(platform::WM_PROGRESS_POS, 100, 0);
    frame.RunOnUiThread([&] { frame.StatusBarCtrl()->m_wndProgress.hide(); });
    frame.Busy().RequestStop();
    frame.SetCaptionText(u"Click on folder to see recovered emails.");
    frame.LogLine(kCompleted);
    frame.MessageBox(kCompleted);
    frame.RunOnUiThread([&] {
        frame.Busy().OperationFinished();
        frame.UpdateCommandUI();
    });
}

// --- the folder listing -----------------------------------------------------------------

bool CRecoveryWork::StartListing(CMainFrame& frame, HTREEITEM folder) {
    if (!m_pPst) return false;
    const auto node = NodeIndexOfItemData(frame.m_pFolderTree->GetItemData(folder));
    if (!node || *node >= m_pPst->m_nodes.size()) return false;
    JoinWorker();
    m_frame = &frame;
    const CString label = frame.m_pFolderTree->GetTreeItemText(folder);
    m_worker = std::thread(&CRecoveryWork::ListFolderThread, this, &frame, m_pPst.get(), *node, label,
                           FolderItemCount(folder));
    return true;
}

void CRecoveryWork::ListFolderThread(CMainFrame* frame, PstClass* reader, std::size_t node, CString label,
                                     std::uint64_t total) {
    auto finish = [frame] {
        frame->RunOnUiThread([frame] {
            frame->Busy().OperationFinished();
            frame->UpdateCommandUI();
        });
    };
    if (reader->m_nodes[node].iFirstChild < 0) {
        finish();
        return;
    }
    frame->RunOnUiThread([frame] { frame->StatusBarCtrl()->m_wndProgress.show(); });
    frame->Send(platform::WM_PROGRESS_RANGE, 0, static_cast<platform::LPARAM>(total));
    FrameListingSink sink(*frame, label, total);
    const std::size_t rows = ListFolderItems(*reader, node, sink, &frame->Busy());
    if (rows > 0) {
        sink.lastCaption = label + u" [" + Number(rows) + u"]";
        frame->LogLine(u"Click on emails items to see preview.");
    } else {
        frame->LogLine(u"Select another folder to recover items.");
    }
    frame->Send(platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(total), 0);
    frame->RunOnUiThread([frame] { frame->StatusBarCtrl()->m_wndProgress.hide(); });
    frame->SetCaptionText(sink.lastCaption);
    frame->Busy().RequestStop();
    finish();
}
