#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "model/folder_tree_model.h"

class CMainFrame;

// What the frame needs from the parts that work on a store: the settings
// dialog, the reader host, the scan control, the workers and the commands
// that use the reader. The frame runs the checks every command shares (the
// busy flag, the settings of Open) and resets the window; each entry below
// does the command's own work. Without hooks (no reader built in) the
// commands stop after their checks.
class RecoveryHooks {
public:
    virtual ~RecoveryHooks() = default;

    // The settings dialog on a copy of the run settings; true on OK.
    virtual bool RunSettingsDialog(CMainFrame& frame, RunSettings& settings) = 0;
    // Creates the reader for the committed settings and starts the scan
    // worker of their mode. The busy flag is set; false (not started) has
    // the frame clear it again.
    virtual bool StartScan(CMainFrame& frame) = 0;
    // Starts the listing worker for a folder item; the busy flag is set.
    virtual bool StartListing(CMainFrame& frame, HTREEITEM folder) = 0;
    // Starts the preview worker for a grid row's data; the busy flag is set.
    // The row's texts are the frame's m_previewRowTexts.
    virtual bool StartPreview(CMainFrame& frame, int rowData) = 0;
    // A row clicked while a preview runs: true when it is taken as the next
    // preview (the running one's result is then never shown); false refuses
    // the click as any other busy click.
    virtual bool FollowPreview(CMainFrame&, int) { return false; }

    // One entry per command, each reached once the frame's busy check has
    // passed (the flag is not set for them: each sets it as its work needs).
    virtual void SaveItems(CMainFrame& frame) = 0;         // ribbon "Save" (315)
    virtual void SearchMessages(CMainFrame& frame) = 0;    // "Search" (316)
    virtual void ExportListToHtml(CMainFrame& frame) = 0;  // "Export" (343)
    virtual void SaveLog(CMainFrame& frame) = 0;           // "Log" (317)
    virtual void LoadSnapshot(CMainFrame& frame) = 0;      // snapshot "Load" (318)
    virtual void SaveSnapshot(CMainFrame& frame) = 0;      // snapshot "Save" (319)
    // The grid's context menu over row `row` (an index into the grid's rows).
    virtual void ItemContextMenu(CMainFrame& frame, std::size_t row) = 0;

    // Files of the current reader that a wipe of the temporary folder keeps.
    virtual std::vector<std::string> OpenReaderFiles() const = 0;
    // Asks a running worker to stop and waits until it has ended (the frame
    // going away).
    virtual void StopWorker() = 0;
    // Closes and deletes the current reader, if any.
    virtual void CloseReader() = 0;
};
