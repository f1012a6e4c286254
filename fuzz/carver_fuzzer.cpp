// The Deep scan on one input file: heap carving, the listing of every carved
// heap's summary, and the full record of each carved heap.
//
// The last byte of the input picks the reader class (bit 0: ANSI) and the
// encoding (bit 1: permutation, else none), the two Deep accepts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mem_file.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"
#include "tree_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemFile store("fuzz-store");
    if (size == 0) return 0;
    store.Fill(data, size);
    const std::uint8_t pick = data[size - 1];
    const std::unique_ptr<PstClass> reader = ReaderPickedBy(pick);
    if (!reader->OpenStoreFile(store.path)) return 0;
    store::recovery::CarveForDeepScan(*reader, (pick >> 1) & 1, [](const CString&) {});
    const std::string dump = DumpCarvedItems(*reader, "store", true);
    (void)dump;
    for (const CarvedItemRef& ref : reader->m_carvedItems) {
        auto record = reader->ReadCarvedItem(ref.fileOffset, ref.length);
        (void)record;
    }
    return 0;
}
