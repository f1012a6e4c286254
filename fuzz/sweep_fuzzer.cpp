// The Advanced open sequence on one input file: the page sweep, the named
// properties, the folder hierarchy, the carving of Deleted Items' missing
// blocks, then the Advanced tree with every folder's listing.
//
// The last byte of the input picks the reader class (bit 0: ANSI), the
// encoding setting (bits 1-2) and whether the base is looked for (bit 3), as
// the header is never read in this mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "mem_file.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"
#include "tree_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemFile store("fuzz-store");
    static MemFile spill("fuzz-spill");
    if (size == 0) return 0;
    store.Fill(data, size);
    const std::uint8_t pick = data[size - 1];
    const std::unique_ptr<PstClass> reader = ReaderPickedBy(pick);
    const store::recovery::AdvancedOpenSettings settings{store.path, spill.path, (pick >> 1) & 3, (pick & 8) != 0};
    if (!store::recovery::OpenStoreAdvanced(*reader, settings, [](const CString&) {}, nullptr)) return 0;
    const std::string dump = DumpAdvancedTree(*reader, "store", true);
    (void)dump;
    return 0;
}
