// The reader on builder stores of every format and encoding: it must see what
// the builder wrote, block for block.
#include <gtest/gtest.h>

#include <map>

#include "storebuilder/block_encoding.h"
#include "storebuilder/store_spec.h"
#include "store/mutation_support.h"
#include "store/ndb/ids.h"
#include "store/reader_support.h"
#include "store_walk.h"
#include "test_support.h"

namespace sb = storebuilder;

namespace {

// One store image layout paired with one block encoding; every parameterized test below runs once
// per pair from kVariants.
struct Variant {
    sb::Format format;
    sb::Encoding encoding;
};

// Joins the two names with "_"; the result names each instantiated test and labels traces, so each
// pair must give a distinct string.
std::string VariantName(const Variant& v) {
    return std::string(sb::FormatName(v.format)) + "_" + sb::EncodingName(v.encoding);
}

// The file type the reader and ostdump's --file-type take: 1 for the ANSI layout, 2 for both wide
// layouts. The value 1 also selects Pst32Class below.
int FileType(sb::Format f) { return f == sb::Format::Ansi ? 1 : 2; }
// The encoding setting a user would choose for the store.
int Setting(const Variant& v) { return v.format == sb::Format::Unicode4K ? 3 : static_cast<int>(v.encoding); }

// Copies the image bytes into a std::string, the form dir.write and mutation::Run take.
std::string ToString(const sb::Bytes& b) { return std::string(b.begin(), b.end()); }

// What one build yields: the manifest lists the nodes, blocks and any shift the builder wrote, and
// the image holds the file's bytes.
struct Built {
    sb::Manifest manifest;
    sb::Bytes image;
};

// Builds a store of the variant with the requested damage applied. BuildStoreImage fills the image
// and returns the manifest describing it.
Built Build(const Variant& v, std::vector<sb::Damage> damage = {}) {
    sb::StoreSpec spec;
    spec.format = v.format;
    spec.encoding = v.encoding;
    spec.damage = std::move(damage);
    Built b;
    b.manifest = sb::BuildStoreImage(spec, &b.image);
    return b;
}

// Every node's data and every subnode's data, as the reader reads it, keyed by
// node id and place in the subnode list (nested lists repeat subnode ids).
using NodeDataMap = std::map<std::pair<std::uint64_t, std::size_t>, std::vector<std::uint8_t>>;
// Skips index 0 because m_nodes holds one more entry than the builder wrote (the tests assert size
// + 1). A node's own data goes under place 0 and its k-th subnode under k + 1. A node with no data
// block still gets an empty entry, so maps from different variants share their keys.
NodeDataMap ReadAllNodeData(PstClass& r) {
    NodeDataMap all;
    for (std::size_t i = 1; i < r.m_nodes.size(); ++i) {
        const std::uint64_t nid = r.m_nodes[i].nid;
        std::vector<std::uint8_t> data;
        DataSink sink{&data};
        const BlockRef ref = r.FindNodeDataBlock(nid);
        if (ref.found) r.ReadNodeData(ref, &sink);
        all[{nid, 0}] = data;
        const BlockRef sub = r.FindNodeSubnodeBlock(nid);
        if (!sub.found) continue;
        SubnodeList list;
        // A subnode tree that fails to read is reported, but the loop still reads whatever entries
        // the list holds.
        EXPECT_TRUE(r.ReadSubnodeTree(sub, list)) << std::hex << nid;
        for (std::size_t k = 0; k < list.size(); ++k) {
            std::vector<std::uint8_t> bytes;
            DataSink subSink{&bytes};
            // ReadNodeData returns the byte count it appended, which must match what reached the
            // sink.
            const std::int64_t n = r.ReadNodeData(list[k].ref, &subSink);
            EXPECT_EQ(n, static_cast<std::int64_t>(bytes.size()));
            all[{nid, k + 1}] = bytes;
            // Takes the by-id path only when FindSubnode resolves this id to this very entry.
            // Nested lists repeat ids, and a later duplicate would resolve to the earlier one's
            // data.
            if (PstClass::FindSubnode(list, list[k].nid) == &list[k].ref) {
                std::vector<std::uint8_t> byId;
                r.ReadSubnodeData(list[k].nid, list, byId);
                EXPECT_EQ(byId, bytes);
            }
        }
    }
    return all;
}

// A heap-on-node (signature 0xEC at byte 2) larger than one block of any layout.
bool HeapOverSeveralBlocks(const std::vector<std::uint8_t>& data) {
    // The size check comes first, which also guarantees that byte 2 exists.
    return data.size() > 8168 && data[2] == 0xEC;
}

// Runs each test once per variant in kVariants.
class BuilderStore : public ::testing::TestWithParam<Variant> {};

TEST_P(BuilderStore, NodesAndBlocksAreWhatTheBuilderWrote) {
    const Variant v = GetParam();
    const Built b = Build(v);
    testsupport::TempDir dir;
    const std::string path = dir.write("store.pst", ToString(b.image));
    std::string why;
    auto r = readertest::OpenStandard(path, FileType(v.format), Setting(v), dir, &why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->CurrentFormat() == store::ndb::PageFormat::Unicode4K, v.format == sb::Format::Unicode4K);

    // The extra entry is the one at index 0 that the reader keeps and the builder never wrote.
    ASSERT_EQ(r->m_nodes.size(), b.manifest.nodes.size() + 1);
    for (const auto& n : b.manifest.nodes) {
        const std::int64_t i = r->FindNodeIndex(n.nid);
        // An index above 0 means the node was found past that extra entry.
        ASSERT_GT(i, 0) << std::hex << n.nid;
        const NodeRecord& got = r->m_nodes[static_cast<std::size_t>(i)];
        EXPECT_EQ(got.bidData, n.bidData);
        EXPECT_EQ(got.bidSub, n.bidSub);
        EXPECT_EQ(got.nidParent, n.nidParent);
    }

    ASSERT_EQ(r->SpilledBlockCount(), b.manifest.blocks.size());
    // The spill file holds one BlockEntry::kSize record per block, so its length follows from the
    // block count.
    EXPECT_EQ(r->m_spillFile.Length(), b.manifest.blocks.size() * BlockEntry::kSize);
    // Every data block reads back as the builder's own walk sees its stored
    // bytes: decoded, or in the 4 KiB layout inflated and then decoded.
    const storewalk::Walker walk(b.image, v.format);
    std::size_t compared = 0, inflated = 0;
    for (const auto& blk : b.manifest.blocks) {
        const BlockRef ref = r->LookupBlock(blk.bid);
        ASSERT_TRUE(ref.found) << std::hex << blk.bid;
        EXPECT_EQ(ref.ib, blk.ib);
        EXPECT_EQ(ref.cb, blk.cb);
        // Internal blocks (tree pages) are checked for place and size only; only data blocks are
        // compared byte for byte.
        if (store::ndb::BlockId{blk.bid}.IsInternal()) continue;
        std::vector<std::uint8_t> got;
        const std::uint64_t n = r->ReadBlockByBid(blk.bid, got);
        EXPECT_EQ(n, got.size());
        const sb::Bytes want = walk.ReadBlock(blk.bid, blk.ib, blk.cb, v.encoding);
        EXPECT_EQ(got, std::vector<std::uint8_t>(want.begin(), want.end())) << std::hex << blk.bid;
        if (v.format == sb::Format::Unicode4K) {
            EXPECT_EQ(got.size(), blk.inflated) << std::hex << blk.bid;
            // Counts the blocks stored deflated, that is, those whose stored size differs from
            // their inflated size.
            inflated += blk.cb != blk.inflated;
        }
        ++compared;
    }
    // Keeps the comparison from passing trivially on a build that wrote few data blocks.
    EXPECT_GT(compared, 50u);
    // Cyclic encoding leaves nothing for deflate to gain, so those stay as they are.
    if (v.format == sb::Format::Unicode4K && v.encoding != sb::Encoding::Cyclic) {
        EXPECT_GT(inflated, 10u);
    }
    EXPECT_TRUE(r->Faults().empty()) << r->Faults().front();
}

// The same content in every encoding (and, for the wide formats, in both page
// sizes) must read back as the same bytes: plain, encoded, deflated, and
// through data trees and subnode trees alike.
TEST(BuilderStores, EveryEncodingAndPageSizeReadsTheSameBytes) {
    // Holds the Unicode layout's reference map for the 4 KiB layout to be checked against. This
    // relies on Unicode coming before Unicode4K in the loop.
    NodeDataMap unicodePlain;
    for (sb::Format f : {sb::Format::Unicode, sb::Format::Unicode4K, sb::Format::Ansi}) {
        // The first encoding (None) fills this map; every later encoding of the same layout must
        // match it key for key.
        NodeDataMap plain;
        for (sb::Encoding e : {sb::Encoding::None, sb::Encoding::Permute, sb::Encoding::Cyclic}) {
            const Variant v{f, e};
            SCOPED_TRACE(VariantName(v));
            const Built b = Build(v);
            testsupport::TempDir dir;
            std::string why;
            auto r = readertest::OpenStandard(dir.write("s.pst", ToString(b.image)), FileType(f), Setting(v), dir, &why);
            ASSERT_TRUE(r) << why;
            auto all = ReadAllNodeData(*r);
            // The builder derives the store's record key from the encoding, so the
            // message store's own data differs by design.
            all.erase({0x21, 0});
            std::size_t big = 0;
            // Entries longer than 8176 bytes can only have been assembled from several blocks, so
            // at least one is required.
            for (const auto& [key, bytes] : all) big += bytes.size() > 8176;
            EXPECT_GT(big, 0u) << "no data tree was read";
            // Comparing over the reference's keys means a key missing from a later encoding reads
            // as an empty vector through operator[] and fails.
            if (plain.empty())
                plain = all;
            else
                for (const auto& [key, bytes] : plain)
                    EXPECT_EQ(all[key], bytes) << std::hex << key.first << " " << key.second;
        }
        if (f == sb::Format::Unicode) unicodePlain = plain;
        if (f == sb::Format::Unicode4K) {
            for (const auto& [key, bytes] : unicodePlain) {
                if (HeapOverSeveralBlocks(bytes)) {
                    // Its heap ids name their block, and the 4 KiB layout keeps
                    // the block number higher up in the id: same size, other bytes.
                    EXPECT_EQ(plain[key].size(), bytes.size()) << std::hex << key.first << " " << key.second;
                    continue;
                }
                EXPECT_EQ(plain[key], bytes) << std::hex << key.first << " " << key.second;
            }
        }
    }
}

// Checks detection on an unshifted image first, then on images moved by the builder's Shift
// damage.
TEST_P(BuilderStore, TypeEncodingAndShiftedStartAreDetected) {
    const Variant v = GetParam();
    {
        const Built b = Build(v);
        testsupport::TempDir dir;
        const std::string path = dir.write("s.pst", ToString(b.image));
        {
            // The probe lives in its own scope. DetectFileType answers 0 for ANSI and 1 for the
            // wide layouts, unlike FileType's 1 and 2.
            PstClass probe;
            ASSERT_TRUE(probe.OpenStoreFile(path));
            EXPECT_EQ(probe.CheckHeader(), 1);
            EXPECT_EQ(probe.DetectFileType(), v.format == sb::Format::Ansi ? 0 : 1);
            EXPECT_EQ(probe.DetectCryptMethod(v.format == sb::Format::Ansi ? 0 : 1), Setting(v));
        }
        std::unique_ptr<PstClass> r = FileType(v.format) == 1 ? std::make_unique<Pst32Class>()
                                                              : std::make_unique<PstClass>();
        ASSERT_TRUE(r->OpenStoreFile(path));
        // An unshifted image must report its store base at 0.
        EXPECT_EQ(r->FindStoreBase(Setting(v)), 0);
    }
    // Shifts forward by a round and by an odd amount, then backward, where the image loses its
    // first bytes.
    for (std::int64_t shift : {1024, 333, -512}) {
        SCOPED_TRACE(shift);
        const Built b = Build(v, {sb::Damage::Shift(shift)});
        ASSERT_EQ(b.manifest.shift, shift);
        testsupport::TempDir dir;
        const std::string path = dir.write("s.pst", ToString(b.image));
        if (shift < 0) {
            // The header is lost with the first bytes; only the start can be told.
            std::unique_ptr<PstClass> r = FileType(v.format) == 1 ? std::make_unique<Pst32Class>()
                                                                  : std::make_unique<PstClass>();
            ASSERT_TRUE(r->OpenStoreFile(path));
            EXPECT_EQ(r->FindStoreBase(Setting(v)), shift);
            continue;
        }
        std::string why;
        auto r = readertest::OpenStandard(path, FileType(v.format), Setting(v), dir, &why, true);
        ASSERT_TRUE(r) << why;
        // The reader's base offset must equal the shift the builder applied, and the node and
        // block counts stay unchanged.
        EXPECT_EQ(r->m_nBaseOffset, shift);
        EXPECT_EQ(r->m_nodes.size(), b.manifest.nodes.size() + 1);
        EXPECT_EQ(r->SpilledBlockCount(), b.manifest.blocks.size());
        std::vector<std::uint8_t> data;
        DataSink sink{&data};
        // Reading node 0x21's data proves that block offsets are resolved through the shifted
        // base.
        EXPECT_GT(r->ReadNodeData(r->FindNodeDataBlock(0x21), &sink), 0);
    }
}

// Zeroing the node tree's root must make opening fail with a reason that starts with "node tree".
// Dropping 0x21's data block keeps the node but loses exactly one block.
TEST_P(BuilderStore, RequestedDamageEndsAsTheWalksSay) {
    const Variant v = GetParam();
    {
        const Built b = Build(v, {sb::Damage::ZeroNodeRoot()});
        testsupport::TempDir dir;
        std::string why;
        EXPECT_FALSE(readertest::OpenStandard(dir.write("s.pst", ToString(b.image)), FileType(v.format),
                                              Setting(v), dir, &why));
        EXPECT_EQ(why.rfind("node tree", 0), 0u) << why;
    }
    {
        const Built b = Build(v, {sb::Damage::DropDataBlockOf(0x21)});
        testsupport::TempDir dir;
        std::string why;
        auto r = readertest::OpenStandard(dir.write("s.pst", ToString(b.image)), FileType(v.format),
                                          Setting(v), dir, &why);
        ASSERT_TRUE(r) << why;
        EXPECT_GE(r->FindNodeIndex(0x21), 0);
        EXPECT_FALSE(r->FindNodeDataBlock(0x21).found);
        // Exactly one block fewer than the manifest lists: the one that was dropped.
        EXPECT_EQ(r->SpilledBlockCount(), b.manifest.blocks.size() - 1);
    }
}

// Runs 300 seeded mutation rounds. The seed is derived from the format and encoding, so each
// variant repeats its own sequence.
TEST_P(BuilderStore, SurvivesSeededMutations) {
    const Variant v = GetParam();
    const Built b = Build(v);
    mutation::Run(ToString(b.image), FileType(v.format), Setting(v), 300,
                  0xB10C0000u + static_cast<unsigned>(v.format) * 16 + static_cast<unsigned>(v.encoding));
}

// Runs ostdump with --find-base on an image shifted by 1024 and compares only its first line, the
// store summary.
TEST_P(BuilderStore, OstdumpDetectsAndCounts) {
    const Variant v = GetParam();
    const Built b = Build(v, {sb::Damage::Shift(1024)});
    testsupport::TempDir dir;
    const std::string path = dir.write("s.pst", ToString(b.image));
    char expected[200];
    std::snprintf(expected, sizeof expected, "store\tformat=%s\tencoding=%d\tbase=1024\tnodes=%zu\tblocks=%zu\n",
                  sb::FormatName(v.format), Setting(v), b.manifest.nodes.size(), b.manifest.blocks.size());
    const std::string cmd = std::string(OSTR_TOOLS_DIR) + "/ostdump --find-base --file-type " +
                            std::to_string(FileType(v.format)) + " --encoding " + std::to_string(Setting(v)) +
                            " '" + path + "'";
    int rc = -1;
    const std::string out = testsupport::RunCommand(cmd, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_FALSE(out.empty());
    const std::size_t eol = out.find('\n');
    // Without a newline, npos takes the whole output as the line.
    EXPECT_EQ(out.substr(0, eol == std::string::npos ? eol : eol + 1), expected);  // the store line
}

// All nine pairs of three layouts and three encodings.
const Variant kVariants[] = {
    {sb::Format::Ansi, sb::Encoding::None},      {sb::Format::Ansi, sb::Encoding::Permute},
    {sb::Format::Ansi, sb::Encoding::Cyclic},    {sb::Format::Unicode, sb::Encoding::None},
    {sb::Format::Unicode, sb::Encoding::Permute}, {sb::Format::Unicode, sb::Encoding::Cyclic},
    {sb::Format::Unicode4K, sb::Encoding::None}, {sb::Format::Unicode4K, sb::Encoding::Permute},
    {sb::Format::Unicode4K, sb::Encoding::Cyclic},
};

// Lets gtest print a variant by its name in failure messages instead of raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << VariantName(v); }

// Names each instantiation after its variant via VariantName.
INSTANTIATE_TEST_SUITE_P(AllFormats, BuilderStore, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return VariantName(info.param); });

}  // namespace
