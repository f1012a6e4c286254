#include "store/recovery/recovery_scan.h"

#include "app/busy_flag.h"
#include "platform/codepage.h"
#include "platform/window_message.h"
#include "store/pst_class.h"

namespace store::recovery {

bool OpenStoreAdvanced(PstClass& reader, const AdvancedOpenSettings& s, const ScanLog& log, bool* spillCreated) {
    if (spillCreated) *spillCreated = false;
    if (!reader.OpenWholeStore(s.storePath)) {
        log(platform::Utf8ToUtf16("Cannot open " + s.storePath + ": " + reader.OpenFailure() + "."));
        return false;
    }
    log(u"Checking ost file integrity....");
    if (s.adjustFactor) {
        log(u"Checking adjustment factor in ost file....");
        reader.m_nBaseOffset = reader.FindStoreBase(s.encryption);
    }
    log(u"Scanning ost file....");
    if (s.spillPath.empty() || !reader.m_spillFile.Open(s.spillPath, platform::RwFile::Mode::CreateTruncate))
        return false;
    if (spillCreated) *spillCreated = true;
    log(u"Parsing file....");
    if (reader.ScanBTreePages(static_cast<std::uint8_t>(s.encryption & 0xFF)) == 0) return false;
    reader.NoteNodeTreeFault(static_cast<std::uint8_t>(s.encryption & 0xFF));
    log(u"Loading file attributes ....");
    if (reader.LoadNamedPropertyMap() == -1) return false;
    log(u"Creating internal tree structure of file..");
    // After a Stop too: what the sweep found until then is kept, and it is
    // of use only linked. Linking costs little beside the sweep.
    reader.BuildFolderHierarchy(true);
    log(u"Scanning Deleted Items in ost file.....");
    if (reader.CollectMissingDeletedBlocks() == 0) return false;
    log(u"Displaying folder structure in tree control....");
    if (reader.CarveMissingBlocks() == 0) return false;
    // The carved blocks' entries went to the spill file one by one.
    if (!reader.SpillWriteFailure().empty()) return false;
    // What the sweep cannot have found, for the log: the folders whose
    // entries a lost node page held.
    reader.NoteLostFolders();
    return true;
}

std::size_t CarveForDeepScan(PstClass& reader, int encryption, const ScanLog& log) {
    log(u"Checking ost file integrity....");
    reader.LoadCarvingNamedPropertyMap(static_cast<std::uint8_t>(encryption & 0xFF));
    reader.CarveHeapBlocks(static_cast<std::uint8_t>(encryption & 0xFF));
    const std::size_t n = reader.m_carvedItems.size();
    platform::SendMessage(reader.m_hProgressWnd, platform::WM_PROGRESS_RANGE, 0, static_cast<platform::LPARAM>(n));
    log(u"Displaying folder structure in tree control....");
    return n;
}

AdvancedTreeRoots FindAdvancedTreeRoots(const std::vector<NodeRecord>& nodes, const BusyFlag* busy) {
    AdvancedTreeRoots r;
    for (std::size_t i = 0; i < nodes.size() && KeepsRunning(busy); ++i) {
        const NodeRecord& n = nodes[i];
        if (n.nid != 0 && n.nid == n.nidParent && n.iFirstChild != -1) {
            r = {true, i, 0};
            return r;
        }
    }
    for (std::size_t j = 0; j < nodes.size() && KeepsRunning(busy); ++j) {
        if (nodes[j].nid == nodes[j].nidParent) {
            r = {true, j, j};
            return r;
        }
    }
    return r;
}

}  // namespace store::recovery
