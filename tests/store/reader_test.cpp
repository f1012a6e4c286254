// The reader on small hand-laid stores: the edge cases of the walks, the block
// layer and detection, and the damage they must survive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>

#include "app/busy_flag.h"
#include "platform/prompter.h"
#include "platform/store_file.h"
#include "store/mini_store.h"
#include "store/ndb/encoding.h"
#include "store/item_damage.h"
#include "store/pst_class.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

using ministore::Bytes;
using ministore::MiniStore;
using store::ndb::PageFormat;

namespace {

constexpr std::uint8_t kNodePage = 0x81;
constexpr std::uint8_t kBlockPage = 0x80;

const PageFormat kFormats[] = {PageFormat::Unicode512, PageFormat::Ansi512, PageFormat::Unicode4K};

struct Loaded {
    std::unique_ptr<PstClass> reader;
    int header = 0, nodes = 0, blocks = 0;
};

// Writes the image and runs the Standard open sequence on it.
Loaded Load(MiniStore& s, PageFormat f, const testsupport::TempDir& dir,
            platform::Prompter* prompter = nullptr, std::uint8_t crypt = 0) {
    Loaded l;
    if (f == PageFormat::Ansi512)
        l.reader = std::make_unique<Pst32Class>();
    else
        l.reader = std::make_unique<PstClass>();
    l.reader->SetPrompter(prompter);
    const std::string path = dir.write("store.pst", s.image());
    if (!l.reader->OpenStoreFile(path)) return l;
    l.header = l.reader->ReadHeader(f == PageFormat::Unicode4K ? 3 : crypt);
    l.nodes = l.reader->LoadNodeTree();
    l.reader->m_spillFile.Open(dir.file("stdTmp.txt"), platform::RwFile::Mode::CreateTruncate);
    l.blocks = l.reader->LoadBlockTree();
    return l;
}

std::uint64_t PageAt(PageFormat f, int n) { return 0x8000 + std::uint64_t(n) * store::ndb::LayoutOf(f).pageSize; }

std::string Name(PageFormat f) { return store::ndb::FormatName(f); }

}  // namespace

TEST(Reader, FreshReaderState) {
    PstClass r;
    EXPECT_TRUE(r.m_nodes.empty());
    EXPECT_EQ(r.m_nNextNodeIndex, 1u);
    EXPECT_EQ(r.m_nBlockCount, 1u);
    EXPECT_EQ(r.m_nBaseOffset, 0);
    ASSERT_EQ(r.m_categoryLines.size(), 11u);
    EXPECT_EQ(r.m_categoryLines.front(), u"CATEGORIES:NONE");
    EXPECT_EQ(r.m_categoryLines[5], u"CATEGORIES:MUST-ATTEND");
    EXPECT_EQ(r.m_categoryLines.back(), u"CATEGORIES:PHONE-CALL");
    EXPECT_EQ(r.CloseStoreFile(), 1);
    EXPECT_FALSE(r.LookupBlock(4).found);
}

TEST(Reader, StoreIsNotShared) {
    testsupport::TempDir dir;
    MiniStore s(PageFormat::Unicode512);
    const std::string path = dir.write("s.pst", s.image());
    std::unique_ptr<PstClass> a = std::make_unique<Pst32Class>();
    PstClass b;
    EXPECT_TRUE(a->OpenStoreFile(path));
    EXPECT_FALSE(b.OpenStoreFile(path));
    a.reset();  // deleting through the base closes the file
    EXPECT_TRUE(b.OpenStoreFile(path));
    EXPECT_FALSE(PstClass().OpenStoreFile(dir.file("missing.pst")));
}

TEST(Reader, OffsetsAreCheckedWithoutWrapping) {
    testsupport::TempDir dir;
    MiniStore s(PageFormat::Unicode512);
    PstClass r;
    ASSERT_TRUE(r.OpenStoreFile(dir.write("s.pst", s.image())));
    std::uint64_t at = 0;
    r.m_nBaseOffset = 1024;
    EXPECT_TRUE(r.StoreRange(0x100, 16, at));
    EXPECT_EQ(at, 0x500u);
    EXPECT_FALSE(r.StoreRange(UINT64_MAX - 512, 16, at));  // would wrap to a small offset
    EXPECT_FALSE(r.StoreRange(0x4400 - 1024 - 8, 16, at));  // runs past the end
    r.m_nBaseOffset = -1024;
    EXPECT_EQ(r.ToFileOffset(0x1000), 0xC00u);
    EXPECT_FALSE(r.StoreRange(0x100, 16, at));  // before the start of the file
}

// Leaves may declare the stated maximum; only the entries that fit are read.
TEST(ReaderWalk, LeafMaximaAreAcceptedAndOnlyWhatFitsIsRead) {
    for (PageFormat f : kFormats) {
        for (int over : {0, 1}) {
            SCOPED_TRACE(Name(f) + (over ? " over" : " at max"));
            testsupport::TempDir dir;
            MiniStore s(f);
            const auto& L = s.layout();
            std::vector<Bytes> nodes, blocks;
            for (std::size_t k = 0; k < L.Fit(L.nodeLeafEntrySize); ++k) nodes.push_back(s.NodeEntry(0x22 + 32 * k, 4));
            for (std::size_t k = 0; k < L.Fit(L.blockLeafEntrySize); ++k) blocks.push_back(s.BlockEntry(4 + 4 * k, 0x100, 8));
            s.Page(PageAt(f, 0), kNodePage, 1, {s.Intermediate(0, PageAt(f, 1))});
            s.Page(PageAt(f, 1), kNodePage, 0, nodes, int(L.nodeLeafMax) + over);
            s.Page(PageAt(f, 2), kBlockPage, 1, {s.Intermediate(0, PageAt(f, 3))});
            s.Page(PageAt(f, 3), kBlockPage, 0, blocks, int(L.blockLeafMax) + over);
            s.SetRoots(PageAt(f, 0), PageAt(f, 2));
            Loaded l = Load(s, f, dir);
            ASSERT_EQ(l.header, 1);
            EXPECT_EQ(l.nodes, over ? 0 : 1);
            EXPECT_EQ(l.reader->m_nodes.size(), over ? 1 : 1 + nodes.size());
            EXPECT_EQ(l.blocks, over ? 0 : 1);
            EXPECT_EQ(l.reader->SpilledBlockCount(), over ? 0 : blocks.size());
            if (over) {
                EXPECT_NE(l.reader->Faults().front().find("declares"), std::string::npos);
            }
        }
    }
}

TEST(ReaderWalk, FirstOccurrenceWinsForNodesAndReducedBlockIds) {
    for (PageFormat f : kFormats) {
        SCOPED_TRACE(Name(f));
        testsupport::TempDir dir;
        MiniStore s(f);
        s.Page(PageAt(f, 0), kNodePage, 1, {s.Intermediate(0, PageAt(f, 1)), s.Intermediate(0x100, PageAt(f, 2))});
        s.Page(PageAt(f, 1), kNodePage, 0, {s.NodeEntry(0x21, 8), s.NodeEntry(0x122, 12)});
        s.Page(PageAt(f, 2), kNodePage, 0, {s.NodeEntry(0x122, 16), s.NodeEntry(0x8062, 20)});
        s.Page(PageAt(f, 3), kBlockPage, 1, {s.Intermediate(0, PageAt(f, 4)), s.Intermediate(9, PageAt(f, 5))});
        s.Page(PageAt(f, 4), kBlockPage, 0, {s.BlockEntry(8, 0x100, 1), s.BlockEntry(12, 0x200, 2)});
        s.Page(PageAt(f, 5), kBlockPage, 0, {s.BlockEntry(13, 0x300, 3), s.BlockEntry(16, 0x400, 4)});
        s.SetRoots(PageAt(f, 0), PageAt(f, 3));
        Loaded l = Load(s, f, dir);
        ASSERT_EQ(l.nodes, 1);
        ASSERT_EQ(l.blocks, 1);
        PstClass& r = *l.reader;
        ASSERT_EQ(r.m_nodes.size(), 4u);
        EXPECT_EQ(r.m_nodes[0].nidParent, 1u);  // the seeded node 0
        EXPECT_EQ(r.m_nodes[2].bidData, 12u);   // 0x122 from the page read first
        EXPECT_EQ(r.FindNodeIndex(0x8062), 3);
        EXPECT_EQ(r.FindNodeIndex(PstClass::kSentinelKey), -1);
        EXPECT_EQ(r.SpilledBlockCount(), 3u);
        for (std::uint64_t bid : {12ull, 13ull, 0x50000000Cull}) {
            const BlockRef ref = r.LookupBlock(bid);
            ASSERT_TRUE(ref.found) << bid;
            EXPECT_EQ(ref.ib, 0x200u) << bid;
        }
        EXPECT_FALSE(r.LookupBlock(PstClass::kSentinelKey).found);
        // The spill file holds the entries in discovery order, 24 bytes each.
        EXPECT_EQ(r.m_spillFile.Length(), 72u);
        EXPECT_EQ(r.ReadSpilledBlockEntry(3).ib, 0x400u);
        std::uint8_t raw[24];
        ASSERT_TRUE(r.m_spillFile.ReadAt(24, raw, sizeof raw).complete(sizeof raw));
        EXPECT_EQ(BlockEntry::FromBytes(store::ndb::ByteView(raw, sizeof raw)), r.ReadSpilledBlockEntry(2));
        EXPECT_EQ(r.ReadSpilledBlockEntry(2).bid, 12u);
        EXPECT_EQ(r.ReadSpilledBlockEntry(4), BlockEntry{});  // beyond the file: zeros
    }
}

// One damaged page does not cost its siblings, and the user sees one message.
TEST(ReaderWalk, DamagedPagesAreSkippedWithOneMessagePerWalk) {
    for (PageFormat f : kFormats) {
        SCOPED_TRACE(Name(f));
        testsupport::TempDir dir;
        MiniStore s(f);
        const std::uint64_t beyond = 0x10000000;
        s.Page(PageAt(f, 0), kNodePage, 1,
               {s.Intermediate(0, PageAt(f, 1)), s.Intermediate(1, PageAt(f, 2)), s.Intermediate(2, beyond),
                s.Intermediate(3, PageAt(f, 0)), s.Intermediate(4, PageAt(f, 3))});
        s.Page(PageAt(f, 1), kNodePage, 0, {s.NodeEntry(0x21, 8)});
        s.Page(PageAt(f, 2), kBlockPage, 0, {s.NodeEntry(0x41, 8)});  // wrong page type
        s.Page(PageAt(f, 3), kNodePage, 0, {s.NodeEntry(0x61, 8)});
        s.Page(PageAt(f, 4), kBlockPage, 1,
               {s.Intermediate(0, PageAt(f, 5)), s.Intermediate(1, PageAt(f, 4)), s.Intermediate(2, PageAt(f, 6))});
        s.Page(PageAt(f, 5), kNodePage, 0, {s.BlockEntry(8, 0x100, 1)});  // wrong page type
        s.Page(PageAt(f, 6), kBlockPage, 0, {s.BlockEntry(12, 0x100, 1)});
        s.SetRoots(PageAt(f, 0), PageAt(f, 4));
        platform::RecordingPrompter prompter;
        Loaded l = Load(s, f, dir, &prompter);
        EXPECT_EQ(l.nodes, 1);
        EXPECT_EQ(l.blocks, 1);
        EXPECT_EQ(l.reader->m_nodes.size(), 3u);
        EXPECT_EQ(l.reader->FindNodeIndex(0x61), 2);
        EXPECT_EQ(l.reader->SpilledBlockCount(), 1u);
        // ANSI walks fail silently; the Unicode ones say it once for both
        // walks: one box per reader, so one per scan.
        const std::size_t boxes = f == PageFormat::Ansi512 ? 0 : 1;
        ASSERT_EQ(prompter.Boxes().size(), boxes);
        if (boxes) {
            EXPECT_EQ(prompter.Boxes()[0].text, kCorruptStoreMessage);
        }
    }
}

TEST(ReaderWalk, RootChecks) {
    for (PageFormat f : kFormats) {
        SCOPED_TRACE(Name(f));
        // A tree that fits one page has a leaf as its root.
        {
            testsupport::TempDir dir;
            MiniStore s(f);
            s.Page(PageAt(f, 0), kNodePage, 0, {s.NodeEntry(0x21, 8), s.NodeEntry(0x61, 12)});
            s.Page(PageAt(f, 1), kBlockPage, 0, {s.BlockEntry(8, 0x100, 1)});
            s.SetRoots(PageAt(f, 0), PageAt(f, 1));
            Loaded l = Load(s, f, dir);
            EXPECT_EQ(l.nodes, 1);
            EXPECT_EQ(l.reader->m_nodes.size(), 3u);
            EXPECT_EQ(l.reader->SpilledBlockCount(), 1u);
        }
        // Roots of the wrong type (a zeroed page, say) are refused; the Unicode
        // walks say so (once for both), the ANSI ones are silent.
        {
            testsupport::TempDir dir;
            MiniStore s(f);
            s.Page(PageAt(f, 0), kBlockPage, 0, {s.NodeEntry(0x21, 8)}, -1, 10);
            s.Page(PageAt(f, 1), 0, 0, {});
            s.SetRoots(PageAt(f, 0), PageAt(f, 1));
            platform::RecordingPrompter prompter;
            Loaded l = Load(s, f, dir, &prompter);
            EXPECT_EQ(l.nodes, 0);
            EXPECT_EQ(l.blocks, 0);
            EXPECT_EQ(prompter.Boxes().size(), f == PageFormat::Ansi512 ? 0u : 1u);
        }
        {
            testsupport::TempDir dir;
            MiniStore s(f);
            s.Page(PageAt(f, 0), kNodePage, 0, {s.NodeEntry(0x21, 8)});
            s.SetRoots(PageAt(f, 0), 0x10000000);
            Loaded l = Load(s, f, dir);
            EXPECT_EQ(l.nodes, 1);
            EXPECT_EQ(l.blocks, 0);  // block root beyond the file
        }
    }
    // An ANSI root whose cEntMax is 42 is no ANSI page: refused without a message.
    testsupport::TempDir dir;
    MiniStore s(PageFormat::Ansi512);
    s.Page(PageAt(PageFormat::Ansi512, 0), kNodePage, 1, {}, 0, 42);
    s.SetRoots(PageAt(PageFormat::Ansi512, 0), 0);
    platform::RecordingPrompter prompter;
    Loaded l = Load(s, PageFormat::Ansi512, dir, &prompter);
    EXPECT_EQ(l.nodes, 0);
    EXPECT_TRUE(prompter.Boxes().empty());
}

TEST(ReaderWalk, StoppingEndsTheWalkWithWhatWasRead) {
    testsupport::TempDir dir;
    const PageFormat f = PageFormat::Unicode512;
    MiniStore s(f);
    s.Page(PageAt(f, 0), kNodePage, 1, {s.Intermediate(0, PageAt(f, 1))});
    s.Page(PageAt(f, 1), kNodePage, 0, {s.NodeEntry(0x21, 8)});
    s.SetRoots(PageAt(f, 0), PageAt(f, 0));
    PstClass r;
    BusyFlag busy;  // never started: reads as stopped
    r.SetBusyFlag(&busy);
    ASSERT_TRUE(r.OpenStoreFile(dir.write("s.pst", s.image())));
    ASSERT_EQ(r.ReadHeader(0), 1);
    EXPECT_EQ(r.LoadNodeTree(), 1);
    EXPECT_EQ(r.m_nodes.size(), 1u);
    ASSERT_TRUE(busy.BeginOperation());
    EXPECT_EQ(r.ReadNodePage(PageAt(f, 1)), 0);
    EXPECT_EQ(r.m_nodes.size(), 2u);
}

TEST(ReaderHeader, VersionAndSettingChooseThePageSize) {
    struct Case { std::uint16_t ver; std::uint8_t setting; int read4K; int check4K; };
    for (const Case& k : {Case{23, 1, 0, 0}, Case{23, 3, 1, 0}, Case{36, 0, 1, 1}, Case{19, 1, 7, 7}}) {
        testsupport::TempDir dir;
        MiniStore s(PageFormat::Unicode512, 2);
        ministore::Set(s.image(), 10, k.ver, 2);
        PstClass r;
        ASSERT_TRUE(r.OpenStoreFile(dir.write("s.pst", s.image())));
        r.m_b4KPages = 7;  // an old version leaves it as it was
        EXPECT_EQ(r.ReadHeader(k.setting), 1);
        EXPECT_EQ(r.m_b4KPages, k.read4K) << k.ver;
        EXPECT_EQ(r.m_cryptMethod, k.setting);
        r.m_b4KPages = 7;
        EXPECT_EQ(r.CheckHeader(), 1);
        EXPECT_EQ(r.m_b4KPages, k.check4K) << k.ver;
        EXPECT_EQ(r.m_cryptMethod, 2);  // the store's own byte
    }
    testsupport::TempDir dir;
    PstClass r;
    ASSERT_TRUE(r.OpenStoreFile(dir.write("s.pst", "!BDX")));
    EXPECT_EQ(r.ReadHeader(1), 0);
    EXPECT_NE(r.Faults().front().find("cut short"), std::string::npos);
}

// --- blocks ---------------------------------------------------------------

namespace {

// A store whose block tree indexes the given blocks (bid, ib, cb) in one leaf.
struct BlockStore {
    PageFormat f;
    MiniStore s;
    std::vector<Bytes> entries;
    explicit BlockStore(PageFormat format, std::uint8_t crypt = 0) : f(format), s(format, crypt) {}
    void Index(std::uint64_t bid, std::uint64_t ib, std::uint16_t cb) { entries.push_back(s.BlockEntry(bid, ib, cb)); }
    Loaded Open(const testsupport::TempDir& dir, std::uint8_t crypt = 0) {
        s.Page(PageAt(f, 0), kNodePage, 0, {s.NodeEntry(0x21, entries.empty() ? 0 : 4)});
        s.Page(PageAt(f, 1), kBlockPage, 0, entries);
        s.SetRoots(PageAt(f, 0), PageAt(f, 1));
        return Load(s, f, dir, nullptr, crypt);
    }
};

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
    return b;
}

Bytes Deflate(const Bytes& plain) {
    uLongf size = compressBound(plain.size());
    Bytes out(size);
    compress(out.data(), &size, plain.data(), plain.size());
    out.resize(size);
    return out;
}

}  // namespace

TEST(ReaderBlocks, EncodedBlocksReadBack) {
    for (std::uint8_t crypt : {0, 1, 2}) {
        SCOPED_TRACE(int(crypt));
        for (PageFormat f : {PageFormat::Unicode512, PageFormat::Ansi512}) {
            testsupport::TempDir dir;
            BlockStore b(f, crypt);
            const Bytes plain = Pattern(700, crypt);
            Bytes stored = plain;
            store::ndb::EncodeBlock(0x4, stored.data(), stored.size(), crypt);
            b.s.Put(0x20000, stored);
            b.Index(0x4, 0x20000, 700);
            Loaded l = b.Open(dir, crypt);
            std::vector<std::uint8_t> out;
            EXPECT_EQ(l.reader->ReadBlockByBid(0x4, out), 700u);
            EXPECT_EQ(out, plain);
            std::vector<std::uint8_t> viaNode;
            DataSink sink{&viaNode};
            EXPECT_EQ(l.reader->ReadNodeData(l.reader->FindNodeDataBlock(0x21), &sink), 700);
            EXPECT_EQ(viaNode, plain);
            EXPECT_EQ(l.reader->ReadBlockByBid(0x108, out), 0u);  // not indexed
            EXPECT_TRUE(out.empty());
        }
    }
}

// Writers of the 4096-page layout encode a data block with the header's method
// and then deflate it; the encoding setting (3) does not say which method.
TEST(ReaderBlocks, FourKBlocksAreCopiedOrInflatedThenDecoded) {
    for (std::uint8_t crypt : {0, 1, 2}) {
        SCOPED_TRACE(int(crypt));
        testsupport::TempDir dir;
        BlockStore b(PageFormat::Unicode4K, crypt);
        auto encoded = [&](Bytes bytes, std::uint64_t bid) {
            store::ndb::EncodeBlock(bid, bytes.data(), bytes.size(), crypt);
            return bytes;
        };
        const Bytes plain = Pattern(1000, 3);
        const Bytes big(3000, 'x');
        const Bytes deflated = Deflate(encoded(big, 0x8));
        b.s.Block4K(0x40000, encoded(plain, 0x4), 1000);    // stored as is
        b.s.Block4K(0x41000, deflated, 3000);               // deflated
        const Bytes tight = Pattern(489, 5);                // no room for the trailer in its unit
        b.s.Block4K(0x42000, encoded(tight, 0xC), 489);
        Bytes junk = deflated;
        junk[junk.size() / 2] ^= 0xFF;
        b.s.Block4K(0x43000, junk, 3000);                   // does not inflate
        b.Index(0x4, 0x40000, 1000);
        b.Index(0x8, 0x41000, static_cast<std::uint16_t>(deflated.size()));
        b.Index(0xC, 0x42000, 489);
        b.Index(0x10, 0x43000, static_cast<std::uint16_t>(junk.size()));
        Loaded l = b.Open(dir);
        ASSERT_EQ(l.reader->CurrentFormat(), PageFormat::Unicode4K);
        ASSERT_EQ(l.reader->m_cryptMethod, 3);
        PstClass& r = *l.reader;
        std::vector<std::uint8_t> out;
        EXPECT_EQ(r.ReadBlockByBid(0x4, out), 1000u);
        EXPECT_EQ(out, plain);
        EXPECT_EQ(r.ReadBlockByBid(0x8, out), 3000u);
        EXPECT_EQ(out, big);
        EXPECT_EQ(r.ReadPageTail(489, 0x42000), 489);
        EXPECT_EQ(r.ReadBlockByBid(0xC, out), 489u);
        EXPECT_EQ(out, tight);
        EXPECT_EQ(r.ReadBlockByBid(0x10, out), 0u);
        EXPECT_TRUE(out.empty());
    }
}

// The file cut between a block's data and its trailer: the size the block
// inflates to is not known. A whole deflate stream is inflated all the same,
// other bytes are taken as stored, and the item is told the block is damaged.
TEST(ReaderBlocks, AFourKBlockWhoseTrailerIsCutOffIsReadAndMarkedDamaged) {
    const Bytes big(3000, 'x'), plain = Pattern(700, 9);
    for (const bool deflated : {true, false}) {
        SCOPED_TRACE(deflated ? "deflated" : "stored");
        testsupport::TempDir dir;
        BlockStore b(PageFormat::Unicode4K, 0);
        const Bytes stored = deflated ? Deflate(big) : plain;
        b.s.Put(0x40000, stored);  // the file ends with the block's data
        b.Index(0x4, 0x40000, static_cast<std::uint16_t>(stored.size()));
        Loaded l = b.Open(dir);
        ASSERT_EQ(l.reader->CurrentFormat(), PageFormat::Unicode4K);
        std::vector<std::uint8_t> out;
        ItemDamage item(l.reader.get());
        EXPECT_EQ(l.reader->ReadBlockByBid(0x4, out), deflated ? big.size() : plain.size());
        EXPECT_EQ(out, deflated ? big : plain);
        EXPECT_EQ(item.Reasons(), std::vector<std::string>{"block 0x4: its trailer lies beyond the end of the file"});
    }
}

TEST(ReaderBlocks, DataTreesGatherTheirBlocksInOrder) {
    for (PageFormat f : kFormats) {
        SCOPED_TRACE(Name(f));
        testsupport::TempDir dir;
        // Cyclic encoding keyed by each child's own id; tree blocks are never encoded.
        BlockStore b(f, 2);
        const int w = b.s.idWidth();
        auto tree = [&](std::uint8_t level, std::vector<std::uint64_t> kids) {
            Bytes t = {1, level};
            ministore::Append(t, kids.size(), 2);
            ministore::Append(t, 0, 4);
            for (auto k : kids) ministore::Append(t, k, w);
            return t;
        };
        const Bytes a = Pattern(300, 1), c = Pattern(200, 2), d = Pattern(100, 3);
        std::uint64_t at = 0x20000;
        for (auto [bid, bytes] : {std::pair{std::uint64_t(0x10), a}, {0x14, c}, {0x18, d}}) {
            Bytes stored = bytes;
            store::ndb::EncodeBlock(bid, stored.data(), stored.size(), 2);
            if (f == PageFormat::Unicode4K) {
                const auto inflated = static_cast<std::uint16_t>(stored.size());
                if (bid == 0x14) stored = Deflate(stored);
                b.s.Block4K(at, stored, inflated);
            } else {
                b.s.Put(at, stored);
            }
            b.Index(bid, at, static_cast<std::uint16_t>(stored.size()));
            at += 0x1000;
        }
        auto place = [&](std::uint64_t bid, const Bytes& t) {
            if (f == PageFormat::Unicode4K) b.s.Block4K(at, t, static_cast<std::uint16_t>(t.size()));
            else b.s.Put(at, t);
            b.Index(bid, at, static_cast<std::uint16_t>(t.size()));
            at += 0x1000;
        };
        place(0x22, tree(1, {0x10, 0x14}));   // XBLOCK over two blocks
        place(0x26, tree(1, {0x18}));
        place(0x2A, tree(2, {0x22, 0x26}));   // XXBLOCK over both
        place(0x2E, tree(1, {0x10, 0x2E}));   // names itself
        place(0x32, tree(1, {0x10, 0x99}));   // second child missing
        // Another id for the first block's bytes: a stream may not use the
        // same place twice, or a small file could pose as a huge stream.
        b.Index(0x1C, 0x20000, static_cast<std::uint16_t>(a.size()));
        place(0x36, tree(1, {0x10, 0x1C}));
        Loaded l = b.Open(dir, 2);
        PstClass& r = *l.reader;
        Bytes ac = a;
        ac.insert(ac.end(), c.begin(), c.end());
        Bytes acd = ac;
        acd.insert(acd.end(), d.begin(), d.end());
        struct Case { std::uint64_t bid; Bytes want; };
        for (const Case& k : {Case{0x22, ac}, Case{0x2A, acd}, Case{0x2E, a}, Case{0x32, a}, Case{0x36, a}}) {
            std::vector<std::uint8_t> out;
            DataSink sink{&out};
            BlockRef ref = r.LookupBlock(k.bid);
            ASSERT_TRUE(ref.found);
            EXPECT_EQ(r.ReadNodeData(ref, &sink), static_cast<std::int64_t>(k.want.size())) << k.bid;
            EXPECT_EQ(out, k.want) << k.bid;
            EXPECT_EQ(r.ReadNodeData(ref, nullptr), static_cast<std::int64_t>(k.want.size())) << k.bid;
        }
        // Appending at an offset keeps what is there.
        std::vector<std::uint8_t> out(5, 'z');
        DataSink sink{&out};
        EXPECT_EQ(r.ReadDataStream(0x26, &sink, 5), 105u);
        EXPECT_EQ(out[4], 'z');
        EXPECT_EQ(out[5], d[0]);
    }
}

TEST(ReaderBlocks, RawCopiesAreClippedToTheScratchBuffer) {
    testsupport::TempDir dir;
    BlockStore b(PageFormat::Unicode512);
    const Bytes a = Pattern(300, 1), c = Pattern(200, 2);
    b.s.Put(0x20000, a);
    b.s.Put(0x21000, c);
    Bytes t = {1, 1, 2, 0, 0, 0, 0, 0};
    ministore::Append(t, 0x10, 8);
    ministore::Append(t, 0x14, 8);
    b.s.Put(0x22000, t);
    b.Index(0x10, 0x20000, 300);
    b.Index(0x14, 0x21000, 200);
    b.Index(0x22, 0x22000, static_cast<std::uint16_t>(t.size()));
    Loaded l = b.Open(dir);
    PstClass& r = *l.reader;
    std::vector<std::uint8_t> scratch(450, 0xEE);
    r.m_pScratchBuffer = std::span<std::uint8_t>(scratch.data(), 400);
    r.m_bCopyRawToScratch = 1;
    EXPECT_EQ(r.ReadNodeData(r.LookupBlock(0x22), nullptr), 500);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), scratch.begin()));
    EXPECT_TRUE(std::equal(c.begin(), c.begin() + 100, scratch.begin() + 300));
    EXPECT_EQ(scratch[400], 0xEE);  // beyond the capacity: untouched
    EXPECT_EQ(r.ReadNodeData(r.LookupBlock(0x14), nullptr), 200);
    EXPECT_TRUE(std::equal(c.begin(), c.end(), scratch.begin()));
}

TEST(ReaderSubnodes, LeafIntermediateAndNestedTrees) {
    for (PageFormat f : {PageFormat::Unicode512, PageFormat::Ansi512}) {
        SCOPED_TRACE(Name(f));
        testsupport::TempDir dir;
        BlockStore b(f);
        const int w = b.s.idWidth();
        auto block = [&](std::uint8_t level, std::vector<std::vector<std::uint64_t>> rows) {
            Bytes t = {2, level};
            ministore::Append(t, rows.size(), 2);
            if (w == 8) ministore::Append(t, 0, 4);
            for (auto& row : rows)
                for (auto v : row) ministore::Append(t, v, w);
            return t;
        };
        std::uint64_t at = 0x20000;
        auto place = [&](std::uint64_t bid, const Bytes& t) {
            b.s.Put(at, t);
            b.Index(bid, at, static_cast<std::uint16_t>(t.size()));
            at += 0x400;
        };
        place(0x40, Pattern(10, 1));
        place(0x44, Pattern(20, 2));
        place(0x48, Pattern(30, 3));
        place(0x52, block(0, {{0x3F, 0x48, 0}}));                 // nested under 0x1F
        place(0x56, block(0, {{0x1F, 0x40, 0x52}, {0x9F, 0x99, 0}}));  // 0x99 not indexed
        place(0x5A, block(0, {{0x7F, 0x44, 0}}));
        place(0x5E, block(1, {{0x1F, 0x56}, {0x7F, 0x5A}}));       // SIBLOCK
        place(0x62, block(1, {{0x1F, 0x62}}));                     // names itself
        // 0x66 is another id for the bytes of 0x5A: its subnodes come once.
        b.Index(0x66, 0x20000 + 5 * 0x400, static_cast<std::uint16_t>(block(0, {{0x7F, 0x44, 0}}).size()));
        place(0x6A, block(1, {{0x1F, 0x5A}, {0x7F, 0x66}}));
        Loaded l = b.Open(dir);
        PstClass& r = *l.reader;
        SubnodeList list;
        ASSERT_TRUE(r.ReadSubnodeTree(r.LookupBlock(0x5E), list));
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].nid, 0x1Fu);
        EXPECT_EQ(list[1].nid, 0x3Fu);  // nested subnodes follow their parent
        EXPECT_EQ(list[2].nid, 0x7Fu);
        std::vector<std::uint8_t> out;
        EXPECT_EQ(r.ReadSubnodeData(0x3F, list, out), 30u);
        EXPECT_EQ(out, Pattern(30, 3));
        EXPECT_EQ(PstClass::FindSubnode(list, 0x10000003F), nullptr);
        EXPECT_EQ(r.ReadSubnodeData(0x99, list, out), 0u);
        SubnodeList loop;
        EXPECT_TRUE(r.ReadSubnodeTree(r.LookupBlock(0x62), loop));
        EXPECT_TRUE(loop.empty());
        EXPECT_FALSE(r.ReadSubnodeTree(r.LookupBlock(0x40), loop));  // no subnode block
        SubnodeList aliased;
        EXPECT_TRUE(r.ReadSubnodeTree(r.LookupBlock(0x6A), aliased));
        ASSERT_EQ(aliased.size(), 1u);
        EXPECT_EQ(aliased[0].nid, 0x7Fu);
    }
}

// --- detection --------------------------------------------------------------

namespace {

// Page-type words where an intact store has its first map pages.
void MapWords(MiniStore& s, PageFormat f) {
    if (f == PageFormat::Unicode4K) {
        ministore::Set(s.image(), 0x21FE8, 0x8686, 2);
        ministore::Set(s.image(), 0x22FE8, 0x8484, 2);
        return;
    }
    const std::uint64_t w = f == PageFormat::Ansi512 ? 0x45F4 : 0x45F0;
    ministore::Set(s.image(), w, 0x8484, 2);
    ministore::Set(s.image(), w + 512, 0x8383, 2);
    ministore::Set(s.image(), w + 1024, 0x8181, 2);
}

}  // namespace

TEST(ReaderDetect, TypeEncodingAndShiftedStart) {
    struct Case { PageFormat f; std::int64_t shift; int type; std::uint8_t crypt; int setting; };
    const Case cases[] = {
        {PageFormat::Unicode512, 0, 1, 2, 2},  {PageFormat::Ansi512, 0, 0, 1, 1},
        {PageFormat::Unicode4K, 0, 1, 3, 3},   {PageFormat::Unicode512, 1024, 1, 1, 1},
        {PageFormat::Ansi512, 700, 0, 2, 2},   {PageFormat::Unicode4K, 512, 1, 3, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Name(k.f) + " shift " + std::to_string(k.shift));
        testsupport::TempDir dir;
        MiniStore s(k.f, k.crypt == 3 ? 0 : k.crypt);
        MapWords(s, k.f);
        const std::string path = dir.write("s.pst", std::string(k.shift, '\x11') + s.image());
        PstClass probe;
        ASSERT_TRUE(probe.OpenStoreFile(path));
        if (k.shift == 0) {
            EXPECT_EQ(probe.CheckHeader(), 1);
            EXPECT_EQ(probe.DetectFileType(), k.type);
            EXPECT_EQ(probe.DetectCryptMethod(k.type), k.crypt);
        }
        probe.CloseStoreFile();
        std::unique_ptr<PstClass> r;
        if (k.type == 0) r = std::make_unique<Pst32Class>();
        else r = std::make_unique<PstClass>();
        ASSERT_TRUE(r->OpenStoreFile(path));
        EXPECT_EQ(r->FindStoreBase(k.setting), k.shift);
        EXPECT_EQ(r->m_nBaseOffset, k.shift);
        EXPECT_EQ(r->ReadHeader(static_cast<std::uint8_t>(k.setting)), 1);
    }
}

TEST(ReaderDetect, ThingsThatAreNoStore) {
    testsupport::TempDir dir;
    PstClass r;
    ASSERT_TRUE(r.OpenStoreFile(dir.write("x", std::string(20000, 'x'))));
    EXPECT_EQ(r.DetectFileType(), -1);
    EXPECT_EQ(r.FindStoreBase(1), 0);  // nothing found: the base stays
    PstClass e;
    ASSERT_TRUE(e.OpenStoreFile(dir.write("e", "")));
    EXPECT_EQ(e.FindStoreBase(3), 0);
    EXPECT_EQ(e.DetectFileType(), -1);
    EXPECT_EQ(e.ReadHeader(1), 0);
}

// Another process holding a record lock on a file, as a program that uses
// fcntl or lockf does. A process of its own: a process's record locks on a
// file all go when it closes any descriptor of that file, as the reader
// under test does after its refusal.
struct RecordLockHolder {
    pid_t child = -1;
    int release = -1;  // closed to let the child go
    bool held = false;
    RecordLockHolder(const std::string& path, short type, off_t start, off_t length) {
        int ready[2], wait[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(wait, O_CLOEXEC) != 0) return;
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(wait[1]);  // else the wait below never sees its end
            const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            lock.l_start = start;
            lock.l_len = length;
            const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            char end;
            (void)!::read(wait[0], &end, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(wait[0]);
        release = wait[1];
        char ok = 0;
        held = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~RecordLockHolder() {
        if (release >= 0) ::close(release);
        if (child > 0) ::waitpid(child, nullptr, 0);
    }
};

// A store that cannot be opened is named with the reason, by the reader (for
// the window's log and Auto Detect) and by ostdump's "cannot open" line.
TEST(ReaderOpen, EachRefusalSaysWhy) {
    testsupport::TempDir dir;
    const std::string store = dir.write("held.ost", std::string(4096, 'x'));
    platform::StoreFile holder;
    ASSERT_TRUE(holder.Open(store));
    // Record locks, as another program takes them: lockf (a write lock from
    // the current offset to the end) and a read lock on part of the file.
    const std::string lockfHeld = dir.write("lockf.ost", std::string(4096, 'x'));
    RecordLockHolder lockfHolder(lockfHeld, F_WRLCK, 0, 0);
    const std::string readLocked = dir.write("readlock.ost", std::string(4096, 'x'));
    RecordLockHolder readHolder(readLocked, F_RDLCK, 512, 100);
    ASSERT_TRUE(lockfHolder.held && readHolder.held);
    const std::string plain = dir.write("plain.ost", std::string(1024, 'x'));
    const std::string fifo = dir.file("fifo.ost");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string unreadable = dir.write("unreadable.ost", std::string(1024, 'x'));
    ::chmod(unreadable.c_str(), 0);
    const bool root = ::geteuid() == 0;  // root reads any file whatever its mode
    const struct {
        std::string path;
        std::string reason;  // "" for a file that opens
    } cases[] = {
        {store, "in use by another process"},
        {lockfHeld, "in use by another process"},
        {readLocked, "in use by another process"},
        {fifo, "not a regular file"},
        {dir.path().string(), "a folder, not a regular file"},
        {unreadable, root ? "" : "no permission to read it"},
        {dir.file("missing.ost"), "it does not exist"},
        {dir.file("missing/store.ost"), "it does not exist"},
        {dir.write("tiny.ost", std::string(511, 'x')), "too small to be a store (511 bytes)"},
        {dir.write("empty.ost", ""), "too small to be a store (0 bytes)"},
        {plain, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PstClass r;
        EXPECT_EQ(r.OpenWholeStore(c.path), c.reason.empty());
        EXPECT_EQ(r.OpenFailure(), c.reason);
        if (c.reason.empty()) continue;
        EXPECT_FALSE(r.m_storeFile.IsOpen());
        const std::string said = testsupport::RunCommand(
            std::string(OSTR_TOOLS_DIR) + "/ostdump --file-type 2 --encoding 0 '" + c.path + "' 2>&1 >/dev/null");
        EXPECT_EQ(said, "ostdump: cannot open " + c.path + ": " + c.reason + "\n");
    }
}

// The reader's own hold shows to programs that test for record locks as well
// as to those that test with flock, and ends when the reader closes.
TEST(ReaderOpen, AnOpenStoreIsSeenInUseByBothKindsOfLock) {
    testsupport::TempDir dir;
    const std::string store = dir.write("held.ost", std::string(4096, 'x'));
    const int other = ::open(store.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    {
        platform::StoreFile reader;
        ASSERT_TRUE(reader.Open(store));
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        struct flock want {};
        want.l_type = F_WRLCK;
        want.l_whence = SEEK_SET;
        EXPECT_NE(::fcntl(other, F_OFD_SETLK, &want), 0);
    }
    EXPECT_EQ(::lockf(other, F_TLOCK, 0), 0);
    ::close(other);
}

// A store that grows while ostdump reads it: the listing goes on, and the
// last line on standard error says that the store changed. ostdump writes
// more than a pipe holds, so it waits for this test to read on while the
// store is changed.
TEST(ReaderOpen, OstdumpSaysWhenTheStoreChangedWhileItWasRead) {
    testsupport::TempDir dir;
    const std::string store = dir.file("moving.ost");
    storebuilder::StoreSpec spec;
    spec.bulkMessages = 2000;
    storebuilder::WriteStore(spec, store);
    const auto size = std::filesystem::file_size(store);
    FILE* p = ::popen((std::string(OSTR_TOOLS_DIR) + "/ostdump --items '" + store + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[4096];
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(std::string(line).rfind("store\t", 0), 0u) << line;
    std::ofstream(store, std::ios::binary | std::ios::app) << std::string(512, '\0');
    std::string last, items;
    std::size_t itemLines = 0;
    while (std::fgets(line, sizeof line, p)) {
        last = line;
        if (last.rfind("item\t", 0) == 0) ++itemLines;
    }
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(itemLines, 2000u);
    EXPECT_EQ(last, "ostdump: The store file changed while it was read (its size went from " + std::to_string(size) +
                        " to " + std::to_string(size + 512) +
                        " bytes): what the scan found may be incomplete; scan it again once no other program writes "
                        "it.\n");
}
