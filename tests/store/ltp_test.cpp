// Heap-on-node, property and table contexts, and the named-property map, on
// small buffers built by hand.
#include <gtest/gtest.h>

#include <map>

#include "store/heap_builder.h"
#include "store/mini_store.h"
#include "store/reader_support.h"
#include "store/ltp/context_walk.h"
#include "store/ltp/heap.h"
#include "store/ltp/named_property_map.h"
#include "store/pst_class.h"

using namespace store::ltp;
using namespace ltptest;

namespace {

ByteView View(const Bytes& b) { return ByteView(b.data(), b.size()); }

PropertyRows Walk(const Bytes& block, WalkOptions o = {}) { return WalkContext(SingleBlockHeap(View(block)), o); }

std::string Text(const PropertyValue& v) {
    const auto b = v.Bytes();
    return std::string(b.begin(), b.end());
}

// Subnodes for the walks: id to data; an id absent or mapped to nothing gives no data.
WalkOptions WithSubnodes(std::map<std::uint32_t, Bytes> subnodes) {
    WalkOptions o;
    o.readSubnode = [subnodes](std::uint32_t nid, std::uint64_t) {
        const auto it = subnodes.find(nid);
        return it == subnodes.end() ? Bytes() : it->second;
    };
    return o;
}

}  // namespace

TEST(Heap, ResolveHidReadsThePageMapPairOfItsAllocation) {
    Bytes b(64, 0);
    const std::uint32_t ibHnpm = 40;
    Put16(b, ibHnpm + 4, 12);  // rgibAlloc[0]
    Put16(b, ibHnpm + 6, 20);  // rgibAlloc[1]
    Put16(b, ibHnpm + 8, 0x8000);
    const auto r = ResolveHid(View(b), ibHnpm, 0x20);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->start, 12);
    EXPECT_EQ(r->end, 20);
    // Refused: id 0, a negative offset, a heap id of another block or of
    // another type, and page-map entries beyond the buffer.
    for (std::uint32_t hid : {0u, 0x40u, 0x10020u, 0x3Fu, 0x7E0u}) EXPECT_FALSE(ResolveHid(View(b), ibHnpm, hid)) << hid;
    EXPECT_FALSE(ResolveHid(View(b), 0xFFFFFFF0u, 0x20));
}

TEST(Heap, PagedLookupRefusesReversedRangesAndOddIds) {
    Bytes b(32, 0);
    Put16(b, 16 + 4, 8);
    Put16(b, 16 + 6, 12);
    Put16(b, 16 + 8, 4);
    EXPECT_TRUE(LookupHeapAllocation(View(b), 16, 0x20));
    EXPECT_FALSE(LookupHeapAllocation(View(b), 16, 0x40));  // ends before it starts
    EXPECT_FALSE(LookupHeapAllocation(View(b), 16, 0x21));  // low bits set
    EXPECT_FALSE(LookupHeapAllocation(View(b), 0, 0x20));   // no page map
    EXPECT_FALSE(LookupHeapAllocation(View(b), 16, 0x100));  // page map ends first
}

TEST(PropertyContext, ValuesByType) {
    HeapBlock heap;
    const std::uint32_t ten = heap.Add(Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    const Bytes pc = PropertyContext(heap, {
        {0x0037, kPtypString8, ten},
        {0x0E1B, kPtypBoolean, 1},
        {0x0E07, kPtypInteger32, 0xA1B2C3D4},
        {0x1000, kPtypString, 0},          // no value: left out
        {0x0E08, 0x0004, 77},              // PtypFloating32 is not read: id only
    });
    const PropertyRows rows = Walk(pc);
    ASSERT_EQ(rows.size(), 1u);
    const PropertyRow& row = rows[0];
    EXPECT_EQ(row.nRows, 1);
    EXPECT_EQ(row.nValues, 4);
    ASSERT_EQ(row.ppValues.size(), 4u);

    const PropertyValue& s = row.ppValues[0];
    EXPECT_EQ(s.cbData, 10u);
    ASSERT_TRUE(s.pData);
    EXPECT_EQ(s.pData->size(), 11u);
    EXPECT_EQ(s.pData->back(), 0);
    EXPECT_EQ(Text(s), "0123456789");
    EXPECT_EQ(s.nPropType, kPtypString8);

    const PropertyValue& flag = row.ppValues[1];
    EXPECT_EQ(flag.cbData, 4u);
    EXPECT_EQ(*flag.pData, (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(row.ppValues[2].Bytes()[3], 0xA1);

    const PropertyValue& bare = row.ppValues[3];
    EXPECT_EQ(bare.nPropId, 0x0E08);
    EXPECT_FALSE(bare.pData);
    EXPECT_EQ(bare.cbData, 0u);
    EXPECT_EQ(bare.nPropType, 0u);
}

TEST(PropertyContext, UnusableBuffersGiveNoRows) {
    HeapBlock heap;
    const Bytes good = PropertyContext(heap, {{0x0E07, kPtypInteger32, 1}});
    ASSERT_EQ(Walk(good).size(), 1u);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes sig = good;
    sig[3] = 0xBD;  // signature 0xBDEC
    cases.push_back({"foreign signature", sig});
    cases.push_back({"shorter than its page-map offset", Bytes(good.begin(), good.begin() + 20)});
    Bytes root = good;
    Put32(root, 4, 0x60);  // hidUserRoot names no allocation
    cases.push_back({"user root unresolved", root});
    cases.push_back({"empty", Bytes()});
    cases.push_back({"header only", Bytes(good.begin(), good.begin() + 6)});
    for (const Case& c : cases) EXPECT_TRUE(Walk(c.bytes).empty()) << c.what;
}

TEST(PropertyContext, AValueOverhangingTheBlockIsLeftOut) {
    // Records and BTH header are allocations 1 and 2; the page-map pair of
    // allocation 3 starts at the end of the heap and ends far beyond the block.
    HeapBlock heap;
    Bytes pc = PropertyContext(heap, {{0x0037, kPtypString8, 3u << 5}, {0x0E07, kPtypInteger32, 5}});
    Append16(pc, 0x7000);
    const PropertyRows rows = Walk(pc);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].nValues, 1);
    EXPECT_EQ(rows[0].ppValues[0].nPropId, 0x0E07);
}

TEST(PropertyContext, SubnodeValues) {
    HeapBlock heap;
    const std::uint32_t objRef = heap.Add(Bytes{0x3F, 0x80, 0, 0});  // object in subnode 0x803F
    const std::uint32_t lostRef = heap.Add(Bytes{0x5F, 0x80, 0, 0});
    const Bytes pc = PropertyContext(heap, {
        {0x1000, kPtypString, 0x801F},  // body in a subnode
        {0x1013, kPtypBinary, 0x809F},  // HTML in a subnode that gives nothing
        {0x3701, kPtypObject, objRef},
        {0x3702, kPtypObject, lostRef},
    });
    WalkOptions o = WithSubnodes({{0x801F, Bytes{'h', 0, 'i', 0}}, {0x803F, Bytes(300, 7)}});
    BodySubnodeIds ids;
    o.bodyIds = &ids;
    const PropertyRows rows = Walk(pc, o);
    ASSERT_EQ(rows.size(), 1u);
    const PropertyRow& row = rows[0];
    ASSERT_EQ(row.nValues, 4);
    EXPECT_EQ(row.ppValues[0].cbData, 4u);
    EXPECT_EQ(row.ppValues[0].nPropType, kPtypString);
    EXPECT_FALSE(row.ppValues[1].pData);
    EXPECT_EQ(row.ppValues[1].nPropType, 0x809Fu);  // the subnode id stands in for the data
    EXPECT_EQ(row.ppValues[2].cbData, 300u);
    EXPECT_EQ(row.ppValues[2].nPropType, kPtypObject);
    EXPECT_FALSE(row.ppValues[3].pData);
    EXPECT_EQ(row.ppValues[3].cbData, 0u);
    EXPECT_EQ(row.ppValues[3].nPropType, 0x805Fu);
    EXPECT_EQ(ids.nidBody, 0x801Fu);
    EXPECT_EQ(ids.nidHtml, 0x809Fu);

    // The summary and name readers read no subnodes: such values are left out.
    WalkOptions heapOnly;
    heapOnly.readSubnodes = false;
    EXPECT_EQ(Walk(pc, heapOnly)[0].nValues, 2);
}

TEST(NamedProperties, TranslationOfStoredIds) {
    Bytes entries;
    auto record = [&](std::uint32_t id, std::uint16_t word, std::uint16_t idx) {
        Append32(entries, id);
        Append16(entries, word);
        Append16(entries, idx);
    };
    Bytes strings;
    Append32(strings, 8);
    const Bytes name = Utf16(u"Keys");
    strings.insert(strings.end(), name.begin(), name.end());
    record(0x8205, 0x0002, 5);   // numeric, id 0x8005
    record(0x0000, 0x0007, 9);   // string "Keys", id 0x8009
    record(0x8233, 0x0002, 0x7F);
    record(0x8501, 0x0002, 9);   // a later record for 0x8009 wins
    const NamedPropMap map(ParseNameIdStreams(View(entries), View(strings), true));
    ASSERT_EQ(map.Entries().size(), 3u);  // one entry per index: the later record replaced the earlier

    const char* n = nullptr;
    EXPECT_EQ(TranslatePropId(&map, 0x8005, &n), 0x8205);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(TranslatePropId(&map, 0x8009, &n), 0x8501);
    // A named id the map does not name, or any named id without a map, is
    // no property at all: never taken for a LID.
    EXPECT_EQ(TranslatePropId(&map, 0x8006, &n), kUnresolvedPropId);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(TranslatePropId(&map, 0x0005, &n), 0x0005);  // below 0x8000: never mapped
    EXPECT_EQ(TranslatePropId(nullptr, 0x8005, &n), kUnresolvedPropId);
    EXPECT_EQ(TranslatePropId(nullptr, 0x7FFF, &n), 0x7FFF);

    const NamedPropMap strOnly(ParseNameIdStreams(View(Bytes(entries.begin() + 8, entries.begin() + 16)),
                                                  View(strings), true));
    EXPECT_EQ(TranslatePropId(&strOnly, 0x8009, &n), -1);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "Keys");

    // 0x807F from the heap keeps its id in Unicode stores; ANSI stores translate it.
    HeapBlock heap;
    const std::uint32_t hid = heap.Add(Bytes{1, 2, 3});
    const Bytes pc = PropertyContext(heap, {{0x807F, kPtypBinary, hid}});
    PstClass unicode;
    Pst32Class ansi;
    EXPECT_EQ(unicode.ParsePropertyBuffer(&map, pc, nullptr)[0].ppValues[0].nPropId, 0x807F);
    EXPECT_EQ(ansi.ParsePropertyBuffer(&map, pc, nullptr)[0].ppValues[0].nPropId, 0x8233);
}

TEST(NamedProperties, EntryStreams) {
    struct Case {
        const char* what;
        std::vector<std::array<std::uint32_t, 3>> records;  // dwPropertyID, word, wPropIdx
        bool wide;
        std::size_t entries;
        std::int32_t firstMappedId;
        std::uint32_t firstLid;
    };
    const Case cases[] = {
        {"24 bytes: three entries, the last included", {{0x8001, 2, 0}, {0x8002, 2, 1}, {0x8003, 2, 2}}, true, 3, 0x8000, 0x8001},
        {"numeric record", {{0x8205, 2, 5}}, true, 1, 0x8005, 0x8205},
        {"a zero word ends the stream", {{0x8205, 2, 5}, {0x8300, 0, 6}, {0x8400, 2, 7}}, true, 1, 0x8005, 0x8205},
        {"ANSI: low 16 bits only", {{0x18205, 0, 5}}, false, 0, 0, 0},
        {"ANSI: numeric", {{0x18205, 2, 5}}, false, 1, 0x8005, 0x8205},
    };
    for (const Case& c : cases) {
        Bytes e;
        for (const auto& r : c.records) {
            Append32(e, r[0]);
            Append16(e, r[1]);
            Append16(e, r[2]);
        }
        const auto list = ParseNameIdStreams(View(e), ByteView(), c.wide);
        ASSERT_EQ(list.size(), c.entries) << c.what;
        if (list.empty()) continue;
        EXPECT_EQ(list[0].nMappedId, c.firstMappedId) << c.what;
        EXPECT_EQ(list[0].nKind, 1) << c.what;
        EXPECT_EQ(list[0].nLid, c.firstLid) << c.what;
    }
}

TEST(NamedProperties, StringNames) {
    Bytes strings(0x10, 0xEE);
    const Bytes text = Utf16(u"Colour\u0142");
    Append32(strings, static_cast<std::uint32_t>(text.size()));
    strings.insert(strings.end(), text.begin(), text.end());
    Append32(strings, 0x7FFFFFF0);  // at 0x22: a length far beyond the stream
    struct Case {
        std::uint32_t offset;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {0x10, std::string("Colour\xC5\x82")},  // every character kept, above U+00FF too (UTF-8)
        {0x22, std::nullopt},
        {0x24, std::nullopt},                        // the length itself does not fit
        {0xFFFFFFFE, std::nullopt},
    };
    for (const Case& c : cases) {
        Bytes e;
        Append32(e, c.offset);
        Append16(e, 0x0007);
        Append16(e, 9);
        const auto list = ParseNameIdStreams(View(e), View(strings), true);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].nKind, 2);
        EXPECT_EQ(list[0].nMappedId, 0x8009);
        EXPECT_EQ(list[0].name, c.name) << std::hex << c.offset;
    }
}

// Every record may name the same long string: the names taken together stay
// within the size of the string stream, whatever the records say.
TEST(NamedProperties, NamesSharingOneStringStayWithinTheStream) {
    Bytes strings;
    const Bytes text = Utf16(std::u16string(4000, u'n'));
    Append32(strings, static_cast<std::uint32_t>(text.size()));
    strings.insert(strings.end(), text.begin(), text.end());
    Bytes e;
    for (std::uint32_t k = 0; k < 1000; ++k) {
        Append32(e, 0);
        Append16(e, 0x0007);
        Append16(e, k);
    }
    const auto list = ParseNameIdStreams(View(e), View(strings), true);
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list[0].name, std::string(4000, 'n'));
    std::size_t total = 0;
    for (const auto& n : list) total += n.name ? n.name->size() : 0;
    EXPECT_LE(total, strings.size());
}

namespace {

// Two columns of every row: a boolean at 0 (1 byte) and an int32 at 4.
Bytes ThreeRowMatrix() {
    Bytes m;
    for (std::uint32_t r = 0; r < 3; ++r) {
        m.push_back(static_cast<std::uint8_t>(r & 1));
        m.push_back(0xFF);  // a neighbour the boolean must not take in
        m.push_back(0xFF);
        m.push_back(0xFF);
        Append32(m, 100 + r);
        Append64(m, 0x01CC3068DE3A7000ull + r);
    }
    return m;
}

}  // namespace

TEST(TableContext, RowsColumnsAndCells) {
    TcLayout t;
    t.columns = {{0x0E1B, kPtypBoolean, 0, 1}, {0x0E20, kPtypInteger32, 4, 4}, {0x3007, kPtypTime, 8, 8}};
    t.rowSize = 16;
    t.rows = 3;
    HeapBlock heap;
    const PropertyRows rows = Walk(TableContext(heap, t, ThreeRowMatrix()));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const PropertyRow& row = rows[k];
        const std::uint32_t r = 2 - static_cast<std::uint32_t>(k);  // newest first
        EXPECT_EQ(row.nRows, 3);
        ASSERT_EQ(row.nValues, 3);
        EXPECT_EQ(*row.ppValues[0].pData, (Bytes{static_cast<std::uint8_t>(r & 1), 0, 0, 0}));
        EXPECT_EQ(ByteView(row.ppValues[1].Bytes()).U32(0), 100 + r);
        EXPECT_EQ(row.ppValues[2].cbData, 8u);
        EXPECT_EQ(ByteView(row.ppValues[2].Bytes()).U64(0), 0x01CC3068DE3A7000ull + r);
        EXPECT_EQ(row.ppValues[2].nPropType, kPtypTime);
    }
}

TEST(TableContext, RowCountFollowsTheRowIndexEntrySize) {
    for (std::uint8_t cbEnt : {std::uint8_t(4), std::uint8_t(2)}) {
        TcLayout t;
        t.columns = {{0x0E20, kPtypInteger32, 4, 4}};
        t.rowSize = 16;
        t.rows = 3;  // 24 bytes of row index in Unicode stores, 18 in ANSI ones
        t.cbEnt = cbEnt;
        HeapBlock heap;
        EXPECT_EQ(Walk(TableContext(heap, t, ThreeRowMatrix())).size(), 3u) << int(cbEnt);
    }
}

TEST(TableContext, CellsBeyondTheMatrix) {
    HeapBlock heap;
    const std::uint32_t text = heap.Add(Bytes{'a', 'b'});
    TcLayout t;
    // Row 1 is cut short: its int32 at 4 and its string HNID at 8 lie past the end.
    t.columns = {{0x0E20, kPtypInteger32, 4, 4}, {0x0037, kPtypString8, 8, 4}};
    t.rowSize = 12;
    t.rows = 2;
    Bytes m(12, 0);
    Put32(m, 4, 9);
    Put32(m, 8, text);
    m.resize(16);
    const PropertyRows rows = Walk(TableContext(heap, t, m));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].nValues, 2);
    EXPECT_EQ(Text(rows[1].ppValues[1]), "ab");
    ASSERT_EQ(rows[0].nValues, 1);  // the string is left out
    EXPECT_EQ(ByteView(rows[0].ppValues[0].Bytes()).U32(0), 0u);
}

TEST(TableContext, RefusedTables) {
    struct Case {
        const char* what;
        std::uint16_t header;
        bool empty;
    };
    const Case cases[] = {{"row index header 0x02B5", 0x02B5, false}, {"empty row index", 0x04B5, true}};
    for (const Case& c : cases) {
        TcLayout t;
        t.columns = {{0x0E20, kPtypInteger32, 4, 4}};
        t.rowSize = 16;
        t.rows = 3;
        t.rowIndexHeader = c.header;
        t.emptyRowIndex = c.empty;
        HeapBlock heap;
        EXPECT_TRUE(Walk(TableContext(heap, t, ThreeRowMatrix())).empty()) << c.what;
    }
}

TEST(TableContext, RowMatrixInASubnodeIsReadOnlyWhereAsked) {
    TcLayout t;
    t.columns = {{0x0E20, kPtypInteger32, 4, 4}};
    t.rowSize = 16;
    t.rows = 3;
    HeapBlock heap;
    const Bytes tc = TableContext(heap, t, {}, 0x8A7F);
    WalkOptions o = WithSubnodes({{0x8A7F, ThreeRowMatrix()}});
    o.rowMatrixInSubnode = true;
    const PropertyRows rows = Walk(tc, o);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(ByteView(rows[0].ppValues[0].Bytes()).U32(0), 102u);
    // Elsewhere the id is taken as a heap id, which names nothing: every cell reads 0.
    o.rowMatrixInSubnode = false;
    const PropertyRows plain = Walk(tc, o);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(ByteView(plain[0].ppValues[0].Bytes()).U32(0), 0u);
}

TEST(TableContext, CopiesStopAtTheWalkBudget) {
    // Every cell of a large table names the same 2000-byte allocation.
    HeapBlock heap;
    const std::uint32_t big = heap.Add(Bytes(2000, 'z'));
    TcLayout t;
    for (std::uint16_t c = 0; c < 50; ++c) t.columns.push_back({static_cast<std::uint16_t>(0x6000 + c), kPtypBinary, 0, 4});
    t.rowSize = 4;
    t.rows = 1000;
    Bytes m;
    for (std::size_t r = 0; r < t.rows; ++r) Append32(m, big);
    const Bytes tc = TableContext(heap, t, m);
    WalkOptions o;
    o.maxValueBytes = 1 << 20;
    std::uint64_t total = 0;
    std::size_t rows = 0;
    for (const auto& row : Walk(tc, o)) {
        ++rows;
        for (const auto& v : row.ppValues) total += v.cbData;
    }
    EXPECT_LE(total, o.maxValueBytes + 2000);
    EXPECT_GT(total, o.maxValueBytes / 2);
    EXPECT_LT(rows, t.rows);
}

// Once the budget is spent, no further subnode is read: each read can be as
// large as the store, and a row can name one in every cell.
TEST(TableContext, NoSubnodeIsReadOnceTheBudgetIsSpent) {
    HeapBlock heap;
    TcLayout t;
    for (std::uint16_t c = 0; c < 50; ++c) t.columns.push_back({static_cast<std::uint16_t>(0x6000 + c), kPtypBinary, 0, 4});
    t.rowSize = 4;
    t.rows = 3;
    Bytes m;
    for (std::size_t r = 0; r < t.rows; ++r) Append32(m, 0x803F);
    const Bytes tc = TableContext(heap, t, m);
    int reads = 0;
    WalkOptions o;
    o.maxValueBytes = 1000;
    o.readSubnode = [&reads](std::uint32_t, std::uint64_t) {
        ++reads;
        return Bytes(2000, 's');
    };
    Walk(tc, o);
    EXPECT_EQ(reads, 1);
}

TEST(SpanningTable, RowsMayStartLateAndTheFormatDecides) {
    // A heap of one page whose row matrix's second row starts with two zero bytes.
    TcLayout t;
    t.columns = {{0x0E20, kPtypInteger32, 0, 4}};
    t.rowSize = 6;
    t.rows = 3;
    Bytes m{1, 0, 0, 0, 0xAA, 0xBB, 0, 0, 2, 0, 0, 0, 0xCC, 0xDD, 3, 0, 0, 0, 0, 0};
    HeapBlock heap;
    const Bytes tc = TableContext(heap, t, m);
    std::vector<HeapPage> pages(1);
    pages[0].pData = tc;
    pages[0].nPageMapOffset = ByteView(tc.data(), tc.size()).U16(0);
    WalkOptions o;
    o.skipZeroRowLead = true;
    const PropertyRows rows = WalkContext(PagedHeap(pages), o);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(ByteView(rows[2].ppValues[0].Bytes()).U32(0), 1u);
    EXPECT_EQ(ByteView(rows[1].ppValues[0].Bytes()).U32(0), 2u);
    EXPECT_EQ(ByteView(rows[0].ppValues[0].Bytes()).U32(0), 3u);  // still two bytes late

    PstClass unicode;
    Pst32Class ansi;
    EXPECT_EQ(unicode.ParseSpanningTable(nullptr, tc, nullptr).size(), 3u);
    EXPECT_TRUE(ansi.ParseSpanningTable(nullptr, tc, nullptr).empty());
}

TEST(PropertyRows, FreeingEmptiesTheList) {
    PropertyRows rows(3);
    EXPECT_EQ(PstClass::FreePropertyRows(rows), 1);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(PstClass::FreePropertyRows(rows), 1);
}

// Heaps over the blocks of a data tree, in a small store: a table read as a
// spanning table, and a property context read through its XBLOCK.
namespace {

struct TwoPageHeap {
    Bytes page0, page1, xblock;
};

Bytes XBlock(std::uint64_t first, std::uint64_t second) {
    Bytes x{0x01, 0x01};
    Append16(x, 2);
    Append32(x, 0);
    Append64(x, first);
    Append64(x, second);
    return x;
}

// `aliases`: further ids for the bytes of the first block.
std::unique_ptr<PstClass> StoreWith(const std::vector<std::pair<std::uint64_t, Bytes>>& blocks,
                                    const testsupport::TempDir& dir, const std::vector<std::uint64_t>& aliases = {}) {
    ministore::MiniStore s(ministore::PageFormat::Unicode512);
    std::vector<ministore::Bytes> entries;
    std::uint64_t ib = 0x5000;
    for (const auto& [bid, bytes] : blocks) {
        s.Put(ib, bytes);
        entries.push_back(s.BlockEntry(bid, ib, static_cast<std::uint16_t>(bytes.size())));
        ib += 0x400;
    }
    for (const std::uint64_t bid : aliases)
        entries.push_back(s.BlockEntry(bid, 0x5000, static_cast<std::uint16_t>(blocks[0].second.size())));
    s.Page(0x4400, 0x81, 0, {s.NodeEntry(0x21, blocks[0].first)});
    s.Page(0x4600, 0x80, 0, entries);
    s.SetRoots(0x4400, 0x4600);
    std::string why;
    return readertest::OpenStandard(dir.write("store.pst", s.image()), 2, 0, dir, &why);
}

}  // namespace

TEST(SpreadHeap, TableOverTwoBlocks) {
    // Page 1 holds the row matrix and a text; page 0 the table's structures.
    HeapBlock p1;
    const std::uint32_t text = (1u << 16) | p1.Add(Bytes{'h', 'i'});
    Bytes matrix;
    for (std::uint32_t r = 1; r <= 2; ++r) {
        Append32(matrix, r);
        Append32(matrix, text);
    }
    const std::uint32_t rows = (1u << 16) | p1.Add(matrix);
    TcLayout t;
    t.columns = {{0x0E20, kPtypInteger32, 0, 4}, {0x3704, kPtypString8, 4, 4}};
    t.rowSize = 8;
    t.rows = 2;
    HeapBlock p0;
    const Bytes page0 = TableContext(p0, t, {}, rows);
    const Bytes page1 = p1.Finish(0, 0);
    testsupport::TempDir dir;
    auto r = StoreWith({{0x10, page0}, {0x14, page1}, {0x22, XBlock(0x10, 0x14)}}, dir);
    ASSERT_TRUE(r);
    const PropertyRows got = r->ParseSpanningTable(nullptr, XBlock(0x10, 0x14), nullptr);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].nValues, 2);
    EXPECT_EQ(ByteView(got[0].ppValues[0].Bytes()).U32(0), 2u);
    EXPECT_EQ(Text(got[0].ppValues[1]), "hi");
    EXPECT_EQ(ByteView(got[1].ppValues[0].Bytes()).U32(0), 1u);
    // A block of the tree that cannot be read leaves an empty page: its values are left out.
    const PropertyRows partial = r->ParseSpanningTable(nullptr, XBlock(0x10, 0x18), nullptr);
    ASSERT_EQ(partial.size(), 2u);
    EXPECT_EQ(partial[0].nValues, 1);
    EXPECT_EQ(ByteView(partial[0].ppValues[0].Bytes()).U32(0), 0u);
}

TEST(SpreadHeap, PropertyContextThroughItsDataTree) {
    HeapBlock p1;
    const std::uint32_t subject = (1u << 16) | p1.Add(Bytes{'B', 'i', 'g'});
    HeapBlock p0;
    const Bytes page0 = PropertyContext(p0, {{0x0037, kPtypString8, subject}, {0x0E07, kPtypInteger32, 1}});
    testsupport::TempDir dir;
    auto r = StoreWith({{0x10, page0}, {0x14, p1.Finish(0, 0)}, {0x22, XBlock(0x10, 0x14)}}, dir);
    ASSERT_TRUE(r);
    const PropertyRows rows = r->ReadPropertyBlock(nullptr, 0x22, nullptr);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].nValues, 2);
    EXPECT_EQ(Text(rows[0].ppValues[0]), "Big");
    // The same context read as one block cannot reach the second page.
    EXPECT_EQ(r->ReadPropertyBlock(nullptr, 0x10, nullptr)[0].nValues, 1);
}

// A heap's data tree that names one block twice, by one id or by two, would
// let a small file pose as a heap of thousands of full blocks: the second
// naming leaves its page empty, and what lies in it is left out.
TEST(SpreadHeap, ABlockNamedTwiceIsReadOnce) {
    HeapBlock p1;
    const std::uint32_t subject = (1u << 16) | p1.Add(Bytes{'B', 'i', 'g'});
    HeapBlock p0;
    const Bytes page0 = PropertyContext(p0, {{0x0037, kPtypString8, subject}, {0x0E07, kPtypInteger32, 1}});
    testsupport::TempDir dir;
    auto r = StoreWith({{0x10, page0}, {0x14, p1.Finish(0, 0)}, {0x22, XBlock(0x10, 0x10)}, {0x26, XBlock(0x10, 0x18)}},
                       dir, {0x18});
    ASSERT_TRUE(r);
    for (std::uint64_t tree : {0x22u, 0x26u}) {
        const PropertyRows rows = r->ReadPropertyBlock(nullptr, tree, nullptr);
        ASSERT_EQ(rows.size(), 1u) << tree;
        EXPECT_EQ(rows[0].nValues, 1) << tree;
        EXPECT_EQ(rows[0].ppValues[0].nPropId, 0x0E07) << tree;
    }
    for (const Bytes& x : {XBlock(0x10, 0x10), XBlock(0x10, 0x18)}) {
        testsupport::TempDir tdir;
        HeapBlock q0;
        q0.Add(Bytes{7, 0, 0, 0});  // what the matrix's id names in the first block
        TcLayout t;
        t.columns = {{0x0E20, kPtypInteger32, 0, 4}};
        t.rowSize = 4;
        t.rows = 1;
        // The row matrix is named in the second block, which is not read.
        auto tr = StoreWith({{0x10, TableContext(q0, t, {}, (1u << 16) | 0x20)}}, tdir, {0x18});
        ASSERT_TRUE(tr);
        const PropertyRows rows = tr->ParseSpanningTable(nullptr, x, nullptr);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(ByteView(rows[0].ppValues[0].Bytes()).U32(0), 0u);
    }
}

// The reader's parsers find subnode values in the node's own subnode list; of
// two links with one id the first wins.
TEST(SpreadHeap, SubnodeValuesFromTheNodesList) {
    testsupport::TempDir dir;
    auto r = StoreWith({{0x10, Bytes{'o', 'n', 'e'}}, {0x14, Bytes{'t', 'w', 'o'}}}, dir);
    ASSERT_TRUE(r);
    const BlockRef one = r->LookupBlock(0x10), two = r->LookupBlock(0x14);
    const SubnodeList list = {{0x803F, one}, {0x803F, two}, {0x805F, two}};
    HeapBlock heap;
    const Bytes pc = PropertyContext(
        heap, {{0x3701, kPtypBinary, 0x803F}, {0x3702, kPtypBinary, 0x805F}, {0x3703, kPtypBinary, 0x807F}});
    for (const PropertyRows& rows : {r->ParsePropertyBuffer(nullptr, pc, &list),
                                     r->ParseEmbeddedPropertyBuffer(nullptr, pc, &list, nullptr)}) {
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].nValues, 3);
        EXPECT_EQ(Text(rows[0].ppValues[0]), "one");
        EXPECT_EQ(Text(rows[0].ppValues[1]), "two");
        EXPECT_FALSE(rows[0].ppValues[2].pData);  // not in the list
        EXPECT_EQ(rows[0].ppValues[2].nPropType, 0x807Fu);
    }
    EXPECT_EQ(r->ParsePropertyBuffer(nullptr, pc, nullptr)[0].ppValues[0].nPropType, 0x803Fu);
}
