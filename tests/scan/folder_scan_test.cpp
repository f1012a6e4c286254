// The Standard scan's tree walk and the folder listing, on hand-linked node
// vectors (names, numbering, images, counts, damage) and on builder stores,
// where the tree and listing must be what the tree dump prints.
#include "scan/folder_listing.h"
#include "scan/standard_tree.h"
#include "scan/advanced_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "damaged_items.h"
#include "scan/item_saving.h"
#include "writers/save_service.h"
#include "platform/codepage.h"
#include "store/pst_class.h"
#include "store/reader_support.h"
#include "store/recovery_support.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"
#include "tree_dump.h"

namespace {

// Inserts into a plain tree model and records what the walk asked for.
class ModelSink : public FolderTreeSink {
public:
    FolderTreeModel tree;
    std::map<HTREEITEM, std::uint64_t> counts;
    std::vector<std::uint64_t> percents;
    std::function<void()> onInsert;

    HTREEITEM InsertFolder(HTREEITEM parent, const CString& label, int image, std::size_t node) override {
        HTREEITEM item = tree.InsertTreeItem(label, image, image, parent, parent != nullptr);
        item->data = NodeItemData(node);
        if (onInsert) onInsert();
        return item;
    }
    void SetFolderCount(HTREEITEM folder, std::uint64_t count) override {
        counts[folder] = count;
        tree.SetItemBold(folder, 1);
    }
    void CheckFolder(HTREEITEM folder) override { checked.push_back(folder); }
    void Progress(std::uint64_t percent) override { percents.push_back(percent); }
    std::vector<HTREEITEM> checked;

    // The tree in the dump's form, pre-order as shown.
    std::string Dump(HTREEITEM item = nullptr, int depth = 0) const {
        std::string out;
        if (!item) {
            for (const auto& r : tree.Roots()) out += Dump(r.get(), 0);
            return out;
        }
        auto it = counts.find(item);
        out += "folder\t" + std::to_string(depth) + "\t" + platform::Utf16ToUtf8(item->text) + "\t" +
               std::to_string(it == counts.end() ? 0 : it->second) + "\n";
        for (const auto& c : item->children) out += Dump(c.get(), depth + 1);
        return out;
    }
};

struct Node {
    std::uint64_t nid;
    std::uint32_t parent;
};

// A reader without a store whose node vector is linked as the scan links it.
std::unique_ptr<PstClass> Linked(const std::vector<Node>& list) {
    auto r = std::make_unique<PstClass>();
    for (std::size_t i = 0; i < list.size(); ++i) {
        NodeRecord n;
        n.nid = list[i].nid;
        n.nidParent = list[i].parent;
        r->m_nidIndexMap.emplace(n.nid, static_cast<std::uint32_t>(i));
        r->m_nodes.push_back(n);
    }
    r->BuildFolderHierarchy();
    return r;
}

}  // namespace

TEST(FolderImage, LabelsPickTheirImagesExactlyAndInOrder) {
    struct Case {
        const char16_t* label;
        int image;
    } cases[] = {
        {u"Junk E-mail", 14}, {u"Inbox", 3}, {u"Outbox", 6}, {u"RSS Feeds", 17}, {u"Sent Items", 7},
        {u"Drafts", 2}, {u"Deleted Items", 16}, {u"Unread Mail", 15}, {u"Categorized Mail", 15},
        {u"My Search Results", 15}, {u"Calendar", 1}, {u"Tasks", 8}, {u"Journal", 4}, {u"Notes", 5},
        {u"Contacts", 11}, {u"contacts", 10}, {u"inbox", 10}, {u"Folder #1", 10},
        {u"NID_TYPE_SEARCH_FOLDER", 10},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderImageForLabel(c.label), c.image) << platform::Utf16ToUtf8(c.label);
}

TEST(FolderTreeWalk, NumbersUnnamedFoldersCountsOwnMessagesAndShowsSiblingsReversed) {
    // Root 0x122 holds folders 0x8022 and 0x8042 (each unnamed here), three
    // messages and an associated message; 0x8022 holds a search folder and a
    // message. Children are linked in the reverse of their order in the vector.
    auto r = Linked({
        {0x0, 1},
        {0x122, 0x122},
        {0x8044, 0x122}, {0x8064, 0x122}, {0x8084, 0x122}, {0x8088, 0x122},  // messages, assoc.
        {0x8022, 0x122}, {0x8042, 0x122},
        {0x80a3, 0x8022}, {0x80c4, 0x8022},
    });
    ModelSink sink;
    FolderTreeStats stats = BuildStandardTree(*r, u"store.ost", sink, nullptr);
    EXPECT_TRUE(stats.rootFound);
    // The chain of the root is 0x8042, 0x8022, messages...: 0x8042 is met
    // first and numbered first, and shows last.
    EXPECT_EQ(sink.Dump(), "folder\t0\tstore.ost\t3\n"
                           "folder\t1\tFolder #2\t1\n"
                           "folder\t2\tNID_TYPE_SEARCH_FOLDER\t0\n"
                           "folder\t1\tFolder #1\t0\n");
    HTREEITEM root = sink.tree.GetFirstItem();
    EXPECT_EQ(sink.tree.GetItemBold(root), 1);
    EXPECT_EQ(sink.tree.GetItemBold(root->children[1].get()), 0);
    EXPECT_EQ(root->image, 0);
    EXPECT_EQ(root->children[0]->image, 10);
    EXPECT_EQ(NodeIndexOfItemData(root->data), 1u);
    EXPECT_EQ(NodeIndexOfItemData(root->children[0]->data), 6u);  // 0x8022
    EXPECT_EQ(stats.folderNo, 2u);
    EXPECT_EQ(stats.processedEntries, 10u - 1);  // every node below the root, and the root; not node 0
    ASSERT_FALSE(sink.percents.empty());
    EXPECT_EQ(sink.percents.back(), 90u);
    for (std::size_t i = 1; i < sink.percents.size(); ++i) EXPECT_NE(sink.percents[i], sink.percents[i - 1]);
}

TEST(FolderTreeWalk, ANoRootStoreADeepChainAndALoopedChainEndWell) {
    {
        auto r = Linked({{0x0, 1}, {0x8022, 0x9999}});
        ModelSink sink;
        EXPECT_FALSE(BuildStandardTree(*r, u"x", sink, nullptr).rootFound);
        EXPECT_TRUE(sink.tree.IsEmpty());
    }
    {
        // 30000 folders, each inside the one before: no recursion to run out of stack.
        std::vector<Node> list{{0x0, 1}, {0x122, 0x122}};
        std::uint32_t parent = 0x122;
        for (std::uint32_t i = 0; i < 30000; ++i) {
            const std::uint32_t nid = ((0x400u + i) << 5) | 2;
            list.push_back({nid, parent});
            parent = nid;
        }
        auto r = Linked(list);
        ModelSink sink;
        FolderTreeStats stats = BuildStandardTree(*r, u"deep", sink, nullptr);
        EXPECT_EQ(stats.folderNo, 30000u);
        HTREEITEM deepest = sink.tree.GetFirstItem();
        int depth = 0;
        while (!deepest->children.empty()) deepest = deepest->children[0].get(), ++depth;
        EXPECT_EQ(depth, 30000);
        EXPECT_EQ(platform::Utf16ToUtf8(deepest->text), "Folder #30000");
    }
    {
        // A sibling chain that runs back into itself, and a child link to the root.
        auto r = Linked({{0x0, 1}, {0x122, 0x122}, {0x8022, 0x122}, {0x8042, 0x122}});
        r->m_nodes[2].iNextSibling = 3;
        r->m_nodes[3].iNextSibling = 2;
        r->m_nodes[3].iFirstChild = 1;
        ModelSink sink;
        BuildStandardTree(*r, u"x", sink, nullptr);
        EXPECT_EQ(sink.Dump(), "folder\t0\tx\t0\nfolder\t1\tFolder #2\t0\nfolder\t1\tFolder #1\t0\n");
    }
}

TEST(FolderTreeWalk, AStopEndsTheWalkWithWhatWasBuilt) {
    std::vector<Node> list{{0x0, 1}, {0x122, 0x122}};
    for (std::uint32_t i = 0; i < 50; ++i) list.push_back({((0x400u + i) << 5) | 2, 0x122});
    auto r = Linked(list);
    BusyFlag busy;
    ASSERT_TRUE(busy.BeginOperation());
    ModelSink sink;
    int inserted = 0;
    sink.onInsert = [&] {
        if (++inserted == 5) busy.RequestStop();
    };
    BuildStandardTree(*r, u"x", sink, &busy);
    EXPECT_EQ(inserted, 5);  // the root and four folders
    EXPECT_EQ(sink.tree.GetFirstItem()->children.size(), 4u);
}

TEST(FolderTreeWalk, TheAdvancedTreeHangsOrphansUnderACheckedLostAndFound) {
    // A folder below the root, and a folder and a message whose parents are
    // not in the store.
    auto r = Linked({{0x0, 1}, {0x122, 0x122}, {0x8022, 0x122}, {0x8042, 0x9999}, {0x200024, 0x8062}});
    ModelSink sink;
    const FolderTreeStats stats = BuildAdvancedTree(*r, u"x", sink, nullptr);
    EXPECT_TRUE(stats.rootFound);
    EXPECT_EQ(sink.Dump(), "folder\t0\tx\t0\nfolder\t1\tLost & Found\t1\nfolder\t2\tFolder #2\t0\n"
                           "folder\t1\tFolder #1\t0\n");
    HTREEITEM root = sink.tree.GetFirstItem();
    ASSERT_EQ(root->children.size(), 2u);
    HTREEITEM lost = root->children.front().get();
    EXPECT_EQ(sink.checked, (std::vector<HTREEITEM>{lost, root}));
    EXPECT_EQ(NodeIndexOfItemData(lost->data), 0u);
    EXPECT_EQ(NodeIndexOfItemData(root->data), 1u);

    // Nothing that is its own parent: no tree.
    auto none = Linked({{0x8022, 0x122}});
    ModelSink empty;
    EXPECT_FALSE(BuildAdvancedTree(*none, u"x", empty, nullptr).rootFound);
    EXPECT_TRUE(empty.tree.IsEmpty());
}

namespace {

class ListingSink : public FolderListingSink {
public:
    std::vector<SummaryFields> rows;
    std::vector<int> data;
    std::size_t AddSummaryRow(const SummaryFields& s, int rowData) override {
        rows.push_back(s);
        data.push_back(rowData);
        return rows.size();
    }
    void Progress(std::uint64_t) override {}
};

// "folder" lines of the dump with their "item" lines, as the sinks build them.
std::string ScanDump(PstClass& r, const std::string& label, bool advanced = false) {
    ModelSink sink;
    if (advanced)
        BuildAdvancedTree(r, platform::Utf8ToUtf16(label), sink, nullptr);
    else
        BuildStandardTree(r, platform::Utf8ToUtf16(label), sink, nullptr);
    std::string out;
    auto field = [](const CString& t) {
        std::string s = platform::Utf16ToUtf8(t);
        for (char& c : s)
            if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        return s;
    };
    std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM item, int depth) {
        auto it = sink.counts.find(item);
        out += "folder\t" + std::to_string(depth) + "\t" + field(item->text) + "\t" +
               std::to_string(it == sink.counts.end() ? 0 : it->second) + "\n";
        ListingSink rows;
        ListFolderItems(r, *NodeIndexOfItemData(item->data), rows, nullptr);
        for (const auto& s : rows.rows)
            out += "item\t" + field(s.messageClass) + "\t" + field(s.from) + "\t" + field(s.subject) + "\t" +
                   field(s.deliveryTime) + "\n";
        for (const auto& c : item->children) walk(c.get(), depth + 1);
    };
    for (const auto& root : sink.tree.Roots()) walk(root.get(), 0);
    return out;
}

}  // namespace

// Standard on intact stores and Advanced on stores whose B-tree roots are
// zeroed: the walk and the folder listings give what the dump of the mode
// prints; Advanced on the 4096-page format with encoded blocks too (no header
// is read to decode them).
TEST(FolderTreeWalk, BuilderStoresOfEveryFormatGiveTheDumpsTreeAndListing) {
    using storebuilder::Encoding;
    using storebuilder::Format;
    struct Combo {
        Format format;
        Encoding encoding;
        int fileType, setting;
        bool advanced;
    } combos[] = {
        {Format::Ansi, Encoding::Permute, 1, 1, false},    {Format::Unicode, Encoding::Cyclic, 2, 2, false},
        {Format::Unicode4K, Encoding::None, 2, 3, false},  {Format::Ansi, Encoding::None, 1, 0, true},
        {Format::Unicode, Encoding::Permute, 2, 1, true},  {Format::Unicode4K, Encoding::Cyclic, 2, 3, true},
    };
    for (const auto& c : combos) {
        SCOPED_TRACE(std::string(storebuilder::FormatName(c.format)) + (c.advanced ? " advanced" : " standard"));
        testsupport::TempDir dir;
        storebuilder::StoreSpec spec;
        spec.format = c.format;
        spec.encoding = c.encoding;
        if (c.advanced) spec.damage = {storebuilder::Damage::ZeroNodeRoot(), storebuilder::Damage::ZeroBlockRoot()};
        const std::string path = dir.file("s.ost");
        storebuilder::WriteStore(spec, path);
        std::string expected;
        std::unique_ptr<PstClass> r;
        if (c.advanced) {
            r = recoverytest::OpenAdvanced(path, c.fileType, c.setting, dir);
            ASSERT_TRUE(r);
            expected = DumpAdvancedTree(*r, "s.ost", true);
            EXPECT_NE(expected.find("folder\t1\tLost & Found\t"), std::string::npos);
        } else {
            std::string why;
            r = readertest::OpenStandard(path, c.fileType, c.setting, dir, &why);
            ASSERT_TRUE(r) << why;
            ASSERT_GE(r->LoadNamedPropertyMap(), 0);
            r->BuildFolderHierarchy();
            expected = DumpFolderTree(*r, "s.ost", true);
        }
        EXPECT_NE(expected.find("item\tIPM.Note\t"), std::string::npos) << expected;
        EXPECT_EQ(ScanDump(*r, "s.ost", c.advanced), expected);
    }
}

namespace {

class SaveCounts : public ItemSavingSink {
public:
    void Listed(std::uint64_t) override {}
    void ItemSaved(const SaveFolder&, const SaveOutcome& outcome, std::uint64_t) override {
        if (!outcome.ok()) reasons.push_back(outcome.reason);
    }
    void FolderSaved(const SaveFolder&, std::size_t, std::size_t) override {}
    std::vector<std::string> reasons;
};

}  // namespace

// Messages that lost their class, their subject or their context are rows of
// their folder like any other, so each folder lists as many rows as the tree
// counts, and Save's saved and failed add up to the counts.
TEST(FolderListing, EveryMessageTheFolderCountsIsARowAndIsSavedOrFailed) {
    for (const auto format : {storebuilder::Format::Unicode, storebuilder::Format::Ansi}) {
        SCOPED_TRACE(storebuilder::FormatName(format));
        testsupport::TempDir dir;
        const std::string path = dir.file("s.ost");
        storebuilder::WriteStore(testsupport::DamagedItemsStore(format, storebuilder::Encoding::Cyclic), path);
        std::string why;
        std::unique_ptr<PstClass> r =
            readertest::OpenStandard(path, format == storebuilder::Format::Ansi ? 1 : 2, 2, dir, &why);
        ASSERT_TRUE(r) << why;
        ASSERT_GE(r->LoadNamedPropertyMap(), 0);
        r->m_nodes = r->BuildFolderHierarchy();
        ModelSink tree;
        ASSERT_TRUE(BuildStandardTree(*r, u"s.ost", tree, nullptr).rootFound);

        std::vector<SaveFolder> folders;
        std::uint64_t counted = 0;
        bool sawDamaged = false;
        for (const auto& [item, count] : tree.counts) {
            SCOPED_TRACE(platform::Utf16ToUtf8(item->text));
            SaveFolder f;
            f.node = *NodeIndexOfItemData(item->data);
            f.path = {u"f" + platform::Utf8ToUtf16(std::to_string(f.node))};
            ListingSink rows;
            EXPECT_EQ(ListFolderItems(*r, f.node, rows, nullptr), count);
            if (item->text == u"Damaged") {
                sawDamaged = true;
                std::vector<std::string> classes;
                for (const SummaryFields& s : rows.rows) classes.push_back(platform::Utf16ToUtf8(s.messageClass));
                std::sort(classes.begin(), classes.end());
                EXPECT_EQ(classes, testsupport::DamagedItemRowClasses());
            }
            counted += count;
            folders.push_back(std::move(f));
        }
        EXPECT_TRUE(sawDamaged);
        SaveService service(*r);
        ASSERT_TRUE(service.SetOutputFolder(dir.file("out"), &why)) << why;
        SaveCounts sink;
        const SaveTotals totals = SaveFolders(*r, service, folders, sink, nullptr);
        EXPECT_EQ(totals.saved + totals.failed, counted);
        // The message whose context is lost fails, its reason naming the
        // block and what hung on it.
        ASSERT_EQ(sink.reasons.size(), 1u);
        EXPECT_EQ(sink.reasons[0].rfind("block 0x", 0), 0u) << sink.reasons[0];
        EXPECT_NE(sink.reasons[0].find(" (the property context of the message: all its fields) is not in the block index"),
                  std::string::npos)
            << sink.reasons[0];
    }
}
