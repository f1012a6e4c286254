#pragma once
#include <cstddef>
#include <functional>

#include "platform/prompter.h"
#include "platform/window_message.h"

class BusyFlag;
class CFolderTreeCtrl;
class CQuarvGridCtrl;
class CQuarvListCtrl;
class CQuarvStaticViewer;
class QUrl;
class QWidget;
class RunSettings;
struct PreviewRowTexts;

// The caption of the main window and of its message boxes.
inline constexpr char16_t kFrameCaption[] = u"Quarvel OST Recovery (Demo) v1.0";

// The main window as the commands, the workers and their sinks use it. They
// take this rather than the frame's own header so that the frame can hold
// them (through RecoveryHooks) without the two including each other.
//
// Sends (the inherited MessageTarget) and the calls marked "any thread" run
// on the UI thread and return when done.
class FrameAccess : public platform::MessageTarget {
public:
    // The window itself: owner of dialogs and menus, context of queued calls.
    virtual QWidget* Window() = 0;

    // Any thread.
    virtual void LogLine(const CString& text) = 0;
    virtual void SetCaptionText(const CString& text) = 0;
    // Shows a page (a file path or a URL) in the viewer.
    virtual void ShowPage(const CString& path) = 0;
    virtual void ShowProgress(bool visible) = 0;
    virtual void StopProgressTimer() = 0;
    // Runs fn on the UI thread and waits for it.
    virtual void RunOnUiThread(const std::function<void()>& fn) = 0;
    // A message box of the main window: the fixed caption, the frame as owner.
    virtual platform::MbAnswer MessageBox(const CString& text, platform::MbIcon icon = platform::MbIcon::Information,
                                          platform::MbButtons buttons = platform::MbButtons::Ok) = 0;

    // The busy flag as the commands see it: an operation's refusal test, and
    // its end (the last step of a worker, run on the UI thread).
    virtual bool IsOperationActive() const = 0;
    virtual void OperationFinished() = 0;
    // A worker's last step, called on the worker: the progress bar goes, the
    // busy flag reads stopped, `text` (unless empty) is logged and shown in a
    // box, `last` (unless empty) runs on the UI thread, and the operation is
    // over. Every command stays refused until then. `note` (unless empty)
    // follows `text` in the log and in the box.
    virtual void EndOperation(const CString& text, const std::function<void()>& last = {},
                              const CString& note = {}) = 0;

    virtual RunSettings& Settings() = 0;
    virtual BusyFlag& Busy() = 0;
    // The most rows a listing hands to the grid at once.
    virtual std::size_t RowsPerBatch() const = 0;
    // The store Open scans (the text carried by WM_SET_CAPTION's sender).
    virtual const CString& ScanPath() const = 0;
    // The From, Subject and Date/Time texts of the row being previewed.
    virtual const PreviewRowTexts& PreviewTexts() const = 0;

    // UI thread.
    // Previews the item of a row given its data and texts; true when taken.
    virtual bool PreviewRowData(int rowData, const PreviewRowTexts& texts) = 0;
    // Empties the temporary folder, keeping the current reader's open files.
    virtual void DeleteTempFolder() = 0;
    // Lets go of what the last scan or snapshot shows.
    virtual void ClearScanResults() = 0;
    // Opens a file or page with the desktop; false: no program took it.
    virtual bool OpenUrl(const QUrl& url) = 0;

    // The panes the commands fill and read; UI thread only.
    virtual CFolderTreeCtrl* FolderTree() const = 0;
    virtual CQuarvGridCtrl* Grid() const = 0;
    virtual CQuarvStaticViewer* Viewer() const = 0;
    virtual CQuarvListCtrl* LogList() const = 0;
};
