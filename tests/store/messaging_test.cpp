// Folder hierarchy, node names, message summaries and message-class compares.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/recording_target.h"
#include "store/heap_builder.h"
#include "store/pst_class.h"

using namespace ltptest;
using store::ltp::kPtypBinary;
using store::ltp::kPtypInteger32;
using store::ltp::kPtypString;
using store::ltp::kPtypString8;
using store::ltp::kPtypTime;

namespace {

// A reader whose node vector is given, as the node B-tree walk would leave it.
void SetNodes(PstClass& r, const std::vector<std::pair<std::uint64_t, std::uint32_t>>& nodes) {
    // Both containers are cleared first, so a reader can be given a new node set more than once;
    // m_nidIndexMap maps each nid to that node's position in m_nodes.
    r.m_nodes.clear();
    r.m_nidIndexMap.clear();
    for (const auto& [nid, parent] : nodes) {
        NodeRecord n;
        n.nid = nid;
        n.nidParent = parent;
        // The index is taken before push_back, so it equals the new node's position; on a
        // duplicate nid, emplace keeps the first position.
        r.m_nidIndexMap.emplace(nid, static_cast<std::uint32_t>(r.m_nodes.size()));
        r.m_nodes.push_back(n);
    }
}

// Follows iFirstChild and then iNextSibling until an index is negative, and returns the child
// indices in link order.
std::vector<std::int64_t> Children(const PstClass& r, std::size_t i) {
    std::vector<std::int64_t> out;
    // The size bound stops the walk after nodes+1 entries, so a sibling chain that loops ends; the
    // list then comes out longer than any valid one and fails the comparison.
    for (std::int64_t c = r.m_nodes[i].iFirstChild; c >= 0 && out.size() <= r.m_nodes.size();
         c = r.m_nodes[c].iNextSibling)
        out.push_back(c);
    return out;
}

// Every node reachable from node 0 or a root, each once.
std::size_t Reachable(const PstClass& r) {
    // seen counts visits per node, and the roots are node 0 plus every node whose nid equals its
    // parent nid; the 64-bit nid is compared with the 32-bit parent after widening.
    std::vector<int> seen(r.m_nodes.size());
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < r.m_nodes.size(); ++i)
        if (i == 0 || r.m_nodes[i].nid == r.m_nodes[i].nidParent) todo.push_back(i);
    std::size_t count = 0;
    // Returning count lets callers require that every node is reached exactly once: a node left
    // out makes it smaller, a loop or shared child returns SIZE_MAX.
    while (!todo.empty() && count <= r.m_nodes.size()) {
        const std::size_t i = todo.back();
        todo.pop_back();
        if (seen[i]++) return SIZE_MAX;  // reached twice: a loop or a shared child
        ++count;
        for (auto c : Children(r, i)) todo.push_back(static_cast<std::size_t>(c));
    }
    return count;
}

}  // namespace

TEST(FolderHierarchy, LinksChildrenNewestFirstAndReportsProgress) {
    PstClass r;
    platform::RecordingTarget target;
    r.m_hProgressWnd = &target;
    // Node 0x122 is its own parent, so it is a root at index 1; 0x8022 and 0x8042 (indices 2 and
    // 3) both name it as parent.
    SetNodes(r, {{0, 1}, {0x122, 0x122}, {0x8022, 0x122}, {0x8042, 0x122}});
    const auto& linked = r.BuildFolderHierarchy();
    EXPECT_EQ(&linked, &r.m_nodes);  // linked in place, not copied
    ASSERT_EQ(linked.size(), 4u);
    // Index 3 comes before index 2 because each child is put at the head of its parent's list as
    // the nodes are walked in order.
    EXPECT_EQ(Children(r, 1), (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(r.m_nodes[2].iParent, 1);
    // Node 0 has no parent and is no child of itself; the root keeps no parent.
    EXPECT_EQ(r.m_nodes[0].iParent, -1);
    EXPECT_TRUE(Children(r, 0).empty());
    EXPECT_EQ(r.m_nodes[1].iParent, -1);
    EXPECT_EQ(linked[1].iFirstChild, 3);

    // One range message is expected, with 100 as its upper bound.
    const auto range = target.RecordsOf(platform::WM_PROGRESS_RANGE);
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].lParam, 100);
    std::vector<platform::WPARAM> pos;
    for (const auto& m : target.RecordsOf(platform::WM_PROGRESS_POS)) pos.push_back(m.wParam);
    // With four nodes, progress moves in steps of 25.
    EXPECT_EQ(pos, (std::vector<platform::WPARAM>{0, 25, 50, 75, 100}));  // each shown value once
}

TEST(FolderHierarchy, DamagedParentsNeverMakeALoop) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> nodes;
        std::vector<std::int64_t> underNodeZero;
    };
    // In each case the damaged nodes must end under node 0 or below a node that is there, so
    // Reachable still counts all of them.
    const std::vector<Case> cases = {
        {"parent not in the store", {{0, 1}, {0x122, 0x122}, {0x8022, 0x999}}, {2}},
        {"two nodes each other's parent", {{0, 1}, {0x122, 0x122}, {0x8022, 0x8042}, {0x8042, 0x8022}}, {3}},
        {"a three-node ring", {{0, 1}, {0x8022, 0x8062}, {0x8042, 0x8022}, {0x8062, 0x8042}}, {3}},
        {"a node its own parent above 32 bits", {{0, 1}, {0x100000022, 0x22}}, {1}},
    };
    for (const Case& c : cases) {
        PstClass r;
        SetNodes(r, c.nodes);
        r.BuildFolderHierarchy();
        EXPECT_EQ(Children(r, 0), c.underNodeZero) << c.what;
        // The second and third cases have no root besides node 0, so the ring is broken by linking
        // one member (index 3) under node 0 and the rest below it.
        EXPECT_EQ(Reachable(r), c.nodes.size()) << c.what;
        // A second run links the same way and builds no list twice.
        r.BuildFolderHierarchy();
        EXPECT_EQ(Reachable(r), c.nodes.size()) << c.what << " (second run)";
    }
}

TEST(NodeNames, NidTypes) {
    // The type is the low five bits of the nid: 0x2223 and 0x21 give 3 and 1, and 0x3A gives 0x1A,
    // which has no name and is printed in hex.
    EXPECT_EQ(PstClass::NidTypeName(0x2223), u"NID_TYPE_SEARCH_FOLDER");
    EXPECT_EQ(PstClass::NidTypeName(0x21), u"NID_TYPE_INTERNAL");
    EXPECT_EQ(PstClass::NidTypeName(0x3A), u"Unknown Type 1A");
    EXPECT_EQ(PstClass::NidTypeName(0x1F), u"NID_TYPE_LTP");
    EXPECT_EQ(PstClass::NidType(0x21), 1);
    // 0x200024 & 0x1F is 4; the higher bits are ignored.
    EXPECT_EQ(PstClass::NidType(0x200024), 4);
}

TEST(NodeNames, FolderDisplayName) {
    struct Case {
        const char* what;
        std::uint16_t type;
        Bytes value;
        std::u16string name;
    };
    // Tag 0x3001 is looked up; UTF-16 text is taken as is, 8-bit text is widened byte by byte
    // (0xE9 becomes U+00E9), and a binary value gives an empty name.
    const Case cases[] = {
        {"UTF-16", kPtypString, Utf16(u"Inbox \u00e9"), u"Inbox \u00e9"},
        {"8-bit", kPtypString8, Bytes{'N', 'o', 't', 'e', 0xE9}, u"Note\u00e9"},
        {"binary is no name", kPtypBinary, Bytes{'x'}, u""},
    };
    for (const Case& c : cases) {
        HeapBlock heap;
        const std::uint32_t hid = heap.Add(c.value);
        const Bytes pc = PropertyContext(heap, {{0x3001, c.type, hid}});
        PstClass r;
        EXPECT_EQ(r.ParseFolderProperties(pc), c.name) << c.what;
    }
    // A name held in a subnode is not read.
    HeapBlock heap;
    PstClass r;
    // The value 0x803F is given in place of a heap id.
    EXPECT_EQ(r.ParseFolderProperties(PropertyContext(heap, {{0x3001, kPtypString, 0x803F}})), u"");
}

class Summary : public ::testing::Test {
protected:
    // TZ is forced to UTC so that the formatted dates below do not depend on the machine's zone.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) m_tz = tz;
        // Whether TZ was set is kept apart from its text, so TearDown can tell an unset variable
        // from an empty one and restore exactly what was there.
        m_hadTz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string m_tz;
    bool m_hadTz = false;
};

TEST_F(Summary, FieldsOfAMessage) {
    HeapBlock heap;
    // The subject starts with the UTF-16 units 0x0001 and 0x0004; the parsed Subject leaves out
    // both units.
    Bytes subject{1, 0, 4, 0};
    const Bytes re = Utf16(u"RE: Hello");
    subject.insert(subject.end(), re.begin(), re.end());
    Bytes when;
    Append64(when, 0x1CC2FA629D80000ull);  // 2011-06-21 00:00:00 UTC
    Bytes never;
    // An all-ones time cannot be formatted and comes out as "Invalid DateTime"; the absent
    // creation time stays empty.
    Append64(never, 0xFFFFFFFFFFFFFFFFull);
    // Importance 1 reads "Normal" and flags 3 set bits 0 and 1, so the flags read
    // "Read,Unmodified"; the name and the 8-bit address join as "Name <address>".
    const Bytes pc = PropertyContext(heap, {
        {0x0017, kPtypInteger32, 1},
        {0x001A, kPtypString, heap.Add(Utf16(u"IPM.Note"))},
        {0x0037, kPtypString, heap.Add(subject)},
        {0x0039, kPtypTime, heap.Add(never)},
        {0x0042, kPtypString, heap.Add(Utf16(u"Ann"))},
        {0x0C1F, kPtypString8, heap.Add(Bytes{'a', '@', 'b'})},
        {0x0E04, kPtypString, heap.Add(Utf16(u"Bob"))},
        {0x0E06, kPtypTime, heap.Add(when)},
        {0x0E07, kPtypInteger32, 3},
    });
    PstClass r;
    // The result points at the reader's own m_summary, so a later parse on the same reader
    // overwrites it.
    const ItemSummary* s = r.ParseMessageSummary(nullptr, pc, nullptr);
    ASSERT_EQ(s, &r.m_summary);
    EXPECT_EQ(s->Importance, u"Normal");
    EXPECT_EQ(s->MessageClass, u"IPM.Note");
    EXPECT_EQ(s->Subject, u"RE: Hello");
    EXPECT_EQ(s->From, u"Ann <a@b>");
    EXPECT_EQ(s->To, u"Bob");
    EXPECT_EQ(s->Flags, u"Read,Unmodified");
    EXPECT_EQ(s->Delivered, u"2011-06-21 T 00:00:00");
    EXPECT_EQ(s->Submitted, u"Invalid DateTime");
    EXPECT_EQ(s->Created, u"");
}

TEST_F(Summary, SmallCases) {
    struct Case {
        const char* what;
        std::vector<PcRecord> records;
        // The member pointer lets one loop check whichever field each case names.
        std::u16string ItemSummary::*field;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"importance 5", {{0x0017, kPtypInteger32, 5}}, &ItemSummary::Importance, u""},
        {"importance 2", {{0x0017, kPtypInteger32, 2}}, &ItemSummary::Importance, u"High"},
        {"all flags", {{0x0E07, kPtypInteger32, 0x3FF}}, &ItemSummary::Flags,
         u"Read,Unmodified,Submit,unsent,Attachment,From Me,Associated,Resend,NR Pending,NRN pending"},
    };
    for (const Case& c : cases) {
        HeapBlock h;
        PstClass r;
        ASSERT_TRUE(r.ParseMessageSummary(nullptr, PropertyContext(h, c.records), nullptr)) << c.what;
        EXPECT_EQ(r.m_summary.*c.field, c.expected) << c.what;
    }
    // A sender address starting with "." keeps the name alone.
    HeapBlock h;
    const std::uint32_t name = h.Add(Utf16(u"Ann"));
    const std::uint32_t dot = h.Add(Utf16(u"."));
    PstClass r;
    r.ParseMessageSummary(nullptr, PropertyContext(h, {{0x0042, kPtypString, name}, {0x0C1F, kPtypString, dot}}),
                          nullptr);
    EXPECT_EQ(r.m_summary.From, u"Ann");
    // Sent on a person's behalf: each name with its own address, never the
    // represented name with the sender's; the sender's own without a
    // represented person.
    const std::uint32_t alice = h.Add(Utf16(u"Alice")), aliceAt = h.Add(Utf16(u"alice@example.com"));
    const std::uint32_t rooms = h.Add(Utf16(u"Rooms")), roomsAt = h.Add(Utf16(u"rooms@example.com"));
    const std::uint32_t smtp = h.Add(Utf16(u"alice@smtp.example.com"));
    // The cases cover a represented name with its own address (0x0065), then the 0x5D02 address in
    // its place, then neither (name alone), a represented name equal to the sender's, and no
    // represented name.
    const std::pair<std::vector<PcRecord>, std::u16string> senders[] = {
        {{{0x0042, kPtypString, alice}, {0x0065, kPtypString, aliceAt}, {0x0C1A, kPtypString, rooms},
          {0x0C1F, kPtypString, roomsAt}},
         u"Alice <alice@example.com>"},
        {{{0x0042, kPtypString, alice}, {0x0C1A, kPtypString, rooms}, {0x0C1F, kPtypString, roomsAt},
          {0x5D02, kPtypString, smtp}},
         u"Alice <alice@smtp.example.com>"},
        {{{0x0042, kPtypString, alice}, {0x0C1A, kPtypString, rooms}, {0x0C1F, kPtypString, roomsAt}}, u"Alice"},
        {{{0x0042, kPtypString, alice}, {0x0C1A, kPtypString, alice}, {0x0C1F, kPtypString, aliceAt}},
         u"Alice <alice@example.com>"},
        {{{0x0C1A, kPtypString, rooms}, {0x0C1F, kPtypString, roomsAt}}, u"Rooms <rooms@example.com>"},
    };
    for (const auto& [records, from] : senders) {
        PstClass one;
        one.ParseMessageSummary(nullptr, PropertyContext(h, records), nullptr);
        EXPECT_EQ(one.m_summary.From, from);
    }
    // No usable context: null, and the fields start empty.
    EXPECT_EQ(r.ParseMessageSummary(nullptr, Bytes(40, 0), nullptr), nullptr);
    EXPECT_EQ(r.m_summary.From, u"");
}

TEST(SummaryOfNodes, NodesThatAreNoReadableMessage) {
    PstClass r;
    SetNodes(r, {{0, 1}, {0x108, 0x122}, {0x204, 0x122}});
    // 0x108 & 0x1F is 8, so no data is read and fixed placeholder texts are returned with
    // NotAMessage.
    const ItemSummary* assoc = r.ReadItemSummary(0x108);
    EXPECT_EQ(assoc->To, u"Unknown");
    EXPECT_EQ(assoc->Subject, u"unknown");
    EXPECT_EQ(assoc->status, SummaryStatus::NotAMessage);
    // A message without its data block.
    const ItemSummary* lost = r.ReadItemSummary(0x204);
    EXPECT_EQ(lost->MessageClass, u"unknown");
    EXPECT_EQ(lost->status, SummaryStatus::Unreadable);
}

TEST(CompareNoCase, MessageClasses) {
    struct Case {
        const char* literal;
        std::string value;
        int n;  // -1: CompareNoCase
        int expected;
    };
    // Results are -1, 0 or 1; in the full compare a stored value longer than the literal gives -1
    // and a shorter one gives 1.
    const Case cases[] = {
        {"IPM.Note", "ipm.note.smime", 8, 0},
        {"IPM.Note", "IPM.No", 8, 0},
        {"IPM.Note", "IPM.Task", 8, -1},
        {"IPM.Note", "IPM.Note", 3, 0},
        {"IPM.Task", "IPM.Note", 4, 1},
        {"IPM.Note", "IPM.Note.SMIME", -1, -1},
        {"IPM.Note", "ipm.note", -1, 0},
        {"IPM.Note", "IPM.Not", -1, 1},
        {"IPM", "", -1, 1},
        {"", "", -1, 0},
    };
    PstClass unicode;
    Pst32Class ansi;
    for (const Case& c : cases) {
        // Each test value is widened unit by unit for the Unicode reader and kept as bytes for the
        // ANSI reader, and both readers must give the same result.
        const Bytes wide = Utf16(std::u16string(c.value.begin(), c.value.end()));
        const Bytes narrow(c.value.begin(), c.value.end());
        const int u = c.n < 0 ? unicode.CompareNoCase(c.literal, wide) : unicode.CompareNoCaseN(c.literal, wide, c.n);
        const int a = c.n < 0 ? ansi.CompareNoCase(c.literal, narrow) : ansi.CompareNoCaseN(c.literal, narrow, c.n);
        EXPECT_EQ(u, c.expected) << c.literal << " / " << c.value;
        EXPECT_EQ(a, c.expected) << c.literal << " / " << c.value << " (ANSI)";
    }
    // The stored text ends at a unit whose low byte is 0 (here U+0100).
    EXPECT_EQ(unicode.CompareNoCase("IPM", Bytes{'I', 0, 'P', 0, 'M', 0, 0, 1, 'X', 0}), 0);
}
