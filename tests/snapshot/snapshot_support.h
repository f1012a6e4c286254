#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/output_file.h"
#include "scan/open_store.h"
#include "scan/reader_host.h"
#include "snapshot/snapshot_checksum.h"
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

// A snapshot's bytes with the checksum at their end made to fit them again,
// so that what a test changed in them reaches the checks behind it; bytes
// without a checksum stay as they are.
inline void Resum(std::string& bytes) {
    const std::size_t n = bytes.size();
    if (n < kSnapshotSumSize || bytes.compare(n - 8, 8, kSnapshotSumMark, 8) != 0) return;
    SnapshotSum sum;
    sum.Add(bytes.data(), n - kSnapshotSumSize);
    for (int i = 0; i < 4; ++i) bytes[n - kSnapshotSumSize + i] = static_cast<char>(sum.Value() >> (8 * i));
}

// The same snapshot in the older format: no identity regions, no kept path,
// no checksum (what snapshots were before those were kept).
inline std::string OlderForm(const std::string& bytes) { return bytes.substr(0, bytes.rfind("STOREID2")); }

// Loads `path` into `host` with its spill file in `tempFolder` (ending in '/'),
// as the window does; the report tells what happened.
inline bool Load(ReaderHost& host, const std::string& path, const std::string& tempFolder, Report& report,
                 const std::string& store = {}) {
    std::optional<PreparedSnapshot> p = PrepareSnapshotLoad(path, host.Reader(), report, store);
    if (!p) return false;
    RunSettings settings;
    TakeSnapshotSettings(p->data.settings, settings);
    const char* spill = SpillFileName(settings.RecoveryMode());
    return CommitSnapshotLoad(host, std::move(*p), settings, spill ? tempFolder + spill : std::string(), report);
}

}  // namespace snapshottest
