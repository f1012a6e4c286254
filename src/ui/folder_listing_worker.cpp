/*
 * Lists the items directly below a clicked folder into the grid on a worker thread. StartListing
 * gathers, on the UI thread, everything the worker needs (the reader, the folder's node index, its
 * label and its item count) and copies it into the worker's closure. ListFolderThread then drives
 * the progress bar, fills rows through a FrameListingSink, logs a hint, sets the caption and
 * always ends with EndOperation.
 */
#include "ui/folder_listing_worker.h"

#include "scan/folder_listing.h"
#include "scan/reader_host.h"
#include "scan/standard_tree.h"
#include "store/pst_class.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/frame_sinks.h"
#include "ui/frame_access.h"
#include "ui/worker_thread.h"

bool CFolderListing::StartListing(FrameAccess& frame, HTREEITEM folder) {
    PstClass* reader = m_host.Reader();
    if (!reader) return false;
    // What the worker needs is taken here, on the UI thread.
    const auto node = NodeIndexOfItemData(frame.FolderTree()->GetItemData(folder));
    // An item whose data names no node, or a node index past the reader's nodes, is refused before
    // any worker starts.
    if (!node || *node >= reader->m_nodes.size()) return false;
    const CString label = frame.FolderTree()->GetTreeItemText(folder);
    const std::uint64_t total = m_host.FolderItemCount(folder);
    FrameAccess* f = &frame;
    const std::size_t n = *node;
    // The frame is captured by pointer and the rest by value, so the worker reads no tree item.
    m_worker.Start([this, f, reader, n, label, total] { ListFolderThread(*f, *reader, n, label, total); });
    return true;
}

void CFolderListing::ListFolderThread(FrameAccess& frame, PstClass& reader, std::size_t node, CString label,
                                      std::uint64_t total) {
    // A folder without child nodes may still hold items whose node entries
    // are lost, when the node B-tree had a fault.
    if (reader.m_nodes[node].iFirstChild < 0 && !reader.NodeTreeFaulted()) {
        // Empty text ends the operation with no log line and no box.
        frame.EndOperation({});
        return;
    }
    frame.ShowProgress(true);
    frame.Send(platform::WM_PROGRESS_RANGE, 0, static_cast<platform::LPARAM>(total));
    FrameListingSink sink(frame, label, total);
    const std::size_t rows = ListFolderItems(reader, node, sink, &frame.Busy());
    sink.Finish();
    CString caption;
    if (rows > 0) {
        // For example, label "Inbox" with 12 rows gives "Inbox [12]"; with no rows the caption is
        // set empty.
        caption = label + u" [" + DecimalText(rows) + u"]";
        frame.LogLine(u"Click on emails items to see preview.");
    } else {
        frame.LogLine(u"Select another folder to recover items.");
    }
    // The bar is put at its end whatever count the walk reached.
    frame.Send(platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(total), 0);
    frame.SetCaptionText(caption);
    frame.EndOperation({});
}
