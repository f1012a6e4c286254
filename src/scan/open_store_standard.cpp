// The Standard open sequence: the header, the node and block B-trees from
// their roots, the named-property map, the folder hierarchy.
#include <cstring>

#include "platform/codepage.h"
#include "scan/open_store.h"
#include "store/pst_class.h"

bool CreateSpillFile(PstClass& reader, OpenJob& job, ScanReport& report) {
    if (job.spillPath.empty()) {
        report.LogLine(u"Cannot create the temporary folder: " + platform::Utf8ToUtf16(job.spillError));
        return false;
    }
    if (!reader.m_spillFile.Open(job.spillPath, platform::RwFile::Mode::CreateTruncate)) {
        report.LogLine(platform::Utf8ToUtf16("Cannot create " + job.spillPath + ": " +
                                             std::strerror(reader.m_spillFile.LastError())));
        return false;
    }
    job.spillCreated = true;
    return true;
}

bool OpenStoreStandard(PstClass& reader, OpenJob& job, ScanReport& report) {
    const RunSettings& s = job.settings;
    if (!reader.OpenStoreFile(job.path)) return false;
    report.LogLine(u"Checking ost file integrity....");
    if (s.AdjustFactor() == 1) {
        report.LogLine(u"Checking adjustment factor in ost file....");
        reader.m_nBaseOffset = reader.FindStoreBase(s.Encryption());
    }
    report.LogLine(u"Reading ost file header....");
    if (reader.ReadHeader(static_cast<std::uint8_t>(s.Encryption() & 0xFF)) == 0) return false;
    report.LogLine(u"Creating folder structure for ost file....");
    if (reader.LoadNodeTree() == 0) return false;
    if (!CreateSpillFile(reader, job, report)) return false;
    report.LogLine(u"Parsing file....");
    if (reader.LoadBlockTree() == 0) return false;
    report.LogLine(u"Loading file attributes....");
    if (reader.LoadNamedPropertyMap() == -1) return false;
    report.LogLine(u"Generating folder structure for corrupt ost file.....");
    reader.m_nodes = reader.BuildFolderHierarchy();
    return true;
}
