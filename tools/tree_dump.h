#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/folder_tree_model.h"
#include "scan/item_saving.h"
#include "store/pst_class.h"

// A scan's folder tree as the window builds it, printed one line a folder and
// saved through the window's save walk. The Standard and Advanced trees come
// from the window's tree builders (BuildStandardTree, BuildAdvancedTree) into
// a plain tree model; the Deep tree is the root and "Lost & Found" over the
// carved listing, as the window shows it. The reader's hierarchy is linked
// (Standard, Advanced) or its heaps are carved (Deep).
//
// Lines, depth first in the order the tree shows the folders:
//   folder<TAB>DEPTH<TAB>NAME<TAB>MESSAGES
// The root is the store itself, at depth 0 with `rootLabel` as its name.
// With `items`, each folder's line is followed by the items its listing shows:
//   item<TAB>CLASS<TAB>FROM<TAB>SUBJECT<TAB>DELIVERED
// and, with `attachments`, each item line by its attachment lines
// (AttachmentLines in item_dump.h). The Advanced tree has "Lost & Found"
// (depth 1, shown first) with the nodes whose parent is missing. The Deep
// tree is the root and "Lost & Found" with the number of carved items listed,
// then their lines; it is empty when no item is listed.
// Texts are UTF-8; tabs and line breaks in them become blanks.
enum class ScanTreeKind { Standard, Advanced, Deep };

class ScanTree {
public:
    using Writer = std::function<void(std::string_view)>;

    ScanTree(PstClass& reader, ScanTreeKind kind, const std::string& rootLabel);

    // The lines, handed to `write` piece by piece as they are made, so that a
    // large store's listing is not held whole.
    void Print(bool items, bool attachments, const Writer& write);

    // What the window's Save writes with every folder of the tree checked.
    std::vector<SaveFolder> AllFolders() const;

    // No folder at all: the scan shows nothing (the window's test before a
    // snapshot is saved).
    bool IsEmpty() const { return m_tree.IsEmpty(); }

private:
    struct CarvedRow {
        std::string line;  // the item line
        int rowData;
    };

    void PrintFolders(bool items, bool attachments, const Writer& write);
    void PrintCarved(bool items, bool attachments, const Writer& write);

    PstClass& m_reader;
    ScanTreeKind m_kind;
    std::string m_rootLabel;
    FolderTreeModel m_tree;
    std::map<HTREEITEM, std::uint64_t> m_counts;  // folders with messages of their own
    std::vector<CarvedRow> m_carved;               // the Deep listing
};

// Whether the scan's tree would be empty (ScanTree::IsEmpty), without
// summarising every carved heap after Deep: the carved listing stops at its
// first row.
bool ScanTreeIsEmpty(PstClass& reader, ScanTreeKind kind);

// The Standard tree's lines (ScanTree::Print) as one text, or handed to
// `write` piece by piece.
std::string DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments = false);
void DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments,
                    const std::function<void(std::string_view)>& write);

// The Advanced tree's lines as one text.
std::string DumpAdvancedTree(PstClass& reader, const std::string& rootLabel, bool items);

// The Deep tree's lines as one text, from the heaps already carved.
std::string DumpCarvedItems(PstClass& reader, const std::string& rootLabel, bool items);

// The items of the Standard listing, in the same order, each with the names
// of the folders that hold it below the root (outermost first, as the tree
// shows them).
struct ListedItem {
    std::uint64_t nid = 0;
    std::vector<CString> folders;
};
std::vector<ListedItem> ListedItems(PstClass& reader);
