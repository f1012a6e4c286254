// The reader on real stores written by mail clients.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "store/item_damage.h"
#include "store/ndb/block_trailer.h"
#include "store/ndb/ids.h"
#include "store/reader_support.h"
#include "corpus_stores.h"
#include "test_support.h"

namespace {

// One corpus store and the counts the reader must find in it. nodes is the count ostdump prints,
// while the reader's m_nodes holds one more entry, and the loops below skip index 0. blocks is
// both the printed count and the number of entries in the spill file.
struct CorpusStore {
    const char* name;
    std::size_t nodes;
    std::uint64_t blocks;
};

// What the reader finds in each store: every node and block B-tree entry.
constexpr CorpusStore kCorpus[] = {
    {"chunk-unicode.pst", 147, 752},   {"contacts-unicode.pst", 40, 32},
    {"distlist-unicode.pst", 128, 155}, {"outlook-unicode.pst", 160, 448},
    {"password-unicode.pst", 73, 248}, {"sample-unicode.ost", 393, 1140},
    {"small-unicode.ost", 73, 65},     {"source-unicode.pst", 148, 441},
};

// Lets gtest name the parameter by its store file in failure messages instead of printing the
// struct's bytes.
void PrintTo(const CorpusStore& s, std::ostream* os) { *os << s.name; }

std::string CorpusPath(const char* name) { return std::string(OSTR_CORPUS_DIR) + "/" + name; }

// Stderr is folded into the output, so any message the tool writes besides the store line breaks
// the exact comparison.
std::string RunTool(const std::string& args, int* rc) {
    return testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump " + args + " 2>&1", rc);
}

class Corpus : public ::testing::TestWithParam<CorpusStore> {};

TEST_P(Corpus, OstdumpPrintsTheStoreLine) {
    const CorpusStore& s = GetParam();
    int rc = -1;
    const std::string out = RunTool("'" + CorpusPath(s.name) + "'", &rc);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "store\tformat=unicode\tencoding=1\tbase=0\tnodes=%zu\tblocks=%llu\n", s.nodes,
                  static_cast<unsigned long long>(s.blocks));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, expected);
    // Forcing the base search, file type 2 and encoding 1 must print the very same line that
    // detection printed.
    EXPECT_EQ(RunTool("--find-base --file-type 2 --encoding 1 '" + CorpusPath(s.name) + "'", &rc), expected);
}

TEST_P(Corpus, EveryNodeAndSubnodeReadsWithoutFault) {
    const CorpusStore& s = GetParam();
    testsupport::TempDir dir;
    std::string why;
    auto r = readertest::OpenStandard(CorpusPath(s.name), 2, 1, dir, &why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->m_nodes.size(), s.nodes + 1);
    EXPECT_EQ(r->SpilledBlockCount(), s.blocks);
    // Each indexed block takes one fixed-size BlockEntry in the spill file, so for
    // chunk-unicode.pst 752 blocks take 752 * BlockEntry::kSize bytes.
    EXPECT_EQ(r->m_spillFile.Length(), s.blocks * BlockEntry::kSize);

    std::size_t heaps = 0;
    for (std::size_t i = 1; i < r->m_nodes.size(); ++i) {
        const NodeRecord& n = r->m_nodes[i];
        // Each node's nid must lead back to its own slot, so two records sharing one nid would
        // fail here for one of them.
        ASSERT_EQ(r->FindNodeIndex(n.nid), static_cast<std::int64_t>(i));
        const BlockRef ref = r->FindNodeDataBlock(n.nid);
        if (!ref.found) continue;
        std::vector<std::uint8_t> data;
        DataSink sink{&data};
        const auto size = r->ReadNodeData(ref, &sink);
        // ReadNodeData returns the byte count it delivered, which must equal what the sink
        // collected.
        ASSERT_EQ(size, static_cast<std::int64_t>(data.size())) << std::hex << n.nid;
        // Folders, messages and their tables are heaps: decoding must reveal the signature.
        const auto type = store::ndb::NodeId{n.nid}.Type();
        if (type == 0x02 || type == 0x04 || type == 0x0D || type == 0x0E || n.nid == 0x21) {
            ASSERT_GE(data.size(), 4u) << std::hex << n.nid;
            EXPECT_EQ(data[2], 0xEC) << std::hex << n.nid;
            ++heaps;
        }
        const BlockRef sub = r->FindNodeSubnodeBlock(n.nid);
        if (sub.found) {
            SubnodeList list;
            EXPECT_TRUE(r->ReadSubnodeTree(sub, list)) << std::hex << n.nid;
            for (const auto& link : list) {
                std::vector<std::uint8_t> bytes;
                // The bytes are thrown away: a failed read shows up only in Faults(), which is
                // checked after the loop.
                r->ReadSubnodeData(link.nid, list, bytes);
            }
        }
    }
    // At least six heaps must have been checked, so the signature check cannot pass by finding
    // none.
    EXPECT_GT(heaps, 5u);
    // The streamed front() is evaluated only when the expectation fails, so an empty fault list is
    // never indexed.
    EXPECT_TRUE(r->Faults().empty()) << r->Faults().front();
}

// Every block the block B-tree indexes passes its trailer check (id, size,
// signature, CRC), and reading every node's data and subnodes as an item
// marks nothing damaged: a check that failed sound blocks would mark every
// item of a real store damaged.
TEST_P(Corpus, EveryIndexedBlockPassesItsTrailerCheck) {
    const CorpusStore& s = GetParam();
    testsupport::TempDir dir;
    std::string why;
    auto r = readertest::OpenStandard(CorpusPath(s.name), 2, 1, dir, &why);
    ASSERT_TRUE(r) << why;
    const store::ndb::BlockTrailerLayout& layout = store::ndb::BlockTrailerLayoutOf(r->CurrentFormat());
    for (std::uint64_t n = 1; n <= r->SpilledBlockCount(); ++n) {
        const BlockEntry e = r->ReadSpilledBlockEntry(n);
        // Footprint gives the bytes a block of e.cb takes in the file under this format's trailer
        // layout, and the whole span is read so the trailer can be checked.
        std::vector<std::uint8_t> footprint(static_cast<std::size_t>(layout.Footprint(e.cb)));
        ASSERT_TRUE(r->m_storeFile.ReadAt(e.ib, footprint.data(), footprint.size()).complete(footprint.size()));
        // An empty string means the block at e.ib passed every check against e.bid and e.cb.
        EXPECT_EQ(store::ndb::BlockTrailerFault(layout, store::ndb::ByteView(footprint.data(), footprint.size()),
                                                e.ib, e.bid, e.cb),
                  "");
    }
    // Created before the reads below, so whatever damage they report is collected in it.
    ItemDamage damage(r.get());
    for (std::size_t i = 1; i < r->m_nodes.size(); ++i) {
        std::vector<std::uint8_t> data;
        DataSink sink{&data};
        if (const BlockRef ref = r->FindNodeDataBlock(r->m_nodes[i].nid); ref.found) r->ReadNodeData(ref, &sink);
        SubnodeList list;
        if (const BlockRef sub = r->FindNodeSubnodeBlock(r->m_nodes[i].nid); sub.found) r->ReadSubnodeTree(sub, list);
        for (const auto& link : list) r->ReadSubnodeData(link.nid, list, data);
    }
    EXPECT_TRUE(damage.Empty()) << damage.Reasons().front();
}

// Detection on a plain PstClass, without OpenStandard: these return codes are what all eight
// stores give.
TEST_P(Corpus, TypeEncodingAndStartAreDetected) {
    const CorpusStore& s = GetParam();
    PstClass r;
    ASSERT_TRUE(r.OpenStoreFile(CorpusPath(s.name)));
    EXPECT_EQ(r.CheckHeader(), 1);
    EXPECT_EQ(r.DetectFileType(), 1);
    EXPECT_EQ(r.DetectCryptMethod(1), 1);
    EXPECT_EQ(r.DetectCryptMethod(2), 4);
    EXPECT_EQ(r.FindStoreBase(1), 0);
}

// Parameter names are built from the store file names, since gtest accepts only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Stores, Corpus, ::testing::ValuesIn(kCorpus),
                         [](const auto& info) { return testsupport::TestNameOf(info.param.name); });

// A shifted start: bytes added in front are found and skipped; bytes lost in
// front give a negative start.
TEST(CorpusShifted, StartIsFoundBothWays) {
    std::ifstream in(CorpusPath("sample-unicode.ost"), std::ios::binary);
    const std::string store((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(store.size(), 0x5000u);
    testsupport::TempDir dir;
    // ahead has 1024 bytes of 0x55 in front of the store, and behind lacks the store's first 1024
    // bytes.
    const std::string ahead = dir.write("ahead.ost", std::string(1024, '\x55') + store);
    const std::string behind = dir.write("behind.ost", store.substr(1024));

    std::string why;
    auto r = readertest::OpenStandard(ahead, 2, 1, dir, &why, true);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->m_nBaseOffset, 1024);
    // 394 is sample-unicode.ost's 393 nodes plus one, and 1140 is its block count, as in kCorpus:
    // the shift loses nothing.
    EXPECT_EQ(r->m_nodes.size(), 394u);
    EXPECT_EQ(r->SpilledBlockCount(), 1140u);
    // With base 1024, offset 0x4400 maps to 0x4400 + 0x400 = 0x4800.
    EXPECT_EQ(r->ToFileOffset(0x4400), 0x4800u);

    PstClass lost;
    ASSERT_TRUE(lost.OpenStoreFile(behind));
    // Opened without OpenStandard, the base search alone finds the start 1024 bytes before the
    // file's start, and ToFileOffset applies it: 0x4400 - 0x400 = 0x4000.
    EXPECT_EQ(lost.FindStoreBase(1), -1024);
    EXPECT_EQ(lost.ToFileOffset(0x4400), 0x4000u);
}

}  // namespace
