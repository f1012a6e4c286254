#pragma once
#include <string>

#include "app/run_settings.h"
#include "platform/ustring.h"

class PstClass;

// The open sequences of the three recovery modes: the reader calls of each,
// in order, each step announced in the log. They run on the scan's worker
// and touch no window: what they say goes to a ScanReport.

// What a sequence is handed when its scan starts, and what it leaves for the
// scan's end.
struct OpenJob {
    CString path;             // the store
    RunSettings settings;     // as the scan was started
    std::string spillPath;    // empty when the temporary folder could not be made
    std::string spillError;   // why, for the log
    bool spillCreated = false;
};

// Where a sequence reports: the window's log and its message boxes.
class ScanReport {
public:
    virtual ~ScanReport() = default;
    virtual void LogLine(const CString& text) = 0;
    virtual void MessageBox(const CString& text) = 0;
};

// Each returns true when the reader is ready for the mode's next step. On
// false the reader is left for the caller, who deletes it on the UI thread
// (and the spill file when job.spillCreated).
bool OpenStoreStandard(PstClass& reader, OpenJob& job, ScanReport& report);
bool OpenStoreAdvanced(PstClass& reader, OpenJob& job, ScanReport& report);
bool OpenStoreDeep(PstClass& reader, OpenJob& job, ScanReport& report);

// The spill file of a mode in the temporary folder: "stdTmp.txt" (Standard),
// "AdvTmp.txt" (Advanced); null for Deep, which has none.
const char* SpillFileName(int recoveryMode);
// The Standard sequence's steps: opening the store (and, when the settings
// ask, finding where it starts in the file), and the spill file at
// job.spillPath, with the reason in the log when it cannot be made (which
// the Advanced sequence logs the same way).
bool OpenAndFindStart(PstClass& reader, const OpenJob& job, ScanReport& report);
bool CreateSpillFile(PstClass& reader, OpenJob& job, ScanReport& report);
void LogSpillFileFailure(const PstClass& reader, const OpenJob& job, ScanReport& report);
// When the store file was cut or written to since the reader opened it:
// a notice for the scan's end message, which logs and says it; else "".
CString StoreChangeNotice(const PstClass& reader);
// Why the store could not be opened, in the log.
void LogOpenFailure(const PstClass& reader, const OpenJob& job, ScanReport& report);
// Why a sequence that returned false failed, when the reason lies outside
// the store's contents: the file could not be opened (in use by another
// process, no permission, ...), the spill file could not be made, or it
// could not be written (the temporary folder is full). For the
// scan's abort message, which otherwise advises another mode or file type;
// "" when the store's contents are to blame.
CString OpenFailureReason(const PstClass& reader, const OpenJob& job);
