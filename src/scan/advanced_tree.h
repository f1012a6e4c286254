#pragma once
#include "platform/ustring.h"
#include "scan/standard_tree.h"

class BusyFlag;
class PstClass;

// The Advanced scan's folder tree, with the Standard walk's rules: the root
// with its folders, and "Lost & Found" first below the root with the nodes
// whose parent is not in the store (the children of node 0). Without a
// folder root that has children, the first node that is its own parent is
// the root and its folders appear under "Lost & Found". Both items are
// checked, after their folders are inserted (with the window's branch-wide
// check boxes, the whole tree). Snapshot loading builds its Advanced tree the
// same way, but checks neither.
enum class AdvancedTreeChecks { RootAndLostAndFound, None };
FolderTreeStats BuildAdvancedTree(PstClass& reader, const CString& rootLabel, FolderTreeSink& sink,
                                  const BusyFlag* busy, AdvancedTreeChecks checks);
// The scan's: both checked.
inline FolderTreeStats BuildAdvancedTree(PstClass& reader, const CString& rootLabel, FolderTreeSink& sink,
                                         const BusyFlag* busy) {
    return BuildAdvancedTree(reader, rootLabel, sink, busy, AdvancedTreeChecks::RootAndLostAndFound);
}
