// The Deep open sequence: only the store file. The Deep scan reads no
// header, no B-tree and no spill file; it carves item heaps from the raw file.
#include "platform/codepage.h"
#include "scan/open_store.h"
#include "store/pst_class.h"

bool OpenStoreDeep(PstClass& reader, OpenJob& job, ScanReport& report) {
    if (reader.OpenWholeStore(platform::Utf16ToUtf8(job.path))) return true;
    LogOpenFailure(reader, job, report);
    return false;
}
