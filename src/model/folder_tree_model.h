#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ustring.h"

// The folder tree's items and their three-state check logic, without any
// widget: CFolderTreeCtrl draws this model and forwards clicks and keys to it.
//
// A parent's check box follows its descendants: each record counts the items
// below it and how many of those are checked, and a change runs up the
// ancestors as a delta, so no operation re-walks the whole tree.

struct FolderTreeItem;
using HTREEITEM = FolderTreeItem*;

struct FOLDERTREEDATA {
    virtual ~FOLDERTREEDATA() = default;
    int bChecked = 0;
    int bEnabled = 1;
    int bSeparator = 0;
    int bExpanded = 0;
    int bEverExpanded = 0;
    int nDescendants = 0;         // items below, all levels
    int nCheckedDescendants = 0;  // checked items below, all levels
    CString strNote;              // tooltip text instead of the label
    int nNoteWidth = 0;
    int bBold = 0;
    int bHot = 0;        // the check box was clicked last; drawn hot
    int nTextRight = 0;  // right edge of the label as last drawn
};

struct FolderTreeItem {
    CString text;
    int image = 0;
    int selectedImage = 0;
    std::uintptr_t data = 0;  // the caller's (a node record)
    HTREEITEM parent = nullptr;
    std::size_t indexInParent = 0;
    std::vector<std::unique_ptr<FolderTreeItem>> children;
    FOLDERTREEDATA record;

    FolderTreeItem() = default;
    FolderTreeItem(const FolderTreeItem&) = delete;
    FolderTreeItem& operator=(const FolderTreeItem&) = delete;
    // A damaged store can nest folders as deep as it likes; the items below
    // are taken apart with a work list so that no depth can exhaust the stack.
    ~FolderTreeItem() {
        std::vector<std::unique_ptr<FolderTreeItem>> pending = std::move(children);
        while (!pending.empty()) {
            std::unique_ptr<FolderTreeItem> item = std::move(pending.back());
            pending.pop_back();
            for (auto& child : item->children) pending.push_back(std::move(child));
            item->children.clear();
        }
    }
};

class FolderTreeModel {
public:
    // Check-box state images: 1 unchecked, 2 checked, 3 mixed; +4 disabled,
    // +8 hot.
    enum { kUnchecked = 1, kChecked = 2, kMixed = 3, kDisabledBit = 4, kHotBit = 8 };
    static constexpr int kTipChars = 78;

    // InitTree: removes every item and sets the configuration; propagation
    // starts off and is switched on with SetPropagateChecks.
    void InitTree(int checkBoxes, int toolTips);
    void SetPropagateChecks(int on) { m_bPropagateChecks = on; }
    void SetShowImages(int on) { m_bShowImages = on; }
    void SetLocked(int on) { m_bLocked = on; }
    int ShowCheckBoxes() const { return m_bShowCheckBoxes; }
    int PropagateChecks() const { return m_bPropagateChecks; }
    int ShowImages() const { return m_bShowImages; }
    int Locked() const { return m_bLocked; }
    int ShowTips() const { return m_bShowTips; }

    // Appends an item under parent (null: a top-level item), or puts it
    // before its siblings when `first`.
    HTREEITEM InsertTreeItem(const CString& text, int image, int selectedImage, HTREEITEM parent,
                             bool first = false);
    int DeleteAllTreeItems();

    FOLDERTREEDATA* GetItemRecord(HTREEITEM item) const;
    void SetItemCheck(HTREEITEM item, int check);
    int GetItemCheck(HTREEITEM item) const;
    // 0 without a record; else 1..3, +4 when disabled (no hot bit).
    int GetStateImageIndex(HTREEITEM item) const;
    // What the tree draws: GetStateImageIndex plus the hot bit.
    int GetDrawnStateImage(HTREEITEM item) const;

    HTREEITEM GetFirstChecked() const;
    HTREEITEM GetNextChecked(HTREEITEM item) const;
    int CountCheckedItems() const;

    CString GetTreeItemText(HTREEITEM item) const;
    void SetTreeItemText(HTREEITEM item, const CString& text);
    int GetItemBold(HTREEITEM item) const;
    int SetItemBold(HTREEITEM item, int bold);

    // A click on an item's check box: toggles it unless locked or disabled,
    // and leaves the hot image on it. Returns whether the item took the click.
    bool OnCheckBoxClick(HTREEITEM item);
    // The space bar with `selected` selected: toggles its check. Returns
    // whether the key is consumed (always, with check boxes on and unlocked,
    // even when nothing is selected).
    bool OnSpaceKey(HTREEITEM selected);

    // Walk helpers.
    const std::vector<std::unique_ptr<FolderTreeItem>>& Roots() const { return m_roots; }
    HTREEITEM GetFirstItem() const { return m_roots.empty() ? nullptr : m_roots.front().get(); }
    // Pre-order successor over the whole tree, expanded or not.
    HTREEITEM NextInPreOrder(HTREEITEM item) const;
    bool IsEmpty() const { return m_roots.empty(); }

    // The tooltip of a label: the note, or the label when it is cut off (its
    // right edge past clientRight - 3), cut to its first 78 characters; none
    // when the label fits and there is no note.
    static std::optional<CString> TipText(const FOLDERTREEDATA& record, const CString& label,
                                          int labelRight, int clientRight);
    // Tooltip width: 200 without a parent window, else three quarters of the
    // control's width when that is at least 200, else half the parent's.
    static int GetTipMaxWidth(bool hasParent, int controlWidth, int parentWidth);

private:
    int UpdateAncestorCheck(HTREEITEM ancestor, int delta);
    void RunUp(HTREEITEM from, int delta);
    void SetCheckBranch(HTREEITEM item, int check);

    std::vector<std::unique_ptr<FolderTreeItem>> m_roots;
    int m_bShowCheckBoxes = 0;
    int m_bPropagateChecks = 0;
    int m_bLocked = 0;
    int m_bShowImages = 1;
    int m_bShowTips = 0;
    int m_bDestroying = 0;
};
