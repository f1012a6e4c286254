// The steps the Standard and Advanced open sequences share.
#include <cstring>

#include "platform/codepage.h"
#include "scan/open_store.h"
#include "store/pst_class.h"

// Mode 1 is the Standard spill name and mode 2 the Advanced one; any other mode gets null, so
// callers must check before using it.
const char* SpillFileName(int recoveryMode) {
    switch (recoveryMode) {
        case 1: return "stdTmp.txt";
        case 2: return "AdvTmp.txt";
        default: return nullptr;
    }
}

// Empty when the store file reports no change since it was opened; otherwise the change text is
// wrapped in a warning that the results may be incomplete.
CString StoreChangeNotice(const PstClass& reader) {
    const std::string change = reader.m_storeFile.ChangeSinceOpen();
    if (change.empty()) return CString();
    return platform::Utf8ToUtf16("The store file changed while it was read (" + change +
                                 "): what the scan found may be incomplete; scan it again once no other program writes it.");
}

void LogOpenFailure(const PstClass& reader, const OpenJob& job, ScanReport& report) {
    report.LogLine(u"Cannot open " + job.path + u": " + platform::Utf8ToUtf16(reader.OpenFailure()) + u".");
}

// The checks run in order: an open failure, then a spill write failure, then nothing once the
// spill file exists. Only when it was never made is the folder error (no spill path) or the errno
// of the spill file's last open given. Empty means no reason is known.
CString OpenFailureReason(const PstClass& reader, const OpenJob& job) {
    if (!reader.OpenFailure().empty())
        return platform::Utf8ToUtf16("the file cannot be opened (" + reader.OpenFailure() + ")");
    if (!reader.SpillWriteFailure().empty()) return platform::Utf8ToUtf16(reader.SpillWriteFailure());
    if (job.spillCreated) return CString();
    if (job.spillPath.empty() && !job.spillError.empty())
        return platform::Utf8ToUtf16("the temporary folder cannot be used (" + job.spillError + ")");
    if (!job.spillPath.empty() && reader.m_spillFile.LastError() != 0)
        return platform::Utf8ToUtf16("the temporary file " + job.spillPath + " cannot be created (" +
                                     std::strerror(reader.m_spillFile.LastError()) + ")");
    return CString();
}

// An empty spill path means the temporary folder could not be made, so its error is logged;
// otherwise the spill file's last errno is logged.
void LogSpillFileFailure(const PstClass& reader, const OpenJob& job, ScanReport& report) {
    if (job.spillPath.empty())
        report.LogLine(u"Cannot create the temporary folder: " + platform::Utf8ToUtf16(job.spillError));
    else
        report.LogLine(platform::Utf8ToUtf16("Cannot create " + job.spillPath + ": " +
                                             std::strerror(reader.m_spillFile.LastError())));
}

// CreateTruncate empties any file left at the path; spillCreated is set only on success, and
// OpenFailureReason and the Advanced sequence read it.
bool CreateSpillFile(PstClass& reader, OpenJob& job, ScanReport& report) {
    if (job.spillPath.empty() || !reader.m_spillFile.Open(job.spillPath, platform::RwFile::Mode::CreateTruncate)) {
        LogSpillFileFailure(reader, job, report);
        return false;
    }
    job.spillCreated = true;
    return true;
}

// When AdjustFactor is 1, m_nBaseOffset is replaced by the base FindStoreBase finds with the
// encryption setting; otherwise the reader's base is left as it is.
bool OpenAndFindStart(PstClass& reader, const OpenJob& job, ScanReport& report) {
    if (!reader.OpenWholeStore(platform::Utf16ToUtf8(job.path))) {
        LogOpenFailure(reader, job, report);
        return false;
    }
    report.LogLine(u"Checking ost file integrity....");
    if (job.settings.AdjustFactor() == 1) {
        report.LogLine(u"Checking adjustment factor in ost file....");
        reader.m_nBaseOffset = reader.FindStoreBase(job.settings.Encryption());
    }
    return true;
}
