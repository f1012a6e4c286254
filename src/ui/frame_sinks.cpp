/*
 * Carries out the window-side sinks that scan workers call. The tree sink's calls wrap their work
 * in RunOnUiThread and capture by reference; `item` is read after that call returns, so the lambda
 * has run by then. The grid sink passes each row to a RowBatcher. The batcher's callback makes
 * room in the grid once, adds the batch, calls BatchShown and then posts the progress. The listing
 * sink overrides BatchShown to keep the caption current.
 */
#include "ui/frame_sinks.h"

#include <algorithm>
#include <string>

#include "platform/codepage.h"
#include "scan/reader_host.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/frame_access.h"

// The number goes to std::to_string and then from UTF-8 to UTF-16, so 1234 becomes u"1234" with no
// digit grouping.
CString DecimalText(std::uint64_t n) { return platform::Utf8ToUtf16(std::to_string(n)); }

HTREEITEM FrameTreeSink::InsertFolder(HTREEITEM parent, const CString& label, int image, std::size_t node) {
    HTREEITEM item = nullptr;
    m_frame.RunOnUiThread([&] {
        CFolderTreeCtrl* tree = m_frame.FolderTree();
        item = tree->InsertTreeItem(label, image, image, parent, parent != nullptr);
        // The scan's node index is stored as the item's data, so a later click on the item can be
        // mapped back to its node.
        tree->SetItemData(item, NodeItemData(node));
        // A child folder opens its parent so that the new folder can be seen; a root folder is
        // scrolled into view instead.
        if (parent) tree->ExpandTreeItem(parent, true);
        else tree->scrollTo(tree->QtModel()->IndexOf(item));
    });
    return item;
}

void FrameTreeSink::SetFolderCount(HTREEITEM folder, std::uint64_t count) {
    m_frame.RunOnUiThread([&] {
        m_host.SetFolderItemCount(folder, count);
        m_frame.FolderTree()->SetItemBold(folder, 1);
    });
}

void FrameTreeSink::CheckFolder(HTREEITEM folder) {
    m_frame.RunOnUiThread([&] { m_frame.FolderTree()->SetItemCheck(folder, 1); });
}

void FrameTreeSink::Progress(std::uint64_t percent) {
    m_frame.Send(platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(percent), 0);
}

FrameGridSink::FrameGridSink(FrameAccess& frame, std::uint64_t expected)
    : m_frame(frame), m_expected(expected),
      m_batcher(
          frame.Window(),
          [this](std::vector<SummaryRow>& rows, std::uint64_t processed) {
              // An empty batch leaves the grid alone, but the progress below is still posted.
              if (!rows.empty()) {
                  if (m_expected) {
                      // Room is made with the first non-empty batch only, and never for more than
                      // kMaxReservedRows. Setting m_expected to 0 keeps later batches from
                      // reserving again.
                      m_frame.Grid()->ReserveRows(static_cast<std::size_t>(
                          std::min<std::uint64_t>(m_expected, MessageGridModel::kMaxReservedRows)));
                      m_expected = 0;
                  }
                  m_frame.Grid()->AddSummaryRows(rows);
                  BatchShown();
              }
              m_frame.Send(platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(processed), 0);
          },
          frame.RowsPerBatch()) {}

std::size_t FrameGridSink::AddSummaryRow(const SummaryFields& summary, int rowData) {
    m_batcher.Add(SummaryRow{summary, rowData});
    // This is the count handed to the batcher, which can be ahead of the rows the grid shows so
    // far.
    return m_batcher.Added();
}

void FrameGridSink::Progress(std::uint64_t processed) { m_batcher.Progress(processed); }

void FrameListingSink::BatchShown() {
    // With label "Inbox", 200 rows in the grid and a total of 950, the caption reads "Inbox [200 /
    // 950]".
    m_frame.SetCaptionText(m_label + u" [" + DecimalText(m_frame.Grid()->GetRowCount()) + u" / " +
                           DecimalText(m_total) + u"]");
}

void FrameScanReport::LogLine(const CString& text) { m_frame.LogLine(text); }

void FrameScanReport::MessageBox(const CString& text) { m_frame.MessageBox(text); }

platform::MbAnswer FramePrompter::Ask(const CString& text, const CString&, platform::MbIcon icon,
                                      platform::MbButtons buttons) {
    // The caption argument is ignored; only text, icon and buttons reach the frame's box.
    return m_frame.MessageBox(text, icon, buttons);
}
