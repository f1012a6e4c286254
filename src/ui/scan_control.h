#pragma once
#include <memory>

#include "scan/open_store.h"
#include "scan/standard_tree.h"

class BusyFlag;
class FrameAccess;
class CWorkerThread;
class PstClass;
class ReaderHost;

// Scan control: Open's hand-over to the scan of the chosen mode. One
// dispatch by mode, one open sequence (src/scan/open_store_*.cpp) and one
// worker per mode, and the two ends every scan shares.
//
// The reader is created by the host on the UI thread before the worker
// starts; the worker only uses it. A worker whose open sequence fails asks
// the UI thread to delete it, in its last step, which also ends the
// operation.
class CScanControl {
public:
    CScanControl(ReaderHost& host, CWorkerThread& worker) : m_host(host), m_worker(worker) {}

    // Starts the scan of frame.Settings()' recovery mode on the store
    // frame.ScanPath(). The busy flag is set; false: not started.
    bool StartScan(FrameAccess& frame);

    // The Deep results of a reader whose carved references are in: one grid
    // row per carved heap that reads and is accepted, then, when there are
    // any, the caption `captionLead` + " [rows]" and the tree that only
    // counts them (the root `label`, "Lost & Found[rows]" bold below it).
    // The Deep scan (from its worker) and a Deep snapshot's load (on the UI
    // thread) show their rows this way. The listing ends early when `busy`
    // is stopped (null: never). Returns the number of rows.
    static std::size_t ShowCarvedItems(FrameAccess& frame, PstClass& reader, const CString& label,
                                       const CString& captionLead, const BusyFlag* busy);

private:
    using Job = std::shared_ptr<OpenJob>;
    void StandardScanThread(FrameAccess& frame, PstClass& reader, Job job);
    void AdvancedScanThread(FrameAccess& frame, PstClass& reader, Job job);
    void DeepScanThread(FrameAccess& frame, PstClass& reader, Job job);
    // The tree step of the Standard and Advanced scans, then the success end.
    using TreeBuilder = FolderTreeStats (*)(PstClass&, const CString&, FolderTreeSink&, const BusyFlag*);
    void ShowTree(FrameAccess& frame, PstClass& reader, const CString& label, TreeBuilder build);
    // The ends of a scan, from its worker.
    void ScanFailed(FrameAccess& frame, const PstClass& reader, const OpenJob& job);
    // The end of a scan that built its tree; `stopped`: Stop ended it early;
    // `shown`: the tree shows something.
    void ScanSucceeded(FrameAccess& frame, const PstClass& reader, bool stopped, bool shown);
    // The last step of a scan that was not aborted: `end` in the log and a
    // box, with, when `recovered` (something is shown), the count of damaged
    // parts the reader skipped, and the notice that the store changed while
    // it was read.
    void EndScan(FrameAccess& frame, const PstClass& reader, const CString& end, bool recovered);

    ReaderHost& m_host;
    CWorkerThread& m_worker;
};
