#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ustring.h"

class BusyFlag;
class FolderTreeModel;
class PstClass;
class SaveService;
struct ItemRecord;
struct SaveOutcome;

// Saving the items of folders of a scan through the save service: the walk
// behind the window's Save and "Save as" commands, without a window.

// One folder to save: the items a listing of it shows, or the rows given.
struct SaveFolder {
    CString label;              // as the log names it
    std::vector<CString> path;  // the folders below the output folder, outermost first
    std::size_t node = 0;       // the folder's node (Standard and Advanced trees)
    bool carved = false;        // the Deep scan's carved items instead of a node's
    // Grid rows' data (node indexes, or carved indexes when `carved`) to save
    // instead of the folder's listing.
    std::optional<std::vector<int>> rows;
};

struct SaveTotals {
    std::size_t saved = 0;
    std::size_t failed = 0;
    std::size_t damaged = 0;  // of the saved ones, those marked damaged
    // Of the damaged ones, those that lack parts a Deep scan cannot reach
    // (kOutsideCarvedHeapReason): damaged by the scan's own limits.
    std::size_t lackingPartsOutsideHeap = 0;
    bool stopped = false;  // the busy flag read 0 before the end
    // A check found that the scan's node index lost entries
    // (PstClass::NodeIndexIncomplete: a refused leaf page, a lost folder, a
    // contents-table row without its node, pages past a cut): items may be
    // missing that no listing named, also when every item listed was saved.
    // After Deep, which reads no node index, only a file cut short says so.
    bool itemsMayBeMissing = false;
    bool carved = false;  // the items saved are a Deep scan's
};

// The line that says so, last of a save's log and of ostdump's standard error.
inline constexpr const char* kItemsMayBeMissing =
    "Items may be missing: entries of the store's node index are lost, and no listing shows what they held.";
// After Deep, the same for the tail a cut store lost.
inline constexpr const char* kItemsInLostTailMayBeMissing =
    "Items may be missing: the file's tail is lost, and a Deep scan cannot find the items it held.";
// Why a Deep save gives damaged items on a sound store too: the end
// message says so after its counts, and ostdump's standard error ends with
// it (before the line above, when there is one).
inline constexpr const char* kDeepScanLimits =
    "A Deep scan cannot reach the attachments, recipients and bodies that items keep apart from their own "
    "heaps: Standard or Advanced recover those parts when they can open the store.";

// The line on items that may be missing, or null when none may be.
const char* ItemsMayBeMissingLine(const SaveTotals& totals);
// kDeepScanLimits when some damaged item lacks parts a Deep scan cannot
// reach, else null.
const char* DeepScanLimitsLine(const SaveTotals& totals);

// What the walk reports, on the walk's thread.
class ItemSavingSink {
public:
    virtual ~ItemSavingSink() = default;
    // The items of every folder are known: `total` of them.
    virtual void Listed(std::uint64_t total) = 0;
    // One item handled (saved or not); `done` items so far.
    virtual void ItemSaved(const SaveFolder& folder, const SaveOutcome& outcome, std::uint64_t done) = 0;
    // A folder's items are handled.
    virtual void FolderSaved(const SaveFolder& folder, std::size_t saved, std::size_t failed) = 0;
};

// What Save writes for a scan's tree: every checked folder whose item names a
// node of the reader, in the order the tree shows them, each under the labels
// below the tree's top item (the store) down to its own. After a Deep scan
// (`carved`) the tree only counts the carved items: they are all one folder's,
// saved under "Lost & Found".
std::vector<SaveFolder> CheckedSaveFolders(const FolderTreeModel& tree, const PstClass& reader, bool carved);

// Why the row of an item whose node entry is lost fails on save.
inline constexpr const char* kLostNodeEntryReason = "its entry in the store's node index is lost";

// The item of a grid row: a node's message, or a carved heap when `carved`.
// Null when the row names nothing the reader holds or the item cannot be
// read, also for a row of an item whose node entry is lost (its node id is
// still given). *nid gets the node id (the heap's file offset for a carved
// item); `failure` (when given) gets why nothing was read: the node, block
// or page to blame and the check it failed.
std::unique_ptr<ItemRecord> LoadRowItem(PstClass& reader, bool carved, int rowData, std::uint64_t* nid,
                                        std::string* failure = nullptr);

// Lists every folder, then saves its items one by one into the service's
// output folder. Ends early when `busy` reads 0 (null: never); what was saved
// stays.
SaveTotals SaveFolders(PstClass& reader, SaveService& service, const std::vector<SaveFolder>& folders,
                       ItemSavingSink& sink, const BusyFlag* busy);
