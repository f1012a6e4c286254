// A reader restored from a scanned reader's results reads like the scanned
// one: the same folder tree and listings, the same block bytes, without its
// header ever being read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/layouts.h"
#include "store/reader_support.h"
#include "store/recovery_support.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"
#include "tree_dump.h"

using storebuilder::Encoding;
using storebuilder::Format;

namespace {

struct Seen {
    std::string tree;
    std::vector<std::vector<std::uint8_t>> blocks;  // by spill entry
};

Seen Look(PstClass& r, const std::vector<BlockEntry>& entries) {
    Seen s;
    s.tree = DumpFolderTree(r, "store", true);
    for (const BlockEntry& e : entries) {
        std::vector<std::uint8_t> bytes;
        r.ReadBlockByBid(e.bid, bytes);
        s.blocks.push_back(std::move(bytes));
    }
    return s;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What a snapshot keeps of a scanned reader: the spill file's bytes, the
// nodes, the map.
ReaderState StateOf(const PstClass& live) {
    ReaderState state;
    state.baseOffset = live.m_nBaseOffset;
    state.fileSize = live.m_nFileSize;
    state.cryptMethod = live.m_cryptMethod;
    state.b4KPages = live.m_b4KPages;
    state.nodes = live.m_nodes;
    for (const auto& [key, n] : live.m_blockIndexMap) state.blockIndexMap.emplace(key, n);
    const std::string spill = Slurp(live.m_spillFile.Path());
    for (std::size_t at = 0; at + BlockEntry::kSize <= spill.size(); at += BlockEntry::kSize)
        state.blockEntries.push_back(BlockEntry::FromBytes(
            store::ndb::ByteView(reinterpret_cast<const std::uint8_t*>(spill.data()) + at, BlockEntry::kSize)));
    return state;
}

// Scans `path` the Standard way, then restores a fresh reader from what the
// scan found, as a snapshot keeps it (the spill file's bytes, the nodes, the
// map), and compares what both read.
void ExpectRestoreReadsAlike(const std::string& path, int fileType, int encoding) {
    testsupport::TempDir dir;
    std::string why;
    auto live = readertest::OpenStandard(path, fileType, encoding, dir, &why);
    ASSERT_TRUE(live) << why;
    live->LoadNamedPropertyMap();
    live->BuildFolderHierarchy();

    const std::string spill = Slurp(live->m_spillFile.Path());
    ASSERT_EQ(spill.size(), live->SpilledBlockCount() * BlockEntry::kSize);
    const ReaderState state = StateOf(*live);
    const std::vector<BlockEntry> entries = state.blockEntries;
    const Seen before = Look(*live, entries);
    const StoreRecordKey key = live->m_storeRecordKey;
    const std::uint64_t deleted = live->m_nDeletedItemsIndex;
    ASSERT_FALSE(before.tree.empty());
    live->CloseStoreFile();  // the store is locked while a reader holds it

    for (bool withMap : {true, false}) {
        SCOPED_TRACE(withMap ? "map given" : "map built from the entries");
        std::unique_ptr<PstClass> fresh;
        if (fileType == 1)
            fresh = std::make_unique<Pst32Class>();
        else
            fresh = std::make_unique<PstClass>();
        ASSERT_TRUE(fresh->OpenStoreFile(path));
        ASSERT_TRUE(fresh->m_spillFile.Open(dir.file("restored.txt"), platform::RwFile::Mode::CreateTruncate));
        ReaderState copy = state;
        if (!withMap) copy.blockIndexMap.clear();
        ASSERT_EQ(fresh->RestoreState(std::move(copy)), 1);
        fresh->LoadNamedPropertyMap();

        EXPECT_EQ(fresh->SpilledBlockCount(), entries.size());
        EXPECT_EQ(fresh->m_nDeletedItemsIndex, deleted);
        EXPECT_EQ(fresh->m_storeRecordKey.pData, key.pData);
        const Seen after = Look(*fresh, entries);
        EXPECT_EQ(after.tree, before.tree);
        ASSERT_EQ(after.blocks.size(), before.blocks.size());
        std::size_t differ = 0, empty = 0;
        for (std::size_t k = 0; k < before.blocks.size(); ++k) {
            differ += after.blocks[k] != before.blocks[k];
            empty += before.blocks[k].empty();
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_LT(empty, before.blocks.size());
        // The restored spill file is the scan's, byte for byte.
        fresh->m_spillFile.Close();
        EXPECT_EQ(Slurp(dir.file("restored.txt")), spill);
    }
}

using readertest::Combo;

class RestoreLayout : public ::testing::TestWithParam<Combo> {};

TEST_P(RestoreLayout, RestoredReaderReadsLikeTheScannedOne) {
    const Combo c = GetParam();
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.format = c.format;
    spec.encoding = c.encoding;
    storebuilder::WriteStore(spec, dir.file("store.pst"));
    const int encoding = c.format == Format::Unicode4K ? 3 : static_cast<int>(c.encoding);
    ExpectRestoreReadsAlike(dir.file("store.pst"), c.format == Format::Ansi ? 1 : 2, encoding);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, RestoreLayout, ::testing::ValuesIn(readertest::AllCombos()));

TEST(RestoreCorpus, SampleOstRestoresAlike) {
    ExpectRestoreReadsAlike(std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost", 2, 1);
}

// The Advanced sweep never reads the header: its results restore with the
// encoding of a 4096-page store's blocks told from the blocks, as the sweep
// told it, also when the header is what is damaged (read from the header,
// no heap decodes).
TEST(RestoreState, SweptResultsOfA4KStoreWithADamagedHeaderReadAlike) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.format = Format::Unicode4K;
    spec.encoding = Encoding::Permute;
    spec.damage = {storebuilder::Damage::ZeroNodeRoot(), storebuilder::Damage::ZeroBlockRoot(),
                   storebuilder::Damage::Flip({0, 1, 2, 3})};
    const std::string path = dir.file("store.ost");
    storebuilder::WriteStore(spec, path);
    auto live = recoverytest::OpenAdvanced(path, 2, 3, dir);
    ASSERT_TRUE(live);
    const std::string tree = DumpFolderTree(*live, "store", true);
    ASSERT_NE(tree.find("Inbox"), std::string::npos) << tree;
    const ReaderState state = StateOf(*live);
    live->CloseStoreFile();

    for (bool swept : {true, false}) {
        SCOPED_TRACE(swept ? "told from the blocks" : "from the header");
        PstClass fresh;
        ASSERT_TRUE(fresh.OpenStoreFile(path));
        ReaderState copy = state;
        copy.sweptBlocks = swept;
        ASSERT_EQ(fresh.RestoreState(std::move(copy)), 1);
        fresh.LoadNamedPropertyMap();
        EXPECT_EQ(DumpFolderTree(fresh, "store", true) == tree, swept);
    }
}

// Saved state is input like any other: links out of range or in a loop, map
// numbers beyond the entries, and a closed store end in a usable reader or a
// refusal, never a crash.
TEST(RestoreState, DamagedStateIsTamed) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    storebuilder::WriteStore(spec, dir.file("store.pst"));

    PstClass closed;
    EXPECT_EQ(closed.RestoreState({}), 0);
    EXPECT_FALSE(closed.Faults().empty());

    PstClass r;
    ASSERT_TRUE(r.OpenStoreFile(dir.file("store.pst")));
    ReaderState s;
    NodeRecord zero;
    NodeRecord a{0x122, 0, 0, 0x122, 5, 99, -7};   // a root with wild links
    NodeRecord b{0x8062, 0, 0, 0x8082, -1, 3, 3};  // parents form a loop
    NodeRecord c{0x8082, 0, 0, 0x8062, -1, 2, -1};
    s.nodes = {zero, a, b, c};
    s.blockEntries = {{0x4, 0x400, 16, 2, 0}};
    s.blockIndexMap = {{0x4, 1}, {0x8, 7}, {0x10, 0}};
    ASSERT_EQ(r.RestoreState(s), 1);
    for (const NodeRecord& n : r.m_nodes)
        for (std::int64_t i : {n.iParent, n.iFirstChild, n.iNextSibling})
            EXPECT_TRUE(i >= -1 && i < 4);
    EXPECT_EQ(r.m_nDeletedItemsIndex, 2u);
    EXPECT_EQ(r.FindNodeIndex(0x8082), 3);
    EXPECT_TRUE(r.LookupBlock(0x4).found);
    EXPECT_FALSE(r.LookupBlock(0x8).found);
    EXPECT_FALSE(r.LookupBlock(0x10).found);
    // The tree printer walks the links: it ends.
    DumpFolderTree(r, "store", true);
}

}  // namespace
