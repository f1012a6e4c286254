// The Advanced open sequence: no header and no B-tree roots; the file is
// swept for B-tree pages and missing blocks are carved.
#include "scan/open_store.h"
#include "store/pst_class.h"

const char16_t kAdvancedNotAvailable[] =
    u"Advanced mode is not available yet: this version cannot sweep the file for B-tree pages.";

bool OpenStoreAdvanced(PstClass& reader, OpenJob& job, ScanReport& report) {
    if (!OpenAndFindStart(reader, job, report)) return false;
    report.LogLine(u"Scanning ost file....");
    if (!CreateSpillFile(reader, job, report)) return false;
    report.LogLine(u"Parsing file....");
    // The reader's page sweep goes here, and after it the rest of the
    // sequence:
    //   ScanBTreePages (low byte of the encoding setting), zero: fail;
    //   "Loading file attributes ...." LoadNamedPropertyMap, -1: fail;
    //   "Creating internal tree structure of file.." m_nodes = BuildFolderHierarchy();
    //   "Scanning Deleted Items in ost file....." CollectMissingDeletedBlocks, zero: fail;
    //   "Displaying folder structure in tree control...." CarveMissingBlocks, zero: fail.
    // A sweep that keeps its results apart hands them over through
    // PstClass::RestoreState (ReaderHost::Restore on the UI thread).
    report.LogLine(kAdvancedNotAvailable);
    report.MessageBox(kAdvancedNotAvailable);
    return false;
}
