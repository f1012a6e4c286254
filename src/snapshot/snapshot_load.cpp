#include "snapshot/snapshot_load.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/rw_file.h"
#include "scan/open_store.h"
#include "scan/reader_host.h"
#include "snapshot/snapshot_reader.h"
#include "snapshot/snapshot_store_check.h"
#include "store/pst_class.h"

const char16_t kLoadSnapshotFailed[] = u"Load recovery snapshot process failed.";
const char16_t kSnapshotDamaged[] =
    u" is damaged: its contents do not match the checksum saved with them. Load recovery snapshot process failed.";

namespace {

void Refuse(ScanReport& report, const CString& text) {
    report.LogLine(text);
    report.MessageBox(text);
}

// The reason goes to the log, the user's message to both.
void Refuse(ScanReport& report, const std::string& reason, const CString& text) {
    report.LogLine(platform::Utf8ToUtf16(reason));
    Refuse(report, text);
}

// Opens the store; the current reader keeps its store locked, so the same
// store is read through that reader's open file, as it is now: a store
// changed since the current reader opened it is checked as any other is.
bool OpenStore(PstClass& reader, const std::string& path, const PstClass* current) {
    if (reader.OpenStoreFile(path)) return true;
    if (!current || !reader.m_storeFile.OpenShared(current->m_storeFile, path, true)) return false;
    reader.m_nFileSize = reader.m_storeFile.Length();
    return true;
}

}  // namespace

std::optional<PreparedSnapshot> PrepareSnapshotLoad(const std::string& snapshotPath, const PstClass* current,
                                                    ScanReport& report, const std::string& storePath) {
    platform::RwFile file;
    if (!file.Open(snapshotPath, platform::RwFile::Mode::ReadOnly)) {
        Refuse(report, u"Failed to open snapshot file to load recovery snapshot.");
        return std::nullopt;
    }
    report.LogLine(u"Opening snapshot file. ");
    report.LogLine(u"Reading snapshot file. ");
    PreparedSnapshot p;
    std::string why;
    bool damaged = false;
    if (!ParseSnapshot(file, p.data, &why, &damaged)) {
        Refuse(report, "The snapshot file cannot be used: " + why,
               damaged ? platform::Utf8ToUtf16(snapshotPath) + kSnapshotDamaged : CString(kLoadSnapshotFailed));
        return std::nullopt;
    }
    if (!storePath.empty()) {
        p.data.storeFilePath = storePath;
        p.data.settings.SetStorePath(platform::Utf8ToUtf16(storePath));
    }
    file.Close();
    report.LogLine(u"Getting  ost file settings. ");
    if (!p.data.hasResults) {
        Refuse(report, "The snapshot file holds no scan results.", kLoadSnapshotFailed);
        return std::nullopt;
    }
    report.LogLine(u"Detecting  ost file type. ");
    p.reader = ReaderHost::MakeReader(p.data.settings.FileType());
    report.LogLine(u"OST file open for scanning. ");
    const CString& label = p.data.settings.StorePath();
    if (!OpenStore(*p.reader, p.data.StoreFilePath(), current)) {
        // The reason, as the scan's message gives it: a store that another
        // program holds is there, and needs that program closed, not a search.
        const std::string reason = p.reader->OpenFailure();
        Refuse(report, label + u" file not found to load recovery snapshot." +
                           (reason.empty() ? CString()
                                           : u" The file cannot be opened (" + platform::Utf8ToUtf16(reason) + u")."));
        return std::nullopt;
    }
    const CString otherStore = label + u" is not the store file this snapshot was made from.";
    switch (CheckSnapshotStore(*p.reader, p.data, &why)) {
        case SnapshotStoreFit::Same: break;
        case SnapshotStoreFit::Changed:
            // Its results no longer say where everything lies in it: refused,
            // with what changed, so that it is not taken for another store.
            Refuse(report, why,
                   label + u" has changed since this snapshot was made: " + platform::Utf8ToUtf16(why) + u".");
            return std::nullopt;
        case SnapshotStoreFit::Other: Refuse(report, why, otherStore); return std::nullopt;
    }
    // The reader is restored now, its spill entries kept in memory; the
    // spill file is made once the window has let go of the current one.
    if (p.reader->RestoreState(std::move(p.data.state)) != 1) {
        const auto& faults = p.reader->Faults();
        Refuse(report, faults.empty() ? "The reader cannot be restored." : faults.back(), kLoadSnapshotFailed);
        return std::nullopt;
    }
    if (p.data.settings.RecoveryMode() != 3 && p.data.identity.empty() && !CheckRestoredStore(*p.reader, &why)) {
        Refuse(report, why, otherStore);
        return std::nullopt;
    }
    // As after the scan: when the store's node B-tree has a fault, listings
    // also give the messages whose node entries it lost. The same store gives
    // the same answer, so the loaded listing is the scan's row for row; the
    // folders whose entries it lost are named again in the log, and the
    // nodes taken from its failing leaf pages are found again, as the
    // snapshot keeps no mark of them.
    if (p.data.settings.RecoveryMode() != 3) {
        p.reader->NoteNodeTreeFault(static_cast<std::uint8_t>(p.data.settings.Encryption() & 0xFF), true);
        p.reader->NoteLostFolders();
    }
    return p;
}

bool CommitSnapshotLoad(ReaderHost& host, PreparedSnapshot prepared, const RunSettings& settings,
                        const std::string& spillPath, ScanReport& report) {
    SnapshotData& data = prepared.data;
    host.Adopt(std::move(prepared.reader), settings, spillPath);
    if (host.CreateSpillFile() != 1) {
        const int err = host.Reader()->m_spillFile.LastError();
        host.Delete(true);
        Refuse(report, "Cannot write the spill file " + spillPath + ": " + std::strerror(err), kLoadSnapshotFailed);
        return false;
    }
    if (data.settings.RecoveryMode() != 3) {
        report.LogLine(u"loading pst file attributes.");
        host.Reader()->LoadNamedPropertyMap();
    } else {
        // The carved items' named values, as after the Deep scan itself.
        host.Reader()->LoadCarvingNamedPropertyMap(static_cast<std::uint8_t>(data.settings.Encryption() & 0xFF));
    }
    return true;
}
