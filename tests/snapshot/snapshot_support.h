#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/output_file.h"
#include "scan/open_store.h"
#include "scan/reader_host.h"
#include "snapshot/snapshot_load.h"
#include "snapshot/snapshot_writer.h"
#include "store/pst_class.h"

namespace snapshottest {

// Log lines and boxes of a load or save, kept for the test to look at.
class Report : public ScanReport {
public:
    void LogLine(const CString& text) override { lines.push_back(platform::Utf16ToUtf8(text)); }
    void MessageBox(const CString& text) override { boxes.push_back(platform::Utf16ToUtf8(text)); }
    std::vector<std::string> lines, boxes;
};

// The run settings of a scan of `store`.
inline RunSettings ScanSettingsOf(const std::string& store, int fileType, int encoding, int mode) {
    RunSettings s;
    s.SetStorePath(platform::Utf8ToUtf16(store));
    s.SetFileType(fileType);
    s.SetEncryption(encoding);
    s.SetRecoveryMode(mode);
    return s;
}

// Saves the snapshot of `reader`'s scan to `path`; the reason on failure.
inline std::string Save(const std::string& path, const RunSettings& s, const PstClass* reader) {
    Report report;
    std::string why;
    return SaveSnapshotFile(path, s, reader, report, &why) ? std::string() : why;
}

// Loads `path` into `host` with its spill file in `tempFolder` (ending in '/'),
// as the window does; the report tells what happened.
inline bool Load(ReaderHost& host, const std::string& path, const std::string& tempFolder, Report& report) {
    std::optional<PreparedSnapshot> p = PrepareSnapshotLoad(path, host.Reader(), report);
    if (!p) return false;
    RunSettings settings;
    TakeSnapshotSettings(p->data.settings, settings);
    const char* spill = SpillFileName(settings.RecoveryMode());
    return CommitSnapshotLoad(host, std::move(*p), settings, spill ? tempFolder + spill : std::string(), report);
}

}  // namespace snapshottest
