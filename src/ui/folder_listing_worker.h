#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/ustring.h"
#include "model/folder_tree_model.h"

class CMainFrame;
class CWorkerThread;
class PstClass;
class ReaderHost;

// The folder click's worker: lists the items directly below the folder in
// the grid (scan/folder_listing.h does the walk).
class CFolderListing {
public:
    CFolderListing(ReaderHost& host, CWorkerThread& worker) : m_host(host), m_worker(worker) {}

    // Starts the listing of a folder item of the tree; the busy flag is set.
    // False (not started) when the item names no node of the reader.
    bool StartListing(CMainFrame& frame, HTREEITEM folder);

private:
    void ListFolderThread(CMainFrame& frame, PstClass& reader, std::size_t node, CString label,
                          std::uint64_t total);

    ReaderHost& m_host;
    CWorkerThread& m_worker;
};
