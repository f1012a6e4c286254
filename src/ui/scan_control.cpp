#include "ui/scan_control.h"

#include "app/busy_flag.h"
#include "app/temp_folder.h"
#include "scan/advanced_tree.h"
#include "scan/carved_listing.h"
#include "scan/fault_log.h"
#include "scan/reader_host.h"
#include "scan/standard_tree.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/frame_sinks.h"
#include "ui/frame_access.h"
#include "ui/worker_thread.h"

namespace {

const char16_t kAborted[] =
    u"Scanning process aborted for selected ost file, select another recovery mode or change the PST file type.";
const char16_t kCompleted[] =
    u"Scanning process completed for selected ost file, click on folder to see recovered email items.";
const char16_t kDeepCompleted[] = u"Scanning process completed for selected OST file.";
// A stopped scan is never reported as completed: the user must know that what
// is shown is only the part found before Stop.
const char16_t kStopped[] =
    u"Scanning process stopped for selected ost file, click on folder to see the email items recovered until then.";
const char16_t kDeepStopped[] = u"Scanning process stopped for selected OST file. Email items found until then: ";
// Stopped before anything could be shown: never "click on folder".
const char16_t kStoppedEmpty[] =
    u"Scanning process stopped for selected ost file before any email item was recovered. Run the scan again and let "
    u"it finish to see the email items.";

// The end message's note on what the reader passed over, as the log's
// "Damaged parts skipped: N." counts it; "" when it passed over nothing.
CString DamageNotice(const PstClass& reader) {
    const std::uint64_t count = DamagedPartCount(reader);
    if (count == 0) return CString();
    const CString what = count == 1
                             ? CString(u" damaged part of the file was skipped: what lay in it is not shown (the log "
                                       u"lists it).")
                             : CString(u" damaged parts of the file were skipped: what lay in them is not shown (the "
                                       u"log lists them).");
    return u"Items were recovered, but " + DecimalText(count) + what;
}

}  // namespace

bool CScanControl::StartScan(FrameAccess& frame) {
    const RunSettings& chosen = frame.Settings();
    const int mode = chosen.RecoveryMode();
    if (mode < 1 || mode > 3) return false;
    auto job = std::make_shared<OpenJob>();
    job->path = frame.ScanPath();
    job->settings = chosen;
    if (const char* spill = SpillFileName(mode)) {
        if (auto folder = tempfolder::GetTempFolder(chosen.TempPath(), &job->spillError))
            job->spillPath = *folder + spill;
    }
    // The previous worker has ended its operation; its thread is joined
    // before the previous reader goes.
    m_worker.Join();
    PstClass& reader = m_host.Create(chosen, job->spillPath);
    FrameAccess* f = &frame;
    PstClass* r = &reader;
    switch (mode) {
        case 1: m_worker.Start([this, f, r, job] { StandardScanThread(*f, *r, job); }); break;
        case 2: m_worker.Start([this, f, r, job] { AdvancedScanThread(*f, *r, job); }); break;
        case 3: m_worker.Start([this, f, r, job] { DeepScanThread(*f, *r, job); }); break;
    }
    return true;
}

void CScanControl::StandardScanThread(FrameAccess& frame, PstClass& reader, Job job) {
    FrameScanReport report(frame);
    frame.LogLine(u"PST file recovery starts in standard mode.");
    if (!OpenStoreStandard(reader, *job, report)) {
        LogReaderFaults(reader, report);
        ScanFailed(frame, reader, *job);
        return;
    }
    ShowTree(frame, reader, job->path, BuildStandardTree);
}

void CScanControl::AdvancedScanThread(FrameAccess& frame, PstClass& reader, Job job) {
    FrameScanReport report(frame);
    if (!OpenStoreAdvanced(reader, *job, report)) {
        LogReaderFaults(reader, report);
        ScanFailed(frame, reader, *job);
        return;
    }
    ShowTree(frame, reader, job->path, BuildAdvancedTree);
}

void CScanControl::DeepScanThread(FrameAccess& frame, PstClass& reader, Job job) {
    FrameScanReport report(frame);
    frame.LogLine(u"Selected corrupt ost file open in Deep mode.");
    if (!OpenStoreDeep(reader, *job, report)) {
        LogReaderFaults(reader, report);
        ScanFailed(frame, reader, *job);
        return;
    }
    frame.StopProgressTimer();
    // Logs its steps; the progress range becomes the number of carved heaps.
    const std::size_t n = store::recovery::CarveForDeepScan(reader, job->settings.Encryption(),
                                                            [&](const CString& line) { frame.LogLine(line); });
    // A Stop while carving keeps the heaps found until then: they are listed
    // whole (the list is as long as what was found, nothing more is swept).
    // A Stop while listing ends the listing with the rows shown so far.
    const bool stoppedWhileCarving = !KeepsRunning(&frame.Busy());
    const std::size_t rows = ShowCarvedItems(frame, reader, job->path, u"Total email items found:",
                                             stoppedWhileCarving ? nullptr : &frame.Busy());
    const bool stopped = !KeepsRunning(&frame.Busy());
    LogReaderFaults(reader, report);
    frame.Send(platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(n), 0);
    EndScan(frame, reader, stopped ? kDeepStopped + DecimalText(rows) + u"." : CString(kDeepCompleted), rows > 0);
}

std::size_t CScanControl::ShowCarvedItems(FrameAccess& frame, PstClass& reader, const CString& label,
                                          const CString& captionLead, const BusyFlag* busy) {
    FrameGridSink sink(frame);
    ListCarvedItems(reader, sink, busy);
    sink.Finish();
    std::size_t rows = 0;
    frame.RunOnUiThread([&] { rows = frame.Grid()->GetRowCount(); });
    if (rows == 0) return 0;
    frame.SetCaptionText(captionLead + u" [" + DecimalText(rows) + u"]");
    frame.RunOnUiThread([&] {
        // The tree only shows how many items were found: a click on it
        // lists nothing, the rows are in the grid already.
        CFolderTreeCtrl* tree = frame.FolderTree();
        HTREEITEM root = tree->InsertTreeItem(label, 0, 0, nullptr);
        HTREEITEM lost = tree->InsertTreeItem(u"Lost & Found", 0, 0, root, true);
        tree->SetTreeItemText(lost, tree->GetTreeItemText(lost) + u"[" + DecimalText(rows) + u"]");
        tree->SetItemBold(lost, 1);
        tree->ExpandTreeItem(root, true);
    });
    return rows;
}

void CScanControl::ShowTree(FrameAccess& frame, PstClass& reader, const CString& label, TreeBuilder build) {
    frame.StopProgressTimer();
    frame.Send(platform::WM_PROGRESS_RANGE, 0, 100);
    frame.LogLine(u"Displaying folder structure in tree control....");
    FrameTreeSink sink(frame, m_host);
    // A Stop during the open sequence (the Advanced sweep of a large store
    // takes minutes) keeps what was found until then: the tree is built from
    // it whole, as the Deep scan lists the heaps it carved, rather than not
    // at all. The walk costs little beside the sweep. A Stop during the walk
    // ends the walk, keeping the part built.
    // The reader itself reads nothing while stopped (folder names would be
    // lost): it stops watching the flag for the walk.
    const bool stoppedBefore = !KeepsRunning(&frame.Busy());
    if (stoppedBefore) reader.SetBusyFlag(nullptr);
    const FolderTreeStats stats = build(reader, label, sink, stoppedBefore ? nullptr : &frame.Busy());
    if (stoppedBefore) reader.SetBusyFlag(&frame.Busy());
    frame.RunOnUiThread([&] { frame.FolderTree()->viewport()->update(); });
    // Something found: a node below the root (a root alone, or the node the
    // Advanced sweep starts from, is no recovered folder or item).
    const bool shown = stats.processedEntries > 1;
    const bool stopped = !KeepsRunning(&frame.Busy());
    // Stopped with nothing found: no tree to invite a click on.
    if (stopped && !shown) frame.RunOnUiThread([&] { frame.FolderTree()->DeleteAllTreeItems(); });
    FrameScanReport report(frame);
    LogReaderFaults(reader, report);
    ScanSucceeded(frame, reader, stopped, shown);
}

void CScanControl::ScanFailed(FrameAccess& frame, const PstClass& reader, const OpenJob& job) {
    frame.StopProgressTimer();
    // A store that cannot be opened (another program holds it) or a spill
    // file that cannot be made is no reason to try another mode: the
    // message names what went wrong.
    const CString reason = OpenFailureReason(reader, job);
    const CString text =
        reason.empty() ? CString(kAborted) : u"Scanning process aborted for selected ost file: " + reason + u".";
    // The last step: the UI thread deletes the reader, and the spill file
    // when the sequence had made it; the operation is over.
    frame.EndOperation(text, [&] { m_host.Delete(job.spillCreated); });
}

void CScanControl::ScanSucceeded(FrameAccess& frame, const PstClass& reader, bool stopped, bool shown) {
    frame.Send(platform::WM_PROGRESS_POS, 100, 0);
    if (shown || !stopped) frame.SetCaptionText(u"Click on folder to see recovered emails.");
    EndScan(frame, reader, !stopped ? kCompleted : shown ? kStopped : kStoppedEmpty, shown);
}

void CScanControl::EndScan(FrameAccess& frame, const PstClass& reader, const CString& end, bool recovered) {
    // What the reader passed over, when items were shown all the same, and
    // a store that another program changed while it was read: the end says so.
    CString note = recovered ? DamageNotice(reader) : CString();
    const CString change = StoreChangeNotice(reader);
    if (!change.empty()) note = note.empty() ? change : note + u" " + change;
    frame.EndOperation(end, {}, note);
}
