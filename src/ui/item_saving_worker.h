#pragma once
#include <memory>
#include <vector>

#include "platform/ustring.h"
#include "scan/item_saving.h"

class FrameAccess;
class CWorkerThread;
class PstClass;
class SaveService;

// The worker of Save and "Save as": saves the items of the folders it is
// given through a save service whose output folder is chosen, with progress,
// a log line per folder and per failed item, and a summary line and box.
class CItemSaving {
public:
    explicit CItemSaving(CWorkerThread& worker) : m_worker(worker) {}

    // Starts the worker; the busy flag is set. Everything it needs is handed
    // over here, taken on the UI thread.
    void Start(FrameAccess& frame, PstClass& reader, std::unique_ptr<SaveService> service,
               std::vector<SaveFolder> folders, CString outputFolder);

private:
    static void SaveThread(FrameAccess& frame, PstClass& reader, SaveService& service,
                           const std::vector<SaveFolder>& folders, const CString& outputFolder);

    CWorkerThread& m_worker;
};
