#pragma once
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "ui/model/folder_tree_model.h"

class CMainFrame;

// What the frame needs from the parts that work on a store: the settings
// dialog, the store reader and its workers. The frame runs every check of
// its commands (busy flag, settings) and resets the window; these start the
// work. Without them (no reader built in), the commands stop after their
// checks.
class RecoveryHooks {
public:
    virtual ~RecoveryHooks() = default;

    // The settings dialog on a copy of the run settings; true on OK.
    virtual bool RunSettingsDialog(CMainFrame& frame, RunSettings& settings) = 0;
    // Creates the reader for the committed settings and starts the scan
    // worker. The busy flag is set; false (not started) clears it again.
    virtual bool StartScan(CMainFrame& frame) = 0;
    // Starts the listing worker for a folder item; the busy flag is set.
    virtual bool StartListing(CMainFrame& frame, HTREEITEM folder) = 0;
    // Starts the preview worker for a grid row's data; the busy flag is set.
    virtual bool StartPreview(CMainFrame& frame, int rowData) = 0;
    // The other ribbon commands (Save, Search, Export, Log, snapshot Load and
    // Save), after the frame's busy check.
    virtual void RunCommand(CMainFrame& frame, int commandId) = 0;
    // Files of the current reader that a wipe of the temporary folder keeps.
    virtual std::vector<std::string> OpenReaderFiles() const = 0;
    // Closes and deletes the current reader, if any.
    virtual void CloseReader() = 0;
};
