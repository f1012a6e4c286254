// The Standard open sequence: the header, the node and block B-trees from
// their roots, the named-property map, the folder hierarchy.
#include "scan/open_store.h"
#include "store/pst_class.h"

bool OpenStoreStandard(PstClass& reader, OpenJob& job, ScanReport& report) {
    if (!OpenAndFindStart(reader, job, report)) return false;
    report.LogLine(u"Reading ost file header....");
    if (reader.ReadHeader(static_cast<std::uint8_t>(job.settings.Encryption() & 0xFF)) == 0) return false;
    report.LogLine(u"Creating folder structure for ost file....");
    if (reader.LoadNodeTree() == 0) return false;
    if (!CreateSpillFile(reader, job, report)) return false;
    report.LogLine(u"Parsing file....");
    if (reader.LoadBlockTree() == 0) return false;
    report.LogLine(u"Loading file attributes....");
    if (reader.LoadNamedPropertyMap() == -1) return false;
    report.LogLine(u"Generating folder structure for corrupt ost file.....");
    reader.BuildFolderHierarchy();
    reader.NoteLostFolders();
    return true;
}
