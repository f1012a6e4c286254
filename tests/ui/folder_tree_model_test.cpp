/*
 * Tests of FolderTreeModel's check boxes and item helpers. Each test builds its own Tree, acts
 * through the model's setters, and reads the result back through the pre-order state images, the
 * checked walk, CountCheckedItems and the root's descendant counters. Separate tests cover
 * propagation switched off, a model whose check boxes are never switched on, clicks and the space
 * key under a lock, tooltip text and width, and bold labels with clearing.
 */
#include "model/folder_tree_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Copies each UTF-16 unit into one char, so only ASCII labels come through intact; every label
// used here is ASCII.
std::string Narrow(const CString& s) { return std::string(s.begin(), s.end()); }

// Root
//   A: a1 a2 a3
//   B: b1 (b1 has c1)
//   C (leaf)
struct Tree {
    FolderTreeModel model;
    // Labels must be unique: Add overwrites the entry of a repeated name, and every lookup goes by
    // label.
    std::map<std::string, HTREEITEM> items;

    Tree() {
        // Check boxes and propagation are switched on before any item is inserted, so each Add
        // already updates the ancestors' counters.
        model.InitTree(1, 1);
        model.SetPropagateChecks(1);
        Add("Root", "");
        for (auto name : {"A", "B", "C"}) Add(name, "Root");
        for (auto name : {"a1", "a2", "a3"}) Add(name, "A");
        Add("b1", "B");
        Add("c1", "b1");
    }
    HTREEITEM Add(const std::string& name, const std::string& parent) {
        // at() throws for an unknown parent, so an item must be added after its parent; an empty
        // parent inserts at top level.
        HTREEITEM p = parent.empty() ? nullptr : items.at(parent);
        return items[name] = model.InsertTreeItem(CString(name.begin(), name.end()), 0, 0, p);
    }
    // Uses at() rather than items[], so a mistyped label throws instead of inserting a null
    // handle.
    HTREEITEM operator[](const std::string& name) const { return items.at(name); }

    // "name:image" for every item in pre-order.
    std::string Images() const {
        std::string out;
        // For the untouched tree this gives "Root:1 A:1 a1:1 a2:1 a3:1 B:1 b1:1 c1:1 C:1".
        for (HTREEITEM x = model.GetFirstItem(); x; x = model.NextInPreOrder(x))
            out += (out.empty() ? "" : " ") + Narrow(x->text) + ":" +
                   std::to_string(model.GetStateImageIndex(x));
        return out;
    }
    std::string Checked() const {
        std::string out;
        for (HTREEITEM x = model.GetFirstChecked(); x; x = model.GetNextChecked(x))
            out += (out.empty() ? "" : " ") + Narrow(x->text);
        return out;
    }
};

}  // namespace

TEST(FolderTreeModel, CheckPropagationCases) {
    struct Case {
        const char* what;
        std::function<void(Tree&)> act;
        const char* images;   // 1 unchecked, 2 checked, 3 mixed
        const char* checked;  // the checked walk, pre-order
        // The root's nCheckedDescendants after the act; e.g. once a1, a2 and a3 are checked, A
        // counts as well, giving 4.
        int rootCheckedDescendants;
    } cases[] = {
        {"nothing checked", [](Tree&) {},
         "Root:1 A:1 a1:1 a2:1 a3:1 B:1 b1:1 c1:1 C:1", "", 0},
        {"checking a leaf whose siblings are checked checks the parent; the root counts both",
         [](Tree& t) {
             t.model.SetItemCheck(t["a1"], 1);
             t.model.SetItemCheck(t["a2"], 1);
             ASSERT_EQ(t["Root"]->record.nCheckedDescendants, 2);
             t.model.SetItemCheck(t["a3"], 1);
         },
         "Root:3 A:2 a1:2 a2:2 a3:2 B:1 b1:1 c1:1 C:1", "A a1 a2 a3", 4},
        {"checking a folder checks its whole branch",
         [](Tree& t) { t.model.SetItemCheck(t["B"], 1); },
         "Root:3 A:1 a1:1 a2:1 a3:1 B:2 b1:2 c1:2 C:1", "B b1 c1", 3},
        {"unchecking one leaf of a fully checked tree turns every ancestor mixed",
         [](Tree& t) {
             // With the whole tree checked, unchecking c1 leaves b1 with no checked child, so b1
             // and B turn back to 1 while A's branch and C stay checked: five checked items.
             t.model.SetItemCheck(t["Root"], 1);
             t.model.SetItemCheck(t["c1"], 0);
         },
         "Root:3 A:2 a1:2 a2:2 a3:2 B:1 b1:1 c1:1 C:2", "A a1 a2 a3 C", 5},
        {"a folder whose own flag is set but with an unchecked descendant is not checked",
         [](Tree& t) {
             t.model.SetItemCheck(t["A"], 1);
             t.model.SetItemCheck(t["a2"], 0);
             // Written straight into the record, bypassing SetItemCheck, so only the children
             // decide A's drawn state.
             t["A"]->record.bChecked = 1;  // its own flag is not consulted
         },
         "Root:3 A:3 a1:2 a2:1 a3:2 B:1 b1:1 c1:1 C:1", "a1 a3", 2},
        {"an unchecked item inserted under a fully checked parent makes it mixed",
         [](Tree& t) {
             t.model.SetItemCheck(t["A"], 1);
             t.Add("a4", "A");
             EXPECT_EQ(t.model.GetItemCheck(t["A"]), 0);
         },
         "Root:3 A:3 a1:2 a2:2 a3:2 a4:1 B:1 b1:1 c1:1 C:1", "a1 a2 a3", 3},
        {"a leaf given children under a checked leaf stops counting as checked",
         [](Tree& t) {
             t.model.SetItemCheck(t["C"], 1);
             // C1 is inserted unchecked, so C falls back to unchecked and the root's count drops
             // from 1 to 0.
             t.Add("C1", "C");
         },
         "Root:1 A:1 a1:1 a2:1 a3:1 B:1 b1:1 c1:1 C:1 C1:1", "", 0},
        {"setting the same check twice changes no count",
         [](Tree& t) {
             t.model.SetItemCheck(t["a1"], 1);
             t.model.SetItemCheck(t["a1"], 1);
         },
         "Root:3 A:3 a1:2 a2:1 a3:1 B:1 b1:1 c1:1 C:1", "a1", 1},
        {"a disabled item cannot be checked and is drawn disabled",
         [](Tree& t) {
             t["C"]->record.bEnabled = 0;
             t.model.SetItemCheck(t["C"], 1);
         },
         "Root:1 A:1 a1:1 a2:1 a3:1 B:1 b1:1 c1:1 C:5", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        c.act(t);
        EXPECT_EQ(t.Images(), c.images);
        EXPECT_EQ(t.Checked(), c.checked);
        const std::string walk = c.checked;
        // Counts the words of the expected walk, e.g. "A a1 a2 a3 C" has four spaces, giving 5,
        // and requires CountCheckedItems to agree.
        const int words = walk.empty() ? 0 : 1 + static_cast<int>(std::count(walk.begin(), walk.end(), ' '));
        EXPECT_EQ(t.model.CountCheckedItems(), words);
        EXPECT_EQ(t["Root"]->record.nCheckedDescendants, c.rootCheckedDescendants);
        // Holds after inserts too: in the a4 case there are 10 items, so the root must count 9
        // descendants.
        EXPECT_EQ(t["Root"]->record.nDescendants, static_cast<int>(t.items.size()) - 1);
    }
}

TEST(FolderTreeModel, ChecksOffOrWithoutPropagation) {
    Tree t;
    // Switched off after construction, so checking A leaves a1 unchecked and the walk holds A
    // alone.
    t.model.SetPropagateChecks(0);
    t.model.SetItemCheck(t["A"], 1);
    EXPECT_EQ(t.model.GetItemCheck(t["A"]), 1);
    EXPECT_EQ(t.model.GetItemCheck(t["a1"]), 0);
    EXPECT_EQ(t.Checked(), "A");

    // Without InitTree, SetItemCheck is ignored and nothing is ever reported as checked.
    FolderTreeModel plain;  // check boxes never switched on
    HTREEITEM x = plain.InsertTreeItem(u"x", 0, 0, nullptr);
    plain.SetItemCheck(x, 1);
    EXPECT_EQ(plain.GetItemCheck(x), 0);
    EXPECT_EQ(plain.GetFirstChecked(), nullptr);
    EXPECT_EQ(plain.CountCheckedItems(), 0);
    // Null items answer 0 everywhere.
    EXPECT_EQ(t.model.GetItemCheck(nullptr), 0);
    EXPECT_EQ(t.model.GetStateImageIndex(nullptr), 0);
    EXPECT_EQ(t.model.GetItemRecord(nullptr), nullptr);
}

TEST(FolderTreeModel, ClicksAndSpaceToggleUnlessLocked) {
    Tree t;
    EXPECT_TRUE(t.model.OnCheckBoxClick(t["a1"]));
    EXPECT_EQ(t.model.GetItemCheck(t["a1"]), 1);
    EXPECT_EQ(t.model.GetDrawnStateImage(t["a1"]), FolderTreeModel::kChecked + FolderTreeModel::kHotBit);
    // The hot image stays until the state image is set again.
    EXPECT_TRUE(t.model.OnSpaceKey(t["a1"]));
    EXPECT_EQ(t.model.GetItemCheck(t["a1"]), 0);
    EXPECT_EQ(t.model.GetDrawnStateImage(t["a1"]), FolderTreeModel::kUnchecked);
    // With nothing selected the key is still swallowed.
    EXPECT_TRUE(t.model.OnSpaceKey(nullptr));

    // Once locked, both handlers return false and leave the check as it was.
    t.model.SetLocked(1);
    EXPECT_FALSE(t.model.OnCheckBoxClick(t["a1"]));
    EXPECT_FALSE(t.model.OnSpaceKey(t["a1"]));
    EXPECT_EQ(t.model.GetItemCheck(t["a1"]), 0);
}

TEST(FolderTreeModel, TooltipOnlyForCutOffLabels) {
    FOLDERTREEDATA record;
    CString longLabel(100, u'x');
    longLabel[0] = u'<';  // shown as plain text by the tree; kept as it is here
    // A 100-character label in a narrower space gets a tooltip of its first 78 characters; with a
    // width of 300, a text width of 297 gives no tip and 298 gives one.
    auto tip = FolderTreeModel::TipText(record, longLabel, 900, 300);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->size(), 78u);
    EXPECT_EQ(*tip, longLabel.substr(0, 78));
    EXPECT_FALSE(FolderTreeModel::TipText(record, u"Inbox", 297, 300));
    EXPECT_TRUE(FolderTreeModel::TipText(record, u"Inbox", 298, 300));
    record.strNote = u"note";
    // A note is shown as the tip even when the label fits.
    EXPECT_EQ(FolderTreeModel::TipText(record, u"Inbox", 10, 300), CString(u"note"));

    EXPECT_EQ(FolderTreeModel::GetTipMaxWidth(false, 1000, 1000), 200);
    EXPECT_EQ(FolderTreeModel::GetTipMaxWidth(true, 400, 1000), 300);
    EXPECT_EQ(FolderTreeModel::GetTipMaxWidth(true, 200, 500), 250);
}

TEST(FolderTreeModel, BoldLabelsAndTextBelongToTheItem) {
    Tree t;
    EXPECT_EQ(t.model.SetItemBold(t["B"], 1), 0);
    EXPECT_EQ(t.model.GetItemBold(t["B"]), 1);
    EXPECT_EQ(t.model.GetTreeItemText(t["B"]), CString(u"B"));
    EXPECT_EQ(t.model.GetTreeItemText(nullptr), CString());
    // Clearing also empties the checked walk, so no stale handle is returned.
    t.model.DeleteAllTreeItems();
    EXPECT_TRUE(t.model.IsEmpty());
    EXPECT_EQ(t.model.GetFirstChecked(), nullptr);
}
