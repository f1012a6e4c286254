// Snapshot Save and Load: the dialogs, the window's side and the messages.
// The file format, the check of the store and the restore are plain code
// (src/snapshot); the window changes only once a snapshot has been read and
// its store checked.
#include <QApplication>

#include <ctime>

#include "app/busy_flag.h"
#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "platform/filetime.h"
#include "scan/advanced_tree.h"
#include "scan/open_store.h"
#include "scan/standard_tree.h"
#include "snapshot/snapshot_load.h"
#include "snapshot/snapshot_writer.h"
#include "store/pst_class.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/frame_sinks.h"
#include "ui/frame_access.h"
#include "ui/panes.h"
#include "ui/qt_strings.h"
#include "ui/recovery_work.h"
#include "ui/scan_control.h"

namespace {

const char16_t kNoScan[] = u"Please select OST file to recover data.";
const char16_t kSaved[] = u"Saving of OST Recovery Snapshot has been completed successfully.";
const char16_t kLoaded[] = u"Loading snapshot process completed.";

FileChoice SnapshotChoice(bool save) {
    FileChoice choice = SaveFileChoice(QStringLiteral(".QuarvOST Files (*.OSTQRV)"), QStringLiteral("OSTQRV"));
    choice.save = save;
    return choice;
}

CString Now() {
    return platform::Utf8ToUtf16(platform::FormatLocal(std::time(nullptr), "%b-%d-%Y(%I-%M-%S-%p)"));
}

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

void CRecoveryWork::SaveSnapshot(FrameAccess& frame) {
    Attach(frame);
    if (frame.FolderTree()->Model().IsEmpty() || !m_host.Reader()) {
        frame.MessageBox(kNoScan);
        return;
    }
    WaitCursor wait;
    const QString chosen = ChooseFile(frame, SnapshotChoice(true));
    if (chosen.isEmpty()) {
        frame.MessageBox(u"Please select valid file path to save OST Recovery snapshot.");
        return;
    }
    BusyScope busy(frame.Busy());
    if (!busy) return;
    frame.Send(platform::WM_SELECT_OUTPUT_TAB, 0, 0);
    const CString path = FromQString(chosen);
    frame.LogLine(path + u" file is saving for OST Recovery Snapshot.    " + Now());
    FrameScanReport report(frame);
    std::string why;
    if (!SaveSnapshotFile(platform::Utf16ToUtf8(path), m_host.ScanSettings(), m_host.Reader(), report, &why)) {
        frame.LogLine(platform::Utf8ToUtf16(why));
        frame.MessageBox(u"Failed to save snapshot for OST Recovery process.");
        return;
    }
    frame.LogLine(CString(kSaved) + u"    " + Now());
    frame.LogList()->scrollToBottom();
    frame.MessageBox(kSaved);
}

void CRecoveryWork::LoadSnapshot(FrameAccess& frame) {
    Attach(frame);
    const QString chosen = ChooseFile(frame, SnapshotChoice(false));
    if (chosen.isEmpty()) return;
    BusyScope busy(frame.Busy());
    if (!busy) return;
    frame.Send(platform::WM_SELECT_OUTPUT_TAB, 0, 0);
    const CString path = FromQString(chosen);
    frame.LogLine(path + u" file is selected to load OST Recovery snapshot." + Now());
    FrameScanReport report(frame);
    std::optional<PreparedSnapshot> prepared = PrepareSnapshotLoad(platform::Utf16ToUtf8(path), m_host.Reader(), report);
    if (!prepared) return;
    const int mode = prepared->data.settings.RecoveryMode();
    std::string error;
    const auto folder = tempfolder::GetTempFolder(frame.Settings().TempPath(), &error);
    if (!folder) {
        frame.LogLine(u"Cannot create the temporary folder: " + platform::Utf8ToUtf16(error));
        frame.LogLine(kLoadSnapshotFailed);
        frame.MessageBox(kLoadSnapshotFailed);
        return;
    }

    // From here on the window shows the snapshot, not what it showed before.
    m_worker.Join();
    frame.ClearScanResults();
    // The wipe removes the temporary folder when nothing is left in it: made
    // again here, for the spill file the load writes into it.
    tempfolder::GetTempFolder(frame.Settings().TempPath());
    if (auto page = tempfolder::CreateBlankPreviewPage(frame.Settings().TempPath(), &error))
        frame.ShowPage(platform::Utf8ToUtf16(*page));
    RunSettings settings = frame.Settings();
    TakeSnapshotSettings(prepared->data.settings, settings);
    frame.Settings() = settings;
    frame.ShowProgress(true);
    const char* spill = SpillFileName(mode);
    if (!CommitSnapshotLoad(m_host, std::move(*prepared), settings, spill ? *folder + spill : std::string(), report)) {
        frame.ShowProgress(false);
        return;
    }
    PstClass& reader = *m_host.Reader();
    if (mode == 3) {
        // The carved rows and their count, as the Deep scan lists them.
        frame.Send(platform::WM_PROGRESS_RANGE, 0, static_cast<platform::LPARAM>(reader.m_carvedItems.size()));
        CScanControl::ShowCarvedItems(frame, reader, settings.StorePath(), u"Total items found:", &frame.Busy());
    } else {
        // The tree as the scan of the snapshot's mode builds it; after an
        // Advanced snapshot neither the root nor "Lost & Found" is checked.
        frame.LogLine(u"Displaying folder structure in tree.");
        frame.Send(platform::WM_PROGRESS_RANGE, 0, 100);
        FrameTreeSink sink(frame, m_host);
        if (mode == 2)
            BuildAdvancedTree(reader, settings.StorePath(), sink, &frame.Busy(), AdvancedTreeChecks::None);
        else
            BuildStandardTree(reader, settings.StorePath(), sink, &frame.Busy());
        frame.Send(platform::WM_PROGRESS_POS, 100, 0);
        frame.SetCaptionText(u"Click on folder to see recovered emails.");
    }
    frame.ShowProgress(false);
    frame.LogLine(kLoaded);
    frame.MessageBox(kLoaded);
}
