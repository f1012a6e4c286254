// The Deep open sequence: only the store file. The Deep scan reads no
// header, no B-tree and no spill file; it carves item heaps from the raw file.
// Where the settings ask for the store's start, it is found all the same:
// the carved heaps need no base, but the named-property map that gives
// their named values is read from the header and the B-tree roots, which
// lie where the store starts.
#include "platform/codepage.h"
#include "scan/open_store.h"
#include "store/pst_class.h"

bool OpenStoreDeep(PstClass& reader, OpenJob& job, ScanReport& report) {
    if (!reader.OpenWholeStore(platform::Utf16ToUtf8(job.path))) {
        LogOpenFailure(reader, job, report);
        return false;
    }
    if (job.settings.AdjustFactor() == 1) {
        report.LogLine(u"Checking adjustment factor in ost file....");
        reader.m_nBaseOffset = reader.FindStoreBase(job.settings.Encryption());
    }
    return true;
}
