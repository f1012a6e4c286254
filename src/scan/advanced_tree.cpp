#include "scan/advanced_tree.h"

#include "app/busy_flag.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"

FolderTreeStats BuildAdvancedTree(PstClass& reader, const CString& rootLabel, FolderTreeSink& sink,
                                  const BusyFlag* busy, AdvancedTreeChecks checks) {
    const auto roots = store::recovery::FindAdvancedTreeRoots(reader.m_nodes, busy);
    if (!roots.found || !KeepsRunning(busy)) return {};
    FolderTreeWalk walk(reader, sink, busy);
    HTREEITEM root = walk.InsertRoot(rootLabel, roots.root);
    // Without a folder root the root's folders go under "Lost & Found" only.
    if (roots.lostAndFound != roots.root) walk.BuildFolderTree(root, roots.root);
    HTREEITEM lost = sink.InsertFolder(root, u"Lost & Found", 0, roots.lostAndFound);
    walk.BuildFolderTree(lost, roots.lostAndFound);
    // Checked once their folders are in: a check box that stands for its
    // branch shows checked only when everything below it is.
    if (checks == AdvancedTreeChecks::RootAndLostAndFound) {
        sink.CheckFolder(lost);
        sink.CheckFolder(root);
    }
    FolderTreeStats stats = walk.Stats();
    stats.rootFound = true;
    return stats;
}
