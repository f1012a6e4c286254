// The Advanced open sequence: no header and no B-tree roots; the file is
// swept for B-tree pages and missing blocks are carved
// (store/recovery/recovery_scan.h runs the steps).
#include "platform/codepage.h"
#include "scan/open_store.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"

bool OpenStoreAdvanced(PstClass& reader, OpenJob& job, ScanReport& report) {
    store::recovery::AdvancedOpenSettings s;
    s.storePath = platform::Utf16ToUtf8(job.path);
    s.spillPath = job.spillPath;
    s.encryption = job.settings.Encryption();
    s.adjustFactor = job.settings.AdjustFactor() == 1;
    bool atSpill = false;  // the last step logged is the one that makes the spill file
    const bool ok = store::recovery::OpenStoreAdvanced(
        reader, s,
        [&](const CString& line) {
            atSpill = line == u"Scanning ost file....";
            report.LogLine(line);
        },
        &job.spillCreated);
    if (!ok && atSpill && !job.spillCreated) LogSpillFileFailure(reader, job, report);
    return ok;
}
