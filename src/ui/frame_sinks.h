#pragma once
#include <cstdint>

#include "platform/prompter.h"
#include "scan/folder_listing.h"
#include "scan/open_store.h"
#include "scan/standard_tree.h"
#include "ui/row_batcher.h"

class FrameAccess;
class ReaderHost;

// How a worker reaches the window: every call runs on the UI thread while
// the worker waits. The tree builders, the listings, the open sequences and
// the reader's one message box each get the one they need.

// Inserts a scan's folders into the frame's tree and keeps their message
// counts in the reader host.
class FrameTreeSink : public FolderTreeSink {
public:
    FrameTreeSink(FrameAccess& frame, ReaderHost& host) : m_frame(frame), m_host(host) {}
    HTREEITEM InsertFolder(HTREEITEM parent, const CString& label, int image, std::size_t node) override;
    void SetFolderCount(HTREEITEM folder, std::uint64_t count) override;
    void CheckFolder(HTREEITEM folder) override;
    void Progress(std::uint64_t percent) override;

private:
    FrameAccess& m_frame;
    ReaderHost& m_host;
};

// Adds rows to the frame's grid in batches (the Deep scan's carved rows; the
// caption is set once, when that listing ends). The progress goes over with
// the rows. Finish, on the worker, hands over the last rows and returns once
// they are shown.
class FrameGridSink : public FolderListingSink {
public:
    // `expected`: the rows the listing may bring, for the grid to make room.
    explicit FrameGridSink(FrameAccess& frame, std::uint64_t expected = 0);
    // Returns the rows handed over so far.
    std::size_t AddSummaryRow(const SummaryFields& summary, int rowData) override;
    void Progress(std::uint64_t processed) override;
    void Finish() { m_batcher.Finish(); }

protected:
    // Runs on the UI thread after each batch was added to the grid.
    virtual void BatchShown() {}

    FrameAccess& m_frame;

private:
    std::uint64_t m_expected;  // made room for with the first batch, then 0
    RowBatcher<SummaryRow> m_batcher;
};

// Adds a folder listing's rows to the frame's grid, with the caption
// "label [rows / total]" after each batch.
class FrameListingSink : public FrameGridSink {
public:
    FrameListingSink(FrameAccess& frame, const CString& label, std::uint64_t total)
        : FrameGridSink(frame, total), m_label(label), m_total(total) {}

private:
    void BatchShown() override;

    CString m_label;
    std::uint64_t m_total;
};

// An open sequence's log lines and boxes.
class FrameScanReport : public ScanReport {
public:
    explicit FrameScanReport(FrameAccess& frame) : m_frame(frame) {}
    void LogLine(const CString& text) override;
    void MessageBox(const CString& text) override;

private:
    FrameAccess& m_frame;
};

// The reader's message box is the frame's.
class FramePrompter : public platform::Prompter {
public:
    explicit FramePrompter(FrameAccess& frame) : m_frame(frame) {}
    platform::MbAnswer Ask(const CString& text, const CString& caption, platform::MbIcon icon,
                           platform::MbButtons buttons) override;

private:
    FrameAccess& m_frame;
};

CString DecimalText(std::uint64_t n);
