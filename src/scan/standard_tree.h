#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ustring.h"
#include "model/folder_tree_model.h"

class BusyFlag;
class PstClass;

// The Standard scan's folder tree, as a plain walk over a reader whose
// hierarchy is linked. The window gives the walk a sink that carries out the
// tree updates on the UI thread; snapshot loading builds its tree the same way.

// The image of a folder label in the tree's image strip.
int FolderImageForLabel(const CString& label);

// What a tree item carries: the index of its node in the reader's node vector.
// 0 stands for "no node", so the index is kept one up.
constexpr std::uintptr_t NodeItemData(std::size_t nodeIndex) { return nodeIndex + 1; }
inline std::optional<std::size_t> NodeIndexOfItemData(std::uintptr_t data) {
    if (data == 0) return std::nullopt;
    return static_cast<std::size_t>(data - 1);
}

class FolderTreeSink {
public:
    virtual ~FolderTreeSink() = default;
    // The root (parent null) goes last among the top-level items; a folder
    // goes first among its parent's children, so siblings show in the reverse
    // of the order the walk meets them. The parent is expanded.
    virtual HTREEITEM InsertFolder(HTREEITEM parent, const CString& label, int image, std::size_t nodeIndex) = 0;
    // A folder with messages of its own: keep the count and show it bold.
    virtual void SetFolderCount(HTREEITEM folder, std::uint64_t count) = 0;
    // Checks the folder's box (the Advanced tree's root and "Lost & Found").
    virtual void CheckFolder(HTREEITEM folder) = 0;
    // The share of nodes handled, 0..100; sent only when it changes.
    virtual void Progress(std::uint64_t percent) = 0;
};

struct FolderTreeStats {
    bool rootFound = false;
    std::uint32_t folderNo = 0;        // unnamed folders numbered
    std::uint64_t processedEntries = 0;
};

// The walk behind the scans' trees, over one reader: each node is taken
// once, whatever the links say, across every subtree built with the same
// walk. The walk keeps its own stack (a store decides how deep its folders
// nest) and ends early when `busy` reads 0 (null: never), keeping what was
// built. Progress is the share of the reader's nodes handled.
class FolderTreeWalk {
public:
    FolderTreeWalk(PstClass& reader, FolderTreeSink& sink, const BusyFlag* busy);
    // A top-level item for node `nodeIndex`.
    HTREEITEM InsertRoot(const CString& label, std::size_t nodeIndex);
    // The folders below node `nodeIndex`, inserted below `parent`, with the
    // message count of each folder that holds messages (`parent` too).
    void BuildFolderTree(HTREEITEM parent, std::size_t nodeIndex);
    const FolderTreeStats& Stats() const { return m_stats; }

private:
    void Progress();

    PstClass& m_reader;
    FolderTreeSink& m_sink;
    const BusyFlag* m_busy;
    std::vector<bool> m_seen;
    FolderTreeStats m_stats;
    std::uint64_t m_lastPercent = UINT64_MAX;
};

// Builds the tree from the first root with a non-zero id. The walk keeps its
// own stack (a store decides how deep its folders nest) and takes each node
// once, whatever the links say. It ends early when `busy` reads 0 (null:
// never), keeping what was built.
FolderTreeStats BuildStandardTree(PstClass& reader, const CString& rootLabel, FolderTreeSink& sink,
                                  const BusyFlag* busy);
