// The Deep open sequence: only the store file. The Deep scan reads no
// header, no B-tree and no spill file; it carves item heaps from the raw file.
#include "scan/open_store.h"
#include "store/pst_class.h"

bool OpenStoreDeep(PstClass& reader, OpenJob& job, ScanReport&) { return reader.OpenStoreFile(job.path); }
