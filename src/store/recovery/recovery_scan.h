#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ustring.h"
#include "store/records.h"

class BusyFlag;
class PstClass;

// The store side of the Advanced and Deep scans, without any window: the
// window's scan workers and ostdump run the same sequences. Log lines go to
// the caller's `log` as the scan's log shows them; progress goes to the
// reader's m_hProgressWnd.
namespace store::recovery {

using ScanLog = std::function<void(const CString& line)>;

struct AdvancedOpenSettings {
    std::string storePath;
    std::string spillPath;      // "AdvTmp.txt" in the temporary folder
    int encryption = 0;         // the run setting; its low byte goes to the sweep
    bool adjustFactor = false;  // look for a shifted store start
};

// Opens the store and fills the reader without its header or tree roots:
// page sweep, named-property map, folder hierarchy, and the blocks of
// Deleted Items' messages carved back. False when a step fails; then
// `spillCreated` tells whether the spill file was made (the caller deletes
// it with the reader).
bool OpenStoreAdvanced(PstClass& reader, const AdvancedOpenSettings& settings, const ScanLog& log,
                       bool* spillCreated);

// The Deep scan's carving step on a store already open: the store's
// named-property map where it can still be read, every heap carved into the
// reader's m_carvedItems, and the progress range set to their count for the
// listing that follows. Returns that count.
std::size_t CarveForDeepScan(PstClass& reader, int encryption, const ScanLog& log);

// Where the Advanced tree hangs: the root folder and the node whose children
// appear under "Lost & Found". The root is the first node that is its own
// parent, not node 0, and has children; failing that, the first node that is
// its own parent, whose children then appear under "Lost & Found".
struct AdvancedTreeRoots {
    bool found = false;
    std::size_t root = 0;
    std::size_t lostAndFound = 0;
};
AdvancedTreeRoots FindAdvancedTreeRoots(const std::vector<NodeRecord>& nodes, const BusyFlag* busy);

}  // namespace store::recovery
