// The raw-file passes of Advanced and Deep recovery on small files made for
// each case: the page sweep, heap carving, and the start detection they
// rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "app/busy_flag.h"
#include "platform/recording_target.h"
#include "store/ndb/block_trailer.h"
#include "store/ndb/crc.h"
#include "store/ndb/encoding.h"
#include "store/recovery_support.h"
#include "storebuilder/store_spec.h"

namespace sb = storebuilder;
using namespace recoverytest;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A Unicode store of 512-byte pages with nothing but zeros up to its first
// B-tree page (0x4800) and `pages` pages after it.
Bytes EmptyStore(std::size_t pages) { return Bytes(0x4800 + pages * 512, 0); }

struct Node {
    std::uint64_t nid, bidData;
};

// The trailer of the Unicode page at `at`: its signature made for store
// offset `ib` and its CRC, which `sound` false spoils.
void SealPage(Bytes& b, std::size_t at, std::uint64_t ib, bool sound) {
    const std::uint64_t pageId = b[at + 504] | std::uint64_t(b[at + 505]) << 8 | std::uint64_t(b[at + 506]) << 16;
    Put(b, at + 498, store::ndb::BlockSignature(ib, pageId), 2);
    Put(b, at + 500, store::ndb::StoreCrc(b.data() + at, 496) ^ (sound ? 0u : 1u), 4);
}

// Where a leaf page is put: its file offset, its page id, whether its trailer
// checks out, and the store offset it was signed for when not the file offset.
struct Place {
    std::size_t at;
    std::uint64_t pageId = 1;
    bool sound = true;
    std::int64_t ib = -1;
};

// A node B-tree leaf: the entries, cEnt (may exceed what is given), the type
// byte and its repeat.
void NodeLeaf(Bytes& b, Place p, const std::vector<Node>& nodes, unsigned cEnt, std::uint8_t repeat = 0x81) {
    const std::size_t at = p.at;
    for (std::size_t k = 0; k < nodes.size() && k < 15; ++k) {
        Put(b, at + k * 32, nodes[k].nid, 8);
        Put(b, at + k * 32 + 8, nodes[k].bidData, 8);
        Put(b, at + k * 32 + 24, 0x122, 4);
    }
    b[at + 488] = static_cast<std::uint8_t>(cEnt);
    b[at + 489] = 15;
    b[at + 490] = 32;
    b[at + 491] = 0;  // leaf
    b[at + 496] = 0x81;
    b[at + 497] = repeat;
    Put(b, at + 504, p.pageId, 8);
    SealPage(b, at, p.ib < 0 ? at : static_cast<std::uint64_t>(p.ib), p.sound);
}
void NodeLeaf(Bytes& b, std::size_t at, const std::vector<Node>& nodes, unsigned cEnt, std::uint8_t repeat = 0x81,
              std::uint64_t pageId = 1) {
    NodeLeaf(b, Place{at, pageId}, nodes, cEnt, repeat);
}

struct Block {
    std::uint64_t bid, ib;
    std::uint16_t cb;
};

// A block B-tree leaf with these entries.
void BlockLeaf(Bytes& b, Place p, const std::vector<Block>& blocks) {
    const std::size_t at = p.at;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        Put(b, at + k * 24, blocks[k].bid, 8);
        Put(b, at + k * 24 + 8, blocks[k].ib, 8);
        Put(b, at + k * 24 + 16, blocks[k].cb, 2);
        Put(b, at + k * 24 + 18, 1, 2);
    }
    b[at + 488] = static_cast<std::uint8_t>(blocks.size());
    b[at + 489] = 20;
    b[at + 490] = 24;
    b[at + 491] = 0;
    b[at + 496] = b[at + 497] = 0x80;
    Put(b, at + 504, p.pageId, 8);
    SealPage(b, at, at, p.sound);
}

// A stored block of `cb` bytes of `fill` at ib, with its trailer.
void StoredBlock(Bytes& b, const Block& k, std::uint8_t fill = 0x5A) {
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(k.ib), k.cb, fill);
    const std::size_t end = k.ib + (k.cb + 16 + 63) / 64 * 64;
    Put(b, end - 16, k.cb, 2);
    Put(b, end - 14, store::ndb::BlockSignature(k.ib, k.bid), 2);
    Put(b, end - 12, store::ndb::StoreCrc(b.data() + k.ib, k.cb), 4);
    Put(b, end - 8, k.bid, 8);
}

struct Swept {
    std::vector<std::uint64_t> nids;
    std::vector<std::uint64_t> bidData;
    std::uint64_t blocks = 0;
    std::map<std::uint64_t, std::uint64_t> blockIb;  // block id to the place taken
};

Swept Sweep(const Bytes& image, std::int64_t base = 0) {
    testsupport::TempDir dir;
    const std::string path = dir.write("s.pst", std::string(image.begin(), image.end()));
    PstClass r;
    EXPECT_TRUE(r.OpenStoreFile(path));
    EXPECT_TRUE(r.m_spillFile.Open(dir.file("AdvTmp.txt"), platform::RwFile::Mode::CreateTruncate));
    r.m_nBaseOffset = base;
    EXPECT_EQ(r.ScanBTreePages(1), 1);
    Swept s;
    for (std::size_t i = 1; i < r.m_nodes.size(); ++i) {
        s.nids.push_back(r.m_nodes[i].nid);
        s.bidData.push_back(r.m_nodes[i].bidData);
    }
    s.blocks = r.SpilledBlockCount();
    for (const auto& [key, n] : r.m_blockIndexMap)
        if (const BlockRef ref = r.LookupBlock(key); ref.found) s.blockIb[key] = ref.ib;
    EXPECT_EQ(r.m_nodes[0].nidParent, 0u);  // node 0 is its own parent here
    return s;
}

TEST(PageSweep, TakesOnlyWholeLeafPagesOfAgreeingTypeAndCount) {
    const Node a{0x21, 0x10}, b{0x61, 0x14};
    std::vector<Node> sixteen;
    for (std::uint64_t k = 0; k < 16; ++k) sixteen.push_back({0x200004 + (k << 5), 0x40 + 4 * k});
    struct Case {
        const char* what;
        std::function<void(Bytes&)> make;
        std::vector<std::uint64_t> nids;
    };
    const Case cases[] = {
        {"no B-tree page at all", [](Bytes&) {}, {}},
        {"a leaf", [&](Bytes& s) { NodeLeaf(s, 0x4800, {a, b}, 2); }, {0x21, 0x61}},
        {"type byte and repeat differ", [&](Bytes& s) { NodeLeaf(s, 0x4800, {a, b}, 2, 0x80); }, {}},
        {"17 entries: passed over", [&](Bytes& s) { NodeLeaf(s, 0x4800, sixteen, 17); }, {}},
        // 16 may be stated, but only 15 fit before the page's counts.
        {"16 entries: the 15 that fit", [&](Bytes& s) { NodeLeaf(s, 0x4800, sixteen, 16); },
         {0x200004, 0x200024, 0x200044, 0x200064, 0x200084, 0x2000a4, 0x2000c4, 0x2000e4, 0x200104, 0x200124,
          0x200144, 0x200164, 0x200184, 0x2001a4, 0x2001c4}},
        {"pages before the first B-tree page are not read", [&](Bytes& s) { NodeLeaf(s, 0x4600, {a}, 1); }, {}},
        {"a short last page", [&](Bytes& s) {
             NodeLeaf(s, 0x4a00, {b}, 1);
             s.resize(0x4a00 + 500);
         }, {}},
        {"one id on two pages: the newer page wins, in first-met place", [&](Bytes& s) {
             NodeLeaf(s, 0x4800, {{0x21, 0x10}, b}, 2, 0x81, 7);
             NodeLeaf(s, 0x4a00, {{0x21, 0x99}}, 1, 0x81, 9);
             NodeLeaf(s, 0x4c00, {{0x21, 0x55}}, 1, 0x81, 8);
         }, {0x21, 0x61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = EmptyStore(3);
        c.make(image);
        const Swept s = Sweep(image);
        EXPECT_EQ(s.nids, c.nids);
        EXPECT_EQ(s.blocks, 0u);
        if (std::string(c.what).rfind("one id", 0) == 0) {
            EXPECT_EQ(s.bidData.front(), 0x99u);
        }
    }
}

// Of the block entries that name one id, those of pages whose trailer checks
// out count; a page that fails (an old copy partly overwritten, other data
// in the shape of a page, the current page with one byte changed) names the
// others. The node entries that name one id are weighed together, from sound
// and failing pages: the entry whose blocks are there, then the newest page;
// a failing page's entry counts only by blocks that are there and not
// another node's data, and a node only failing pages name is taken when its
// data block is there.
TEST(PageSweep, WeighsEntriesByTheirPageAndTheirBlocks) {
    constexpr std::size_t kBlocks = 0x4800 + 16 * 512;  // blocks after the pages
    const Block b10{0x10, kBlocks, 100}, b14{0x14, kBlocks + 128, 40}, b18{0x18, kBlocks + 192, 40};
    struct Case {
        const char* what;
        std::function<void(Bytes&)> make;
        std::vector<std::uint64_t> nids;
        std::vector<std::uint64_t> bidData;
        std::map<std::uint64_t, std::uint64_t> blockIb;
    };
    auto blocks = [&](Bytes& s) {
        StoredBlock(s, b10);
        StoredBlock(s, b14);
        BlockLeaf(s, {0x4800 + 10 * 512, 3}, {b10, b14});
    };
    const std::map<std::uint64_t, std::uint64_t> both{{0x10, b10.ib}, {0x14, b14.ib}};
    const Case cases[] = {
        {"a failing page, though newer, does not override a sound one", [&](Bytes& s) {
             NodeLeaf(s, {0x4800, 5}, {{0x21, 0x10}}, 1);
             NodeLeaf(s, {0x4a00, 9, false}, {{0x21, 0x99}}, 1);
             BlockLeaf(s, {0x4c00, 5}, {b10});
             BlockLeaf(s, {0x4e00, 9, false}, {{0x10, kBlocks + 4096, 100}});
         }, {0x21}, {0x10}, {{0x10, b10.ib}}},
        {"a failing page whose node's block is there outweighs a sound older one whose block is gone", [&](Bytes& s) {
             blocks(s);
             NodeLeaf(s, {0x4800, 5}, {{0x21, 0x70}, {0x24, 0x14}}, 2);
             NodeLeaf(s, {0x4a00, 9, false}, {{0x21, 0x10}, {0x24, 0x14}}, 2);
         }, {0x21, 0x24}, {0x10, 0x14}, both},
        {"a failing page's entry that names another node's data block is noise", [&](Bytes& s) {
             blocks(s);
             NodeLeaf(s, {0x4800, 5}, {{0x21, 0x10}, {0x24, 0x14}}, 2);
             NodeLeaf(s, {0x4a00, 9, false}, {{0x21, 0x14}}, 1);
         }, {0x21, 0x24}, {0x10, 0x14}, both},
        {"ids only failing pages name: a block entry is taken, a node when its data block is there and its id "
         "fits 32 bits",
         [&](Bytes& s) {
             blocks(s);
             NodeLeaf(s, {0x4800, 9, false}, {{0x24, 0x10}, {0x44, 0x18}, {0x64, 0x14}, {0x7fb7bab236d84ea4, 0x10}}, 4);
             NodeLeaf(s, {0x4a00, 5}, {{0x21, 0x14}}, 1);
             BlockLeaf(s, {0x4c00, 9, false}, {b18});
         }, {0x21, 0x24, 0x64}, {0x14, 0x10, 0x14}, {{0x10, b10.ib}, {0x14, b14.ib}, {0x18, b18.ib}}},
        {"a node's data block changed, not its place: still there", [&](Bytes& s) {
             blocks(s);
             s[b10.ib + 3] ^= 0xFF;
             NodeLeaf(s, {0x4800, 9, false}, {{0x24, 0x10}}, 1);
         }, {0x24}, {0x10}, both},
        {"sound rivals: the block that is there, though on the older page", [&](Bytes& s) {
             StoredBlock(s, b10);
             BlockLeaf(s, {0x4800, 5}, {b10});
             BlockLeaf(s, {0x4a00, 9}, {{0x10, kBlocks + 64, 100}});
             BlockLeaf(s, {0x4c00, 7}, {{0x14, kBlocks + 1024, 40}});
             BlockLeaf(s, {0x4e00, 8}, {{0x14, kBlocks + 2048, 40}});
         }, {}, {}, {{0x10, b10.ib}, {0x14, kBlocks + 2048}}},
        {"sound rivals: the node whose data block is there, though on the older page", [&](Bytes& s) {
             blocks(s);
             NodeLeaf(s, {0x4800, 5}, {{0x21, 0x10}, {0x61, 0x70}}, 2);
             NodeLeaf(s, {0x4a00, 9}, {{0x21, 0x70}, {0x61, 0x74}}, 2);
         }, {0x21, 0x61}, {0x10, 0x74}, both},
        {"a node a newer sound page's range holds without naming it was removed", [&](Bytes& s) {
             blocks(s);
             NodeLeaf(s, {0x4800, 5}, {{0x21, 0x10}, {0x44, 0x14}, {0x61, 0x10}, {0x84, 0x14}}, 4);
             NodeLeaf(s, {0x4a00, 9}, {{0x21, 0x10}, {0x61, 0x10}}, 2);
             NodeLeaf(s, {0x4c00, 8, false}, {{0x41, 0x14}}, 1);  // held by page 9
             NodeLeaf(s, {0x4e00, 7, false}, {{0x81, 0x14}}, 1);  // held by page 5 only
         }, {0x21, 0x61, 0x84, 0x81}, {0x10, 0x10, 0x14, 0x14}, both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = EmptyStore(24);
        c.make(image);
        const Swept s = Sweep(image);
        EXPECT_EQ(s.nids, c.nids);
        EXPECT_EQ(s.bidData, c.bidData);
        EXPECT_EQ(s.blockIb, c.blockIb);
    }
}

TEST(PageSweep, FollowsTheBaseAndStepsWholePagesFromIt) {
    // The first 1024 bytes of the store lost: its first B-tree page is at 0x4400.
    Bytes lost = EmptyStore(3);
    lost.erase(lost.begin(), lost.begin() + 1024);
    NodeLeaf(lost, Place{0x4800 - 1024, 1, true, 0x4800}, {{0x21, 0x10}}, 1);
    EXPECT_EQ(Sweep(lost, -1024).nids, (std::vector<std::uint64_t>{0x21}));
    // 100 bytes in front.
    Bytes shifted(100, 0);
    Bytes store = EmptyStore(3);
    NodeLeaf(store, 0x4a00, {{0x61, 0x10}}, 1);
    shifted.insert(shifted.end(), store.begin(), store.end());
    EXPECT_EQ(Sweep(shifted, 100).nids, (std::vector<std::uint64_t>{0x61}));
    EXPECT_TRUE(Sweep(shifted, 0).nids.empty());
}

TEST(PageSweep, SendsEachProgressValueOnceAndStopsWhenAsked) {
    testsupport::TempDir dir;
    Bytes image = EmptyStore(2000);
    NodeLeaf(image, 0x4800 + 1999 * 512, {{0x21, 0x10}}, 1);
    const std::string path = dir.write("s.pst", std::string(image.begin(), image.end()));
    {
        PstClass r;
        platform::RecordingTarget target;
        r.m_hProgressWnd = &target;
        ASSERT_TRUE(r.OpenStoreFile(path));
        EXPECT_EQ(r.ScanBTreePages(1), 1);
        const auto range = target.RecordsOf(platform::WM_PROGRESS_RANGE);
        ASSERT_EQ(range.size(), 1u);
        EXPECT_EQ(range[0].lParam, 1000);
        platform::WPARAM last = 0;
        const auto pos = target.RecordsOf(platform::WM_PROGRESS_POS);
        for (std::size_t k = 1; k < pos.size(); ++k) {
            EXPECT_GT(pos[k].wParam, last);
            last = pos[k].wParam;
        }
        EXPECT_LE(pos.size(), 1001u);
    }
    {
        PstClass r;
        BusyFlag busy;  // never started: reads as stopped
        r.SetBusyFlag(&busy);
        ASSERT_TRUE(r.OpenStoreFile(path));
        EXPECT_EQ(r.ScanBTreePages(1), 1);
        EXPECT_EQ(r.m_nodes.size(), 1u);
    }
}

// --- heap carving ----------------------------------------------------------------------

// A property-context heap of `size` bytes: the header, one allocation of
// `size - 12 - 8` bytes filled with `fill`, the page map at its end.
Bytes Heap(std::size_t size, std::uint8_t fill = 0x41) {
    Bytes h(size, fill);
    const std::size_t map = size - 8;
    Put(h, 0, map, 2);
    h[2] = 0xEC;
    h[3] = 0xBC;
    Put(h, map, 1, 2);      // cAlloc
    Put(h, map + 2, 0, 2);  // cFree
    Put(h, map + 4, 12, 2);
    Put(h, map + 6, map, 2);
    return h;
}

TEST(HeapCarving, ThePageMapEndsTheHeap) {
    struct Case {
        const char* what;
        Bytes heap;
        std::uint64_t length;
    };
    Bytes wordEarly = Heap(100);
    Put(wordEarly, 40, 92, 2);  // a data word equal to ibHnpm
    Bytes badMap = Heap(100);
    Put(badMap, 96, 50, 2);     // the last offset is not the map's
    Bytes backwards = Heap(100);
    Put(backwards, 92, 3, 2);   // cAlloc 3 with offsets that fall back
    Bytes tooLong = Heap(9000);
    Bytes cut = Heap(100);
    cut.resize(90);
    const Case cases[] = {
        {"a heap whose page map ends at 100", Heap(100), 100},
        {"a data word equal to ibHnpm does not end it", wordEarly, 100},
        {"map offsets that do not reach the map", badMap, 0},
        {"map offsets out of order", backwards, 0},
        {"a heap longer than a block", tooLong, 0},
        {"the map lies past the bytes there are", cut, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PstClass::CarvedHeapLength(store::ndb::ByteView(c.heap.data(), c.heap.size())), c.length);
    }
}

std::vector<CarvedItemRef> Carve(const Bytes& file, std::uint8_t method, platform::RecordingTarget* target = nullptr) {
    testsupport::TempDir dir;
    const std::string path = dir.write("c.bin", std::string(file.begin(), file.end()));
    PstClass r;
    r.m_hProgressWnd = target;
    EXPECT_TRUE(r.OpenStoreFile(path));
    return r.CarveHeapBlocks(method);
}

TEST(HeapCarving, FindsHeapsAtAnyByteAcrossChunksInOnePass) {
    // Heaps at an odd offset, right after one another, across the 4 MiB
    // chunk boundary, and at the very end of the file.
    const std::size_t chunk = 4u << 20;
    Bytes file(chunk + 4096, 0x11);
    auto place = [&](std::size_t at, const Bytes& heap) { std::memcpy(file.data() + at, heap.data(), heap.size()); };
    place(3, Heap(100));
    place(103, Heap(64));
    place(chunk - 50, Heap(200));
    place(file.size() - 120, Heap(120));
    const auto carved = Carve(file, 0);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {
        {3, 100}, {103, 64}, {chunk - 50, 200}, {file.size() - 120, 120}};
    ASSERT_EQ(carved.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(carved[k].fileOffset, want[k].first);
        EXPECT_EQ(carved[k].length, want[k].second);
    }
}

TEST(HeapCarving, EncodingDecidesTheSignatureAndProgressIsSentOnChange) {
    Bytes heap = Heap(100);
    store::ndb::EncodeBlock(0, heap.data(), heap.size(), store::ndb::kCryptPermute);
    Bytes file(16, 0);
    file.insert(file.end(), heap.begin(), heap.end());
    EXPECT_EQ(Carve(file, 1).size(), 1u);
    EXPECT_EQ(Carve(file, 0).size(), 0u);
    for (std::uint8_t method : {2, 3}) EXPECT_TRUE(Carve(file, method).empty());

    // Stopped: nothing is carved, and the bar still reaches its end.
    {
        testsupport::TempDir dir;
        const std::string path = dir.write("c.bin", std::string(file.begin(), file.end()));
        PstClass r;
        BusyFlag stopped;
        platform::RecordingTarget target;
        r.SetBusyFlag(&stopped);
        r.m_hProgressWnd = &target;
        ASSERT_TRUE(r.OpenStoreFile(path));
        EXPECT_TRUE(r.CarveHeapBlocks(1).empty());
        EXPECT_EQ(target.RecordsOf(platform::WM_PROGRESS_POS).back().wParam, 10000u);
    }

    platform::RecordingTarget target;
    EXPECT_TRUE(Carve(Bytes(10, 0), 0, &target).empty());
    const auto range = target.RecordsOf(platform::WM_PROGRESS_RANGE);
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].lParam, 10000);
    std::vector<platform::WPARAM> pos;
    for (const auto& m : target.RecordsOf(platform::WM_PROGRESS_POS)) pos.push_back(m.wParam);
    EXPECT_EQ(pos, (std::vector<platform::WPARAM>{0, 10000}));  // nothing changed in between
}

TEST(HeapCarving, CarvedReferencesAreCheckedAgainstTheFile) {
    testsupport::TempDir dir;
    const Bytes heap = Heap(100);
    const std::string path = dir.write("c.bin", std::string(heap.begin(), heap.end()));
    PstClass r;
    ASSERT_TRUE(r.OpenStoreFile(path));
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(r.ReadCarvedBytes(0, 100, out));
    // Past the end, empty, longer than any heap (as a damaged snapshot may say).
    for (auto [offset, length] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {1, 100}, {UINT64_MAX - 10, 20}, {0, 0}, {0, 70000}, {0, 1ull << 40}}) {
        EXPECT_FALSE(r.ReadCarvedBytes(offset, length, out));
        EXPECT_EQ(r.ReadCarvedSummary(offset, length), nullptr);
        EXPECT_EQ(r.ReadCarvedItem(offset, length), nullptr);
    }
}

// --- start detection -------------------------------------------------------------------

TEST(StartDetection, FindsTheBaseOfEveryLayoutAndDetectsTypeAndEncodingThere) {
    struct Case {
        sb::Format format;
        std::int64_t shift;
        int type;
        int encoding;
    };
    const Case cases[] = {
        {sb::Format::Ansi, 4096, 0, 1},      {sb::Format::Unicode, 4096, 1, 1}, {sb::Format::Unicode4K, 4096, 1, 3},
        {sb::Format::Unicode4K, 512, 1, 3},  {sb::Format::Ansi, 0, 0, 1},       {sb::Format::Unicode4K, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sb::FormatName(c.format)) + " shifted by " + std::to_string(c.shift));
        sb::StoreSpec spec;
        spec.format = c.format;
        spec.encoding = sb::Encoding::Permute;
        spec.damage = {sb::Damage::Shift(c.shift)};
        sb::Bytes image;
        sb::BuildStoreImage(spec, &image);
        testsupport::TempDir dir;
        const std::string path = dir.write("s.pst", std::string(image.begin(), image.end()));
        // Whatever encoding the setting names, the base is found.
        for (int setting : {0, 3}) {
            PstClass probe;
            ASSERT_TRUE(probe.OpenStoreFile(path));
            EXPECT_EQ(probe.FindStoreBase(setting), c.shift);
            EXPECT_EQ(probe.CheckHeader(), 1);
            EXPECT_EQ(probe.DetectFileType(), c.type);
            EXPECT_EQ(probe.DetectCryptMethod(c.type), c.encoding);
        }
    }
}

}  // namespace
