/*
 * Turns the checked items of a scan's tree into folders to save and saves their items through the
 * save service. CheckedSaveFolders builds the folder list. SaveFolders first collects every
 * folder's row data and reports the total, then loads each row with LoadRowItem, hands the record
 * to the service, and counts outcomes per folder and overall. The two line functions choose the
 * closing log lines from the totals SaveFolders returns.
 */
#include "scan/item_saving.h"

#include <new>

#include "app/busy_flag.h"
#include "model/folder_tree_model.h"
#include "model/message_search.h"
#include "scan/carved_listing.h"
#include "scan/folder_listing.h"
#include "scan/standard_tree.h"
#include "store/ndb/hex_text.h"
#include "store/pst_class.h"
#include "writers/record_damage.h"
#include "writers/save_service.h"

namespace {


std::vector<int> ListRows(PstClass& reader, const SaveFolder& folder, const BusyFlag* busy) {
    // Rows given by the caller win over any listing; a folder that is not carved and whose node
    // lies outside m_nodes yields no rows.
    if (folder.rows) return *folder.rows;
    RowDataCollector collector;
    if (folder.carved)
        ListCarvedItems(reader, collector, busy);
    else if (folder.node < reader.m_nodes.size())
        ListFolderItems(reader, folder.node, collector, busy);
    return std::move(collector.rows);
}

// The folders of the output for a tree item: the labels below the tree's
// top-level item (the store) down to the item's own.
std::vector<CString> MirroredPath(HTREEITEM item) {
    std::vector<CString> path;
    // Climbs to the top-level item, which has no parent and is left out: a folder two levels below
    // the store gives {its parent's text, its own text}.
    for (HTREEITEM x = item; x && x->parent; x = x->parent) path.insert(path.begin(), x->text);
    return path;
}

CString Joined(const std::vector<CString>& path) {
    CString out;
    for (const CString& name : path) out += (out.empty() ? u"" : u"/") + name;
    return out;
}

}  // namespace

std::vector<SaveFolder> CheckedSaveFolders(const FolderTreeModel& tree, const PstClass& reader, bool carved) {
    std::vector<SaveFolder> folders;
    // When no item is checked there is nothing to save, also after a Deep scan.
    if (!tree.GetFirstChecked()) return folders;
    if (carved) {
        SaveFolder lost;
        lost.label = kLostAndFoundFolder;
        lost.path = {kLostAndFoundFolder};
        lost.carved = true;
        folders.push_back(std::move(lost));
        return folders;
    }
    for (HTREEITEM item = tree.GetFirstChecked(); item; item = tree.GetNextChecked(item)) {
        const auto node = NodeIndexOfItemData(item->data);
        if (!node || *node >= reader.m_nodes.size()) continue;
        SaveFolder folder;
        folder.path = MirroredPath(item);
        // A checked top-level item has an empty path, so its own text labels it.
        folder.label = folder.path.empty() ? item->text : Joined(folder.path);
        folder.node = *node;
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::unique_ptr<ItemRecord> LoadRowItem(PstClass& reader, bool carved, int rowData, std::uint64_t* nid,
                                        std::string* failure) {
    *nid = 0;
    std::string ignored;
    // Without a failure target the reason goes to a local string, so the code below can always
    // write `why`.
    std::string& why = failure ? *failure : ignored;
    why = "the item could not be read";
    // A negative row and the failed index checks below return with this default reason.
    if (rowData < 0) return nullptr;
    const auto index = static_cast<std::size_t>(rowData);
    try {
        if (carved) {
            if (index >= reader.m_carvedItems.size()) return nullptr;
            const CarvedItemRef ref = reader.m_carvedItems[index];
            *nid = ref.fileOffset;
            std::unique_ptr<ItemRecord> item = reader.ReadCarvedItem(ref.fileOffset, ref.length);
            const std::string heap = "the heap carved at " + store::ndb::Hex(ref.fileOffset) + " (" +
                                     std::to_string(ref.length) + " bytes)";
            const std::uint64_t size = reader.m_storeFile.Length();
            // Blames the file's end when the heap's offset or length passes the current file
            // length; the offset is tested first, so size minus offset cannot wrap.
            if (!item)
                why = ref.fileOffset > size || ref.length > size - ref.fileOffset
                          ? heap + " lies beyond the end of the file"
                          : heap + " holds no property context that can be read";
            return item;
        }
        if (index >= reader.m_nodes.size()) {
            // A row of an item whose node entry is lost: named, never read.
            *nid = reader.LostItemNid(index).value_or(0);
            // The reason is set only when the lost node's id is known; otherwise the default
            // stays.
            if (*nid) why = kLostNodeEntryReason;
            return nullptr;
        }
        *nid = reader.m_nodes[index].nid;
        return reader.LoadMessageRecord(reader.m_ppNamedProps.get(), *nid, &why);
    } catch (const std::bad_alloc&) {
        why = "there was too little memory to read it";
        return nullptr;
    }
}

SaveTotals SaveFolders(PstClass& reader, SaveService& service, const std::vector<SaveFolder>& folders,
                       ItemSavingSink& sink, const BusyFlag* busy) {
    SaveTotals totals;
    // All folders are listed before any item is saved, so the sink gets the total first. A stop
    // during listing leaves fewer row lists than folders, and the save loop reads only those.
    std::vector<std::vector<int>> rows;
    std::uint64_t total = 0;
    for (const SaveFolder& folder : folders) {
        if (!KeepsRunning(busy)) break;
        rows.push_back(ListRows(reader, folder, busy));
        total += rows.back().size();
    }
    sink.Listed(total);
    std::uint64_t done = 0;
    for (std::size_t f = 0; f < rows.size() && KeepsRunning(busy); ++f) {
        const SaveFolder& folder = folders[f];
        std::size_t saved = 0, failed = 0;
        for (int row : rows[f]) {
            if (!KeepsRunning(busy)) break;
            SaveOutcome outcome;
            std::string failure;
            std::unique_ptr<ItemRecord> item = LoadRowItem(reader, folder.carved, row, &outcome.nid, &failure);
            if (item)
                outcome = service.SaveRecord(*item, outcome.nid, folder.path);
            else
                outcome.reason = failure;
            // A row that did not load counts as failed with the load's reason; outcome.nid was
            // already filled by LoadRowItem.
            ++(outcome.ok() ? saved : failed);
            if (outcome.damaged()) ++totals.damaged;
            // Only damaged outcomes whose damage LostOutsideCarvedHeap reports count toward the
            // Deep scan limits line.
            if (outcome.damaged() && LostOutsideCarvedHeap(outcome.damage)) ++totals.lackingPartsOutsideHeap;
            sink.ItemSaved(folder, outcome, ++done);
        }
        totals.saved += saved;
        totals.failed += failed;
        sink.FolderSaved(folder, saved, failed);
    }
    // Read after the loops, so a stop that comes after the last item still marks the totals
    // stopped.
    totals.stopped = !KeepsRunning(busy);
    totals.itemsMayBeMissing = reader.NodeIndexIncomplete();
    // Set when any folder given is carved, also one whose items were never reached.
    for (const SaveFolder& folder : folders) totals.carved = totals.carved || folder.carved;
    return totals;
}

const char* ItemsMayBeMissingLine(const SaveTotals& totals) {
    if (!totals.itemsMayBeMissing) return nullptr;
    // The tail-loss text is used when the saved folders include a carved one.
    return totals.carved ? kItemsInLostTailMayBeMissing : kItemsMayBeMissing;
}

const char* DeepScanLimitsLine(const SaveTotals& totals) {
    return totals.lackingPartsOutsideHeap > 0 ? kDeepScanLimits : nullptr;
}
