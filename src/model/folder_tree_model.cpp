/*
 * Holds the folder tree as vectors of owned items. Each item knows its parent and its index among
 * its siblings, which lets the pre-order walk run without a stack. SetItemCheck sets a whole
 * branch downward, then runs a delta of changed items up through UpdateAncestorCheck. Insertion
 * with propagation adjusts the counts the same way. The readers derive a folder's check and state
 * image from those counts while propagation is on. The checked-item enumeration walks pre-order
 * using GetItemCheck.
 */
#include "model/folder_tree_model.h"

#include <algorithm>

void FolderTreeModel::InitTree(int checkBoxes, int toolTips) {
    DeleteAllTreeItems();
    m_bShowCheckBoxes = checkBoxes;
    m_bShowTips = toolTips;
    m_bPropagateChecks = 0;
}

HTREEITEM FolderTreeModel::InsertTreeItem(const CString& text, int image, int selectedImage,
                                          HTREEITEM parent, bool first) {
    auto& siblings = parent ? parent->children : m_roots;
    auto item = std::make_unique<FolderTreeItem>();
    item->text = text;
    // -1 leaves the item without an image while images are hidden.
    item->image = m_bShowImages ? image : -1;
    item->selectedImage = m_bShowImages ? selectedImage : -1;
    item->parent = parent;
    HTREEITEM added = item.get();
    if (first) {
        siblings.insert(siblings.begin(), std::move(item));
        // Inserting at the front shifts every sibling, so all their indices are rewritten.
        // NextInPreOrder relies on these indices.
        for (std::size_t i = 0; i < siblings.size(); ++i) siblings[i]->indexInParent = i;
    } else {
        item->indexInParent = siblings.size();
        siblings.push_back(std::move(item));
    }

    if (m_bPropagateChecks) {
        // A new record starts unchecked, so delta starts at 0. It becomes nonzero only when an
        // ancestor's own check flips.
        int delta = added->record.bChecked ? 1 : 0;
        for (HTREEITEM a = parent; a; a = a->parent) {
            // Each ancestor gains one descendant before its check is recomputed. For example, a
            // checked parent with 1 of 1 children checked becomes 1 of 2, turns unchecked, and
            // passes -1 to its own parent.
            a->record.nDescendants = std::max(0, a->record.nDescendants + 1);
            delta = UpdateAncestorCheck(a, delta);
        }
    }
    return added;
}

int FolderTreeModel::DeleteAllTreeItems() {
    // While this is set, GetItemRecord returns null.
    m_bDestroying = 1;
    m_roots.clear();
    m_bDestroying = 0;
    return 1;
}

FOLDERTREEDATA* FolderTreeModel::GetItemRecord(HTREEITEM item) const {
    if (!item || m_bDestroying) return nullptr;
    return &item->record;
}

int FolderTreeModel::GetStateImageIndex(HTREEITEM item) const {
    const FOLDERTREEDATA* r = GetItemRecord(item);
    if (!r) return 0;
    int index;
    // A folder with descendants gets its image from the counts (for example, 1 of 3 checked gives
    // kMixed), not from its own flag.
    if (m_bPropagateChecks && r->nDescendants > 0) {
        if (r->nCheckedDescendants == 0) index = kUnchecked;
        else if (r->nCheckedDescendants == r->nDescendants) index = kChecked;
        else index = kMixed;
    } else {
        index = r->bChecked ? kChecked : kUnchecked;
    }
    if (!r->bEnabled) index += kDisabledBit;
    return index;
}

int FolderTreeModel::GetDrawnStateImage(HTREEITEM item) const {
    const FOLDERTREEDATA* r = GetItemRecord(item);
    if (!r || r->bSeparator) return 0;
    return GetStateImageIndex(item) + (r->bHot ? kHotBit : 0);
}

int FolderTreeModel::GetItemCheck(HTREEITEM item) const {
    const FOLDERTREEDATA* r = GetItemRecord(item);
    if (!m_bShowCheckBoxes || !r) return 0;
    // A folder counts as checked only when everything below it is; its own
    // flag is not consulted.
    if (m_bPropagateChecks && r->nDescendants > 0)
        return r->nCheckedDescendants != 0 && r->nCheckedDescendants == r->nDescendants;
    return r->bChecked;
}

// The returned delta grows by one when this ancestor's own check flips, since it is itself a
// descendant of the ancestors above. For example, a parent at 1 of 2 receives +1, reaches 2 of 2,
// turns checked, and passes +2 upward.
int FolderTreeModel::UpdateAncestorCheck(HTREEITEM ancestor, int delta) {
    FOLDERTREEDATA& r = ancestor->record;
    r.nCheckedDescendants = std::max(0, r.nCheckedDescendants + delta);
    int nowChecked = r.nCheckedDescendants == r.nDescendants ? 1 : 0;
    if (nowChecked != r.bChecked) {
        delta += nowChecked ? 1 : -1;
        r.bChecked = nowChecked;
    }
    r.bHot = 0;  // its state image is set anew
    return delta;
}

void FolderTreeModel::RunUp(HTREEITEM from, int delta) {
    for (HTREEITEM a = from->parent; a; a = a->parent) delta = UpdateAncestorCheck(a, delta);
}

void FolderTreeModel::SetCheckBranch(HTREEITEM item, int check) {
    // Iterative pre-order over the branch: store trees can be deep.
    std::vector<HTREEITEM> stack{item};
    while (!stack.empty()) {
        HTREEITEM x = stack.back();
        stack.pop_back();
        FOLDERTREEDATA& r = x->record;
        // Disabled items and separators keep their flags, but their children are still visited.
        if (r.bEnabled && !r.bSeparator) {
            r.bChecked = check;
            // Checking marks every descendant as checked, so the count becomes the full
            // nDescendants.
            r.nCheckedDescendants = check ? std::max(0, r.nDescendants) : 0;
        }
        for (auto& c : x->children) stack.push_back(c.get());
    }
}

void FolderTreeModel::SetItemCheck(HTREEITEM item, int check) {
    FOLDERTREEDATA* r = GetItemRecord(item);
    if (!m_bShowCheckBoxes || !r || !r->bEnabled || r->bSeparator) return;
    check = check ? 1 : 0;
    int old = r->bChecked;
    r->bChecked = check;
    r->bHot = 0;
    // Without propagation only the item's own flag changes; an unchanged value needs no walk.
    if (!m_bPropagateChecks || old == check) return;
    // The number of items in the branch that change, the item included.
    int delta = check ? r->nDescendants - r->nCheckedDescendants + 1 : -(r->nCheckedDescendants + 1);
    SetCheckBranch(item, check);
    RunUp(item, delta);
}

HTREEITEM FolderTreeModel::NextInPreOrder(HTREEITEM item) const {
    if (!item) return nullptr;
    // The successor is the first child, or else the next sibling of the item or of its nearest
    // ancestor that has one.
    if (!item->children.empty()) return item->children.front().get();
    for (HTREEITEM x = item; x; x = x->parent) {
        const auto& siblings = x->parent ? x->parent->children : m_roots;
        if (x->indexInParent + 1 < siblings.size()) return siblings[x->indexInParent + 1].get();
    }
    return nullptr;
}

HTREEITEM FolderTreeModel::GetFirstChecked() const {
    if (!m_bShowCheckBoxes || m_roots.empty()) return nullptr;
    HTREEITEM first = m_roots.front().get();
    // The first root is tested here because GetNextChecked starts after the item it is given.
    return GetItemCheck(first) == 1 ? first : GetNextChecked(first);
}

HTREEITEM FolderTreeModel::GetNextChecked(HTREEITEM item) const {
    if (!m_bShowCheckBoxes) return nullptr;
    for (HTREEITEM x = NextInPreOrder(item); x; x = NextInPreOrder(x))
        if (GetItemCheck(x) == 1) return x;
    return nullptr;
}

int FolderTreeModel::CountCheckedItems() const {
    int n = 0;
    // Walks the whole tree once. With propagation, a fully checked folder is counted along with
    // its checked descendants.
    for (HTREEITEM x = GetFirstChecked(); x; x = GetNextChecked(x)) ++n;
    return n;
}

CString FolderTreeModel::GetTreeItemText(HTREEITEM item) const { return item ? item->text : CString(); }

void FolderTreeModel::SetTreeItemText(HTREEITEM item, const CString& text) {
    FOLDERTREEDATA* r = GetItemRecord(item);
    if (!r || r->bSeparator) return;
    item->text = text;
}

int FolderTreeModel::GetItemBold(HTREEITEM item) const {
    const FOLDERTREEDATA* r = GetItemRecord(item);
    return r ? r->bBold : 0;
}

int FolderTreeModel::SetItemBold(HTREEITEM item, int bold) {
    FOLDERTREEDATA* r = GetItemRecord(item);
    if (!r) return 0;
    int old = r->bBold;
    r->bBold = bold ? 1 : 0;
    return old;
}

bool FolderTreeModel::OnCheckBoxClick(HTREEITEM item) {
    FOLDERTREEDATA* r = GetItemRecord(item);
    if (!r || !r->bEnabled || r->bSeparator || m_bLocked || !m_bShowCheckBoxes) return false;
    SetItemCheck(item, !r->bChecked);
    // Set after SetItemCheck, which clears the hot flag.
    r->bHot = 1;
    return true;
}

bool FolderTreeModel::OnSpaceKey(HTREEITEM selected) {
    if (!m_bShowCheckBoxes || m_bLocked) return false;
    FOLDERTREEDATA* r = GetItemRecord(selected);
    // The key is consumed even when nothing is selected or the selection is a separator.
    if (r && !r->bSeparator) SetItemCheck(selected, !r->bChecked);
    return true;
}

std::optional<CString> FolderTreeModel::TipText(const FOLDERTREEDATA& record, const CString& label,
                                                int labelRight, int clientRight) {
    if (record.bSeparator) return std::nullopt;
    // The label counts as cut off only when its right edge lies within 3 pixels of clientRight, or
    // past it.
    if (record.strNote.empty() && labelRight <= clientRight - 3) return std::nullopt;
    const CString& text = record.strNote.empty() ? label : record.strNote;
    return text.substr(0, kTipChars);
}

int FolderTreeModel::GetTipMaxWidth(bool hasParent, int controlWidth, int parentWidth) {
    if (!hasParent) return 200;
    // For example, a 300-wide control gives 225, while a 240-wide control gives 180, which is
    // below 200, so half the parent's width is used instead.
    int threeQuarters = controlWidth * 3 / 4;
    return threeQuarters >= 200 ? threeQuarters : parentWidth / 2;
}
