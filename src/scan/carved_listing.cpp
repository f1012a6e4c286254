/*
 * Walks the reader's carved heaps in carving order, reads each heap's summary and reports
 * progress; a summary that AcceptCarvedSummary passes becomes a row whose data is the heap's
 * index.
 */
#include "scan/carved_listing.h"

#include <climits>

#include "app/busy_flag.h"
#include "store/pst_class.h"

std::size_t ListCarvedItems(PstClass& reader, FolderListingSink& sink, const BusyFlag* busy) {
    const std::size_t n = reader.m_carvedItems.size();
    std::size_t rows = 0;
    std::uint64_t shown = 0;
    // A row's data is an int; carving stops before that range is passed.
    for (std::size_t k = 0; k < n && k <= static_cast<std::size_t>(INT_MAX); ++k) {
        if (busy && busy->IsProcessRunning() == 0) break;
        const CarvedItemRef ref = reader.m_carvedItems[k];
        const ItemSummary* s = reader.ReadCarvedSummary(ref.fileOffset, ref.length);
        // The share is counted in thousandths and sent only when it changes or at the last heap:
        // with n = 4000, heaps 1 to 3 give 0 and stay quiet, and heap 4 gives 1.
        const std::uint64_t permille = (k + 1) * 1000 / n;
        if (permille != shown || k + 1 == n) {
            shown = permille;
            sink.Progress(k + 1);
        }
        if (!s) continue;
        const SummaryFields fields = SummaryFieldsOf(*s);
        if (AcceptCarvedSummary(fields)) rows = sink.AddSummaryRow(fields, static_cast<int>(k));
    }
    return rows;
}
