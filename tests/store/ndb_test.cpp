// The on-disk structures, parsed from bounded views.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "store/ndb/block_trailer.h"
#include "store/ndb/byte_view.h"
#include "store/ndb/data_tree.h"
#include "store/ndb/encoding.h"
#include "store/ndb/ids.h"
#include "store/ndb/page.h"
#include "store/ndb/subnode_block.h"
#include "store/records.h"

using namespace store::ndb;

// Reads are little-endian. A read past the end returns 0 and clears ok(), and Sub clips its length
// to what remains.
TEST(ByteView, FieldsOutsideTheViewReadZeroAndClearOk) {
    const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    ByteView v(bytes, sizeof bytes);
    EXPECT_EQ(v.U32(0), 0x04030201u);
    EXPECT_TRUE(v.ok());
    EXPECT_EQ(v.U32(4), 0u);  // two bytes short
    EXPECT_FALSE(v.ok());
    // A fresh view, so the failure checked below is its own.
    ByteView w(bytes, sizeof bytes);
    EXPECT_EQ(w.U8(SIZE_MAX), 0u);  // no wrap-around
    EXPECT_FALSE(w.ok());
    // Offset 4 with length 100 leaves the 2 bytes that remain; an offset past the end gives an
    // empty view.
    EXPECT_EQ(w.Sub(4, 100).size(), 2u);
    EXPECT_EQ(w.Sub(100, 1).size(), 0u);
}

TEST(Ids, BitAccessors) {
    // 0x122 splits into its low five bits (2) and the rest (0x122 >> 5 = 9).
    EXPECT_EQ((NodeId{0x122}.Type()), 0x02u);
    EXPECT_EQ((NodeId{0x122}.Index()), 9u);
    // An id above 32 bits does not fit a subnode id.
    EXPECT_FALSE((NodeId{0x100000021}.FitsSubnodeId()));
    // 0x6 has bit 1 set and 0x4 does not.
    EXPECT_TRUE((BlockId{0x6}.IsInternal()));
    EXPECT_FALSE((BlockId{0x4}.IsInternal()));
    // Ids that differ in bit 0 or above bit 31 share one index key.
    EXPECT_EQ((BlockId{0x1000000045}.Reduced()), (BlockId{0x44}.Reduced()));
}

TEST(Encoding, TablesAreConsistent) {
    const auto& r = CryptTableR();
    const auto& s = CryptTableS();
    const auto& i = CryptTableI();
    // Checked for all 256 byte values.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(i[r[b]], b) << "I is not the inverse of R at " << b;
        EXPECT_EQ(s[s[b]], b) << "S is not its own inverse at " << b;
    }
}

TEST(Encoding, PermutationOfAllBytesGivesTheDecodingTable) {
    std::vector<std::uint8_t> data(256);
    std::iota(data.begin(), data.end(), 0);
    // Decoding the bytes 0..255 yields the table, so permute decoding maps each byte through I.
    ASSERT_EQ(DecodeBlock(0, data.data(), data.size(), kCryptPermute), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), CryptTableI().begin()));
}

TEST(Encoding, CyclicKeyFoldsTheHalvesOfTheBlockId) {
    // Ids 0 and 0x00010001 both start with w = 0, so they decode alike.
    std::vector<std::uint8_t> a(300, 0x5A), b(300, 0x5A), c(300, 0x5A);
    DecodeBlock(0, a.data(), a.size(), kCryptCyclic);
    DecodeBlock(0x00010001, b.data(), b.size(), kCryptCyclic);
    // 0x00010002 folds to a different start word, so its output differs.
    DecodeBlock(0x00010002, c.data(), c.size(), kCryptCyclic);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(Encoding, RoundTripsAndRefusesOtherMethods) {
    struct Case { std::uint8_t method; int result; bool changes; };
    // Methods 1 and 2 return 0 and change the data; 0 and 3 return -1. Decoding gives back the
    // plain bytes in every case.
    for (const Case& k : {Case{1, 0, true}, Case{2, 0, true}, Case{0, -1, false}, Case{3, -1, false}}) {
        std::vector<std::uint8_t> plain(1000);
        for (std::size_t n = 0; n < plain.size(); ++n) plain[n] = static_cast<std::uint8_t>(n * 7);
        auto data = plain;
        EXPECT_EQ(EncodeBlock(0x12345678, data.data(), data.size(), k.method), k.result);
        EXPECT_EQ(data != plain, k.changes) << int(k.method);
        DecodeBlock(0x12345678, data.data(), data.size(), k.method);
        EXPECT_EQ(data, plain) << int(k.method);
    }
    // Null data with a nonzero length is refused with -1.
    EXPECT_EQ(DecodeBlock(1, nullptr, 4, kCryptPermute), -1);
}

TEST(BlockTrailer4K, SitsAtTheEndOfTheUnitWhereBlockAndTrailerEnd) {
    struct Case { std::uint32_t cb; std::uint64_t at; };
    // Offset = round(cb + 24) up to 512, minus 24. For 65535: 65559 rounds to 66048, giving 66024.
    for (const Case& k : {Case{0, 488}, Case{1, 488}, Case{488, 488}, Case{489, 1000}, Case{512, 1000},
                          Case{1000, 1000}, Case{1001, 1512}, Case{65535, 65512 + 512}}) {
        EXPECT_EQ(BlockTrailer4KOffset(k.cb), k.at) << k.cb;
    }
}

TEST(PageLayout, LeafMaximaAndWhatFits) {
    struct Case { PageFormat f; std::size_t nodeMax, nodeFit, blockMax, blockFit; };
    // In the 512-byte formats one entry fewer fits than the declared maximum; in the 4096 format
    // the two are equal.
    for (const Case& k : {Case{PageFormat::Unicode512, 16, 15, 21, 20}, Case{PageFormat::Ansi512, 32, 31, 42, 41},
                          Case{PageFormat::Unicode4K, 126, 126, 169, 169}}) {
        const PageLayout& L = LayoutOf(k.f);
        EXPECT_EQ(L.nodeLeafMax, k.nodeMax);
        EXPECT_EQ(L.Fit(L.nodeLeafEntrySize), k.nodeFit);
        EXPECT_EQ(L.blockLeafMax, k.blockMax);
        EXPECT_EQ(L.Fit(L.blockLeafEntrySize), k.blockFit);
    }
}

TEST(PageTail, ReadsCountsAndTypePerFormat) {
    std::vector<std::uint8_t> page(4096, 0);
    page[4056] = 0x34; page[4057] = 0x01;  // cEnt 0x134
    // In the 4096 layout the level sits at 4061 and the type at 4072.
    page[4061] = 2;
    page[4072] = 0x81;
    PageTail t = ParsePageTail(LayoutOf(PageFormat::Unicode4K), ByteView(page.data(), page.size()));
    EXPECT_TRUE(t.complete);
    EXPECT_EQ(t.cEnt, 0x134);
    EXPECT_EQ(t.cLevel, 2);
    EXPECT_EQ(t.ptype, 0x81);
    // A page cut short is reported, not read past.
    t = ParsePageTail(LayoutOf(PageFormat::Unicode4K), ByteView(page.data(), 512));
    EXPECT_FALSE(t.complete);
}

TEST(DataTree, ChildrenAreCappedByTheBlockSize) {
    // Layout: type 1, level 1, a 2-byte count, 4 bytes of padding, then 8-byte child ids; only
    // three children are present.
    std::vector<std::uint8_t> b = {1, 1, 100, 0, 0, 0, 0, 0};  // claims 100 children
    for (int i = 0; i < 3; ++i) { b.push_back(std::uint8_t(4 * (i + 1))); b.insert(b.end(), 7, 0); }
    DataTreeBlock t = ParseDataTreeBlock(ByteView(b.data(), b.size()), true);
    ASSERT_TRUE(t.valid);
    EXPECT_EQ(t.children, (std::vector<std::uint64_t>{4, 8, 12}));
    // Level 3 is refused, and the fault names the level.
    b[1] = 3;
    t = ParseDataTreeBlock(ByteView(b.data(), b.size()), true);
    EXPECT_FALSE(t.valid);
    EXPECT_NE(t.fault.find("level 3"), std::string::npos) << t.fault;
    // Five bytes cannot hold the 8-byte header.
    EXPECT_FALSE(ParseDataTreeBlock(ByteView(b.data(), 5), true).valid);
}

TEST(SubnodeBlock, LeafAndIntermediateEntriesWithinTheBlock) {
    // ANSI leaf: 12-byte entries from offset 4; claims 5, holds 2.
    std::vector<std::uint8_t> b = {2, 0, 5, 0};
    // The values form two 12-byte entries: (0x1F, 0x40, 0) and (0x3F, 0x44, 0x48).
    for (std::uint32_t v : {0x1Fu, 0x40u, 0u, 0x3Fu, 0x44u, 0x48u})
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    SubnodeBlock s = ParseSubnodeBlock(ByteView(b.data(), b.size()), false);
    ASSERT_TRUE(s.valid);
    ASSERT_EQ(s.leaves.size(), 2u);
    EXPECT_EQ(s.leaves[1].nid, 0x3Fu);
    EXPECT_EQ(s.leaves[1].bidSub, 0x48u);
    // The same bytes as an intermediate block: 8-byte entries (nid, bid).
    b[1] = 1;
    // The same 24 entry bytes read as 8-byte entries give 3.
    s = ParseSubnodeBlock(ByteView(b.data(), b.size()), false);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.intermediates.size(), 3u);
    // A negative count reads nothing.
    b[1] = 0; b[3] = 0x80;
    s = ParseSubnodeBlock(ByteView(b.data(), b.size()), false);
    EXPECT_TRUE(s.leaves.empty());
    // With a type byte other than 2 the block is refused.
    b[0] = 1;
    EXPECT_FALSE(ParseSubnodeBlock(ByteView(b.data(), b.size()), false).valid);
}

TEST(Records, NodeRecordSnapshotForm) {
    // Values are kept to 40 bits inside 8-byte slots: the -1 fills bytes 28..32 and byte 33 stays
    // zero.
    NodeRecord r{0x200024, 0x1234, 0x5678, 0x8022, -1, 0x7FFFFFFFFF, 3};
    std::uint8_t bytes[NodeRecord::kSize];
    r.ToBytes(bytes);
    EXPECT_EQ(bytes[28], 0xFF);
    EXPECT_EQ(bytes[32], 0xFF);
    EXPECT_EQ(bytes[33], 0x00);  // above the 40 bits: zero
    EXPECT_EQ(NodeRecord::FromBytes(ByteView(bytes, sizeof bytes)), r);
    // Upper bytes carry no meaning; bit 39 carries the sign.
    bytes[35] = 0xAB;
    // Byte 48 holds bit 39 of the slot starting at 44, so the 3 becomes 3 - 2^39.
    bytes[44 + 4] = 0x80;
    const NodeRecord back = NodeRecord::FromBytes(ByteView(bytes, sizeof bytes));
    EXPECT_EQ(back.iFirstChild, -1);
    EXPECT_EQ(back.iNextSibling, -(std::int64_t(1) << 39) + 3);
}
