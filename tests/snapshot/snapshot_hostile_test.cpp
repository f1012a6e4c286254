// Snapshots are input like the store. Damaged or hostile ones are refused
// before anything changes (links between the nodes are linked again instead); a snapshot of another store is refused with a
// message and the host keeps the reader it had; the path a snapshot names for
// its spill file is never written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/rw_file.h"
#include "snapshot/snapshot_reader.h"
#include "snapshot/snapshot_support.h"
#include "store/reader_support.h"
#include "store/recovery_support.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"
#include "tree_dump.h"

using storebuilder::Encoding;
using storebuilder::Format;
using Bytes = std::string;

namespace {

Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

std::uint64_t Get(const Bytes& b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
    return v;
}
void Put(Bytes& b, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Where the fields of a snapshot lie.
struct Layout {
    std::size_t settings, fileSize, spillPath, spillLength, base, crypt, nodeCount, nodes, mapCount, map;
    std::size_t carvedCount, carved;
    std::uint64_t nodeTotal = 0, entries = 0;

    explicit Layout(const Bytes& b, bool deep) {
        settings = 4 + Get(b, 0, 4);
        fileSize = settings + 24;
        if (deep) {
            base = fileSize + 8;
            crypt = base + 8;
            carvedCount = crypt + 1;
            carved = carvedCount + 8;
            return;
        }
        spillPath = fileSize + 8;
        spillLength = spillPath + 4 + Get(b, spillPath, 4);
        entries = Get(b, spillLength, 8) / BlockEntry::kSize;
        base = spillLength + 8 + entries * BlockEntry::kSize;
        crypt = base + 8;
        nodeCount = crypt + 1;
        nodes = nodeCount + 8;
        nodeTotal = Get(b, nodeCount, 8);
        mapCount = nodes + nodeTotal * NodeRecord::kSize;
        map = mapCount + 8;
    }
    std::size_t Node(std::size_t i) const { return nodes + i * NodeRecord::kSize; }
};

class SnapshotHostile : public ::testing::Test {
protected:
    void SetUp() override {
        storebuilder::StoreSpec spec;
        spec.encoding = Encoding::Permute;
        storebuilder::WriteStore(spec, store);
        {
            auto r = readertest::OpenStandard(store, 2, 1, dir);
            ASSERT_TRUE(r);
            r->LoadNamedPropertyMap();
            r->BuildFolderHierarchy();
            ASSERT_EQ(snapshottest::Save(dir.file("std.OSTQRV"), snapshottest::ScanSettingsOf(store, 2, 1, 1), r.get()), "");
        }
        {
            auto r = recoverytest::OpenDeep(store, 2, 1);
            ASSERT_TRUE(r);
            ASSERT_GT(r->m_carvedItems.size(), 2u);
            ASSERT_EQ(snapshottest::Save(dir.file("deep.OSTQRV"), snapshottest::ScanSettingsOf(store, 2, 1, 3), r.get()), "");
        }
        standard = Slurp(dir.file("std.OSTQRV"));
        deep = Slurp(dir.file("deep.OSTQRV"));
    }

    // Parses `bytes`; the reason when refused, "" when taken.
    std::string ParseBytes(const Bytes& bytes) {
        const std::string path = dir.write("try.OSTQRV", bytes);
        platform::RwFile file;
        EXPECT_TRUE(file.Open(path, platform::RwFile::Mode::ReadOnly));
        SnapshotData d;
        std::string why;
        const bool ok = ParseSnapshot(file, d, &why);
        EXPECT_EQ(ok, why.empty());
        return ok ? std::string() : why;
    }

    testsupport::TempDir dir;
    const std::string store = dir.file("store.ost");
    Bytes standard, deep;
};

TEST_F(SnapshotHostile, EveryCutIsRefused) {
    ASSERT_EQ(ParseBytes(standard), "");
    ASSERT_EQ(ParseBytes(deep), "");
    const Layout L(standard, false);
    for (const Bytes* whole : {&standard, &deep}) {
        for (std::size_t cut = 0; cut < whole->size(); cut += cut < 256 ? 1 : 61) {
            // A cut right after the settings is a snapshot saved without a reader,
            // one right before the store's identifying regions one of the older form.
            if (cut == L.fileSize || cut == whole->rfind("STOREID2")) continue;
            EXPECT_NE(ParseBytes(whole->substr(0, cut)), "") << "cut at " << cut;
        }
    }
}

TEST_F(SnapshotHostile, DamagedFieldsAreRefused) {
    const Layout S(standard, false), D(deep, true);
    const std::uint64_t all = UINT64_MAX;
    struct Case {
        const char* name;
        bool deep;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"store path length 2^32-1", false, [&](Bytes& b) { Put(b, 0, 0xFFFFFFFFu, 4); }},
        {"file type 3", false, [&](Bytes& b) { Put(b, S.settings, 3, 4); }},
        {"encryption -1", false, [&](Bytes& b) { Put(b, S.settings + 4, 0xFFFFFFFFu, 4); }},
        {"adjust factor 2", false, [&](Bytes& b) { Put(b, S.settings + 8, 2, 4); }},
        {"recovery mode 0", false, [&](Bytes& b) { Put(b, S.settings + 12, 0, 4); }},
        {"store size 0", false, [&](Bytes& b) { Put(b, S.fileSize, 0, 8); }},
        {"spill path length 2^32-1", false, [&](Bytes& b) { Put(b, S.spillPath, 0xFFFFFFFFu, 4); }},
        {"spill length 2^64-1", false, [&](Bytes& b) { Put(b, S.spillLength, all, 8); }},
        {"spill length not whole entries", false, [&](Bytes& b) { Put(b, S.spillLength, S.entries * 24 - 1, 8); }},
        {"base offset beyond the store", false, [&](Bytes& b) { Put(b, S.base, all / 2, 8); }},
        {"crypt method 9", false, [&](Bytes& b) { Put(b, S.crypt, 9, 1); }},
        {"node count 2^64-1", false, [&](Bytes& b) { Put(b, S.nodeCount, all, 8); }},
        {"map count 2^64-1", false, [&](Bytes& b) { Put(b, S.mapCount, all, 8); }},
        {"map value 0", false, [&](Bytes& b) { Put(b, S.map + 8, 0, 8); }},
        {"map value beyond the entries", false, [&](Bytes& b) { Put(b, S.map + 8, S.entries + 2, 8); }},
        {"map keys out of order", false, [&](Bytes& b) { Put(b, S.map + 16, Get(b, S.map, 8), 8); }},
        {"a byte after the end", false, [&](Bytes& b) { b += '\0'; }},
        {"carved count 2^64-1", true, [&](Bytes& b) { Put(b, D.carvedCount, all, 8); }},
        {"carved item beyond the store", true, [&](Bytes& b) { Put(b, D.carved, all - 4, 8); }},
        {"carved item of length 0", true, [&](Bytes& b) { Put(b, D.carved + 8, 0, 4); }},
        {"carved item longer than a heap", true, [&](Bytes& b) { Put(b, D.carved + 8, 9000, 4); }},
        {"carved items overlapping", true, [&](Bytes& b) { Put(b, D.carved + 12, Get(b, D.carved, 8), 8); }},
    };
    for (const Case& c : cases) {
        Bytes b = c.deep ? deep : standard;
        c.damage(b);
        snapshottest::Resum(b);
        EXPECT_NE(ParseBytes(b), "") << c.name;
    }
}

// Damaged links between the saved nodes load: the restored reader links its
// tree again from the parents, with its loop guard. Damaged child and sibling
// links change nothing; a parent loop is cut, and every node stays in the tree.
TEST_F(SnapshotHostile, DamagedNodeLinksAreLinkedAgainOnLoad) {
    const Layout S(standard, false);
    // A node, not a root, whose first child has a next sibling.
    const std::uint64_t none = 0xFFFFFFFFFF;
    std::size_t parent = 1, child = 0, second = 0;  // node 0 stands for no node
    for (; parent < S.nodeTotal; ++parent) {
        if (Get(standard, S.Node(parent), 8) == Get(standard, S.Node(parent) + 24, 4)) continue;
        child = Get(standard, S.Node(parent) + 28, 5);
        if (child == none) continue;
        second = Get(standard, S.Node(child) + 44, 5);
        if (second != none) break;
    }
    ASSERT_LT(parent, S.nodeTotal);
    const std::string folder = dir.file("tmp") + "/";
    std::filesystem::create_directory(folder);
    // The tree of a loaded snapshot, and whether each node is reached once
    // from the tops of the links.
    auto load = [&](const Bytes& bytes, std::string* tree, bool* eachOnce) {
        ReaderHost host;
        snapshottest::Report report;
        ASSERT_TRUE(snapshottest::Load(host, dir.write("try.OSTQRV", bytes), folder, report));
        PstClass& r = *host.Reader();
        r.LoadNamedPropertyMap();
        *tree = DumpFolderTree(r, "store", true);
        std::vector<int> reached(r.m_nodes.size(), 0);
        std::vector<std::int64_t> stack;
        for (std::size_t i = 0; i < r.m_nodes.size(); ++i)
            if (r.m_nodes[i].iParent < 0) stack.push_back(static_cast<std::int64_t>(i));
        while (!stack.empty()) {
            const auto at = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            if (reached[at]++ != 0) continue;
            for (std::int64_t to : {r.m_nodes[at].iFirstChild, r.m_nodes[at].iNextSibling})
                if (to >= 0) stack.push_back(to);
        }
        *eachOnce = std::all_of(reached.begin(), reached.end(), [](int n) { return n == 1; });
    };
    std::string sound;
    bool soundOnce = false;
    load(standard, &sound, &soundOnce);
    ASSERT_TRUE(soundOnce);
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool sameTree;
    } cases[] = {
        {"node index beyond the nodes", [&](Bytes& b) { Put(b, S.Node(parent) + 28, S.nodeTotal, 5); }, true},
        {"child list loop", [&](Bytes& b) { Put(b, S.Node(child) + 44, child, 5); }, true},
        {"node linked twice", [&](Bytes& b) { Put(b, S.Node(child) + 28, second, 5); }, true},
        {"parent loop", [&](Bytes& b) { Put(b, S.Node(parent) + 36, child, 5); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = standard;
        c.damage(b);
        snapshottest::Resum(b);
        EXPECT_EQ(ParseBytes(b), "");
        std::string tree;
        bool eachOnce = false;
        load(b, &tree, &eachOnce);
        EXPECT_TRUE(eachOnce);
        EXPECT_EQ(tree == sound, c.sameTree) << tree;
    }
}

// A host that shows a loaded snapshot of `store`, for the refusals to keep.
class SnapshotRefusal : public SnapshotHostile {
protected:
    void SetUp() override {
        SnapshotHostile::SetUp();
        std::filesystem::create_directory(folder);
        snapshottest::Report report;
        ASSERT_TRUE(snapshottest::Load(host, dir.file("std.OSTQRV"), folder, report));
        shown = host.Reader();
    }
    // Loads `snapshot` and expects it refused with `box` (and `reason` in the
    // log when given), the host untouched.
    void ExpectRefused(const std::string& snapshot, const std::string& box, const std::string& reason = "") {
        SCOPED_TRACE(snapshot);
        snapshottest::Report report;
        EXPECT_FALSE(snapshottest::Load(host, snapshot, folder, report));
        ASSERT_EQ(report.boxes.size(), 1u);
        EXPECT_EQ(report.boxes[0], box);
        if (!reason.empty()) {
            EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), reason), report.lines.end())
                << report.lines[report.lines.size() - 2];
        }
        EXPECT_EQ(host.Reader(), shown);
        EXPECT_TRUE(host.Reader()->m_storeFile.IsOpen());
    }

    ReaderHost host;
    const std::string folder = dir.file("tmp") + "/";
    PstClass* shown = nullptr;
};

TEST_F(SnapshotRefusal, AnotherStoreInPlaceIsRefused) {
    // Store A's snapshot with store B at its path: B has A's size and layout,
    // only its blocks are encoded otherwise.
    testsupport::TempDir other;
    const std::string a = other.file("a.ost");
    storebuilder::StoreSpec spec;
    spec.encoding = Encoding::Permute;
    storebuilder::WriteStore(spec, a);
    {
        auto r = readertest::OpenStandard(a, 2, 1, other);
        ASSERT_TRUE(r);
        r->BuildFolderHierarchy();
        ASSERT_EQ(snapshottest::Save(other.file("a.OSTQRV"), snapshottest::ScanSettingsOf(a, 2, 1, 1), r.get()), "");
    }
    {
        auto r = recoverytest::OpenDeep(a, 2, 1);
        ASSERT_EQ(snapshottest::Save(other.file("a-deep.OSTQRV"), snapshottest::ScanSettingsOf(a, 2, 1, 3), r.get()), "");
    }
    const std::string refused = a + " is not the store file this snapshot was made from.";
    spec.encoding = Encoding::None;
    storebuilder::WriteStore(spec, a);
    ASSERT_EQ(std::filesystem::file_size(a), std::filesystem::file_size(store));
    ExpectRefused(other.file("a.OSTQRV"), refused);
    ExpectRefused(other.file("a-deep.OSTQRV"), refused);

    spec.format = Format::Ansi;
    storebuilder::WriteStore(spec, a);
    ExpectRefused(other.file("a.OSTQRV"), refused);

    std::filesystem::remove(a);
    ExpectRefused(other.file("a.OSTQRV"),
                  a + " file not found to load recovery snapshot. The file cannot be opened (it does not exist).");
}

// Store X's snapshot with store Y of the same size at its path. Y with X's
// blocks and a header that differs only in an unused byte, or with one
// byte of a block changed, differs only in bytes, which the identifying
// regions of the snapshot tell apart: X has changed since. So has Y with
// X's layout and other subjects of the same length in one folder: most of
// the blocks the regions name still hold X's bytes. Y with other bodies of
// another length, cut or padded to X's size, holds at most half of them
// (the regions' blocks, and the blocks a snapshot of the older form, which
// keeps no regions, samples): another store.
TEST_F(SnapshotRefusal, AStoreThatDiffersInSomeBlocksOrItsHeaderIsRefused) {
    testsupport::TempDir other;
    const std::string x = other.file("x.ost");
    auto spec = [](char16_t letter, std::size_t bodyLength = 200) {
        storebuilder::StoreSpec s;
        s.encoding = Encoding::Permute;
        storebuilder::FolderSpec f;
        f.nid = 0x8202;
        f.parentNid = storebuilder::folder::Inbox;
        f.name = u"More";
        for (int k = 0; k < 300; ++k) {
            storebuilder::MessageSpec m;
            m.subject = u"Subject " + std::u16string(1, letter) + u" " + std::u16string(1, char16_t(u'A' + k % 26));
            m.body = std::u16string(bodyLength, letter);
            f.messages.push_back(m);
        }
        s.extraFolders.push_back(f);
        return s;
    };
    storebuilder::WriteStore(spec(u'a'), x);
    {
        auto r = readertest::OpenStandard(x, 2, 1, other);
        ASSERT_TRUE(r);
        r->m_nodes = r->BuildFolderHierarchy();
        ASSERT_EQ(snapshottest::Save(other.file("x.OSTQRV"), snapshottest::ScanSettingsOf(x, 2, 1, 1), r.get()), "");
    }
    const Bytes snapshot = Slurp(other.file("x.OSTQRV"));
    const std::size_t mark = snapshot.rfind("STOREID2");
    ASSERT_NE(mark, std::string::npos);
    const std::string older = other.write("x-older.OSTQRV", snapshot.substr(0, mark));
    const Bytes original = Slurp(x);
    const std::string refused = x + " is not the store file this snapshot was made from.";
    const std::string changed = x + " has changed since this snapshot was made: ";

    storebuilder::StoreSpec flipped = spec(u'a');
    flipped.damage = {storebuilder::Damage::Flip({540})};
    storebuilder::WriteStore(flipped, x);
    const std::string header = "the store file's header is not the one the snapshot was made of";
    ExpectRefused(other.file("x.OSTQRV"), changed + header + ".", header);

    // A byte of the first sampled block (the region after the header's).
    const std::uint64_t regions = Get(snapshot, mark + 8, 4);
    ASSERT_GE(regions, 2u);
    const std::string oneBlock = "1 of the " + std::to_string(regions - 1) +
                                 " blocks of the store file that the snapshot names hold other bytes";
    flipped.damage = {storebuilder::Damage::Flip({Get(snapshot, mark + 12 + 16, 8) + 20})};
    storebuilder::WriteStore(flipped, x);
    ExpectRefused(other.file("x.OSTQRV"), changed + oneBlock + ".", oneBlock);

    // Another folder's 300 messages with other subjects and bodies: the
    // standard content's blocks, most of those sampled, are X's still.
    storebuilder::WriteStore(spec(u'b'), x);
    ASSERT_EQ(Slurp(x).size(), original.size());
    {
        snapshottest::Report report;
        EXPECT_FALSE(snapshottest::Load(host, other.file("x.OSTQRV"), folder, report));
        ASSERT_EQ(report.boxes.size(), 1u);
        EXPECT_EQ(report.boxes[0].rfind(changed, 0), 0u) << report.boxes[0];
        EXPECT_NE(report.boxes[0].find(" of the " + std::to_string(regions - 1) + " blocks "), std::string::npos);
        EXPECT_EQ(host.Reader(), shown);
    }

    const std::string blocks = "the store file does not hold the blocks the snapshot names";
    storebuilder::WriteStore(spec(u'a', 300), x);
    std::filesystem::resize_file(x, original.size());
    ExpectRefused(other.file("x.OSTQRV"), refused, header + "; " + blocks);
    ExpectRefused(older, refused, blocks);

    // X itself loads from either form.
    std::ofstream(x, std::ios::binary | std::ios::trunc) << original;
    for (const std::string& s : {other.file("x.OSTQRV"), older}) {
        snapshottest::Report report;
        EXPECT_TRUE(snapshottest::Load(host, s, folder, report)) << s;
    }
}

// A snapshot damaged after it was saved (one flipped bit, four overwritten
// bytes) anywhere before its checksum is refused as damaged, with its path in
// the message, whatever the damage would have loaded as.
TEST_F(SnapshotRefusal, ASnapshotDamagedAfterSavingIsRefusedByItsChecksum) {
    const std::string reason =
        "The snapshot file cannot be used: its contents do not match the checksum saved with them: the file was "
        "damaged after it was saved";
    for (const Bytes* whole : {&standard, &deep}) {
        ASSERT_EQ(whole->compare(whole->size() - 8, 8, "OSTQSUM1"), 0);
        const std::size_t content = whole->size() - 8;  // the checksum itself counts
        for (std::size_t k = 0; k < 40; ++k) {
            const std::size_t at = k * (content - 4) / 39;
            Bytes flipped = *whole, overwritten = *whole;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << (k % 8)));
            for (std::size_t i = 0; i < 4; ++i) overwritten[at + i] = static_cast<char>(overwritten[at + i] + 0x3B);
            for (const Bytes* b : {&flipped, &overwritten}) {
                const std::string path = dir.write("damaged.OSTQRV", *b);
                ExpectRefused(path, path + " is damaged: its contents do not match the checksum saved with them. "
                                          "Load recovery snapshot process failed.",
                              reason);
            }
        }
    }
    // Its older form keeps no checksum: it loads as before.
    snapshottest::Report report;
    EXPECT_TRUE(snapshottest::Load(host, dir.write("older.OSTQRV", snapshottest::OlderForm(standard)), folder, report))
        << ::testing::PrintToString(report.lines);
}

// The form snapshots had before the path and the checksum were kept: the
// identifying regions alone after the results. It still loads, and is still
// checked by its regions; a checksum behind them, or the second mark without
// one, is no snapshot's.
TEST_F(SnapshotRefusal, SnapshotsWithRegionsAndNoChecksumStillLoad) {
    const std::size_t mark = standard.rfind("STOREID2");
    const std::size_t regions = Get(standard, mark + 8, 4);
    const Bytes regionsOnly = standard.substr(0, mark) + "STOREID1" + standard.substr(mark + 8, 4 + 16 * regions);
    snapshottest::Report report;
    EXPECT_TRUE(snapshottest::Load(host, dir.write("v1.OSTQRV", regionsOnly), folder, report))
        << ::testing::PrintToString(report.lines);
    shown = host.Reader();
    EXPECT_NE(ParseBytes(standard.substr(0, standard.size() - 12)), "");
    Bytes summed = regionsOnly + "0000OSTQSUM1";
    snapshottest::Resum(summed);
    EXPECT_NE(ParseBytes(summed), "");
    // A region that no longer matches refuses it.
    Bytes other = regionsOnly;
    Put(other, mark + 12 + 12, Get(other, mark + 12 + 12, 4) ^ 1, 4);
    ExpectRefused(dir.write("v1-other.OSTQRV", other),
                  store + " has changed since this snapshot was made: the store file's header is not the one the "
                          "snapshot was made of.",
                  "the store file's header is not the one the snapshot was made of");
}

// The snapshot's own store, changed since the snapshot was made (one byte
// appended, the last one cut, a byte of its header changed), is refused as
// changed, saying how, in each mode's snapshot; not as another store. The
// store as it was loads again.
TEST_F(SnapshotRefusal, AStoreChangedSinceTheSnapshotIsToldApartFromAnother) {
    testsupport::TempDir other;
    const std::string a = other.file("a.ost");
    storebuilder::StoreSpec spec;
    spec.encoding = Encoding::Permute;
    storebuilder::WriteStore(spec, a);
    {
        auto r = readertest::OpenStandard(a, 2, 1, other);
        ASSERT_TRUE(r);
        r->BuildFolderHierarchy();
        ASSERT_EQ(snapshottest::Save(other.file("std.OSTQRV"), snapshottest::ScanSettingsOf(a, 2, 1, 1), r.get()), "");
    }
    {
        auto r = recoverytest::OpenDeep(a, 2, 1);
        ASSERT_TRUE(r);
        ASSERT_EQ(snapshottest::Save(other.file("deep.OSTQRV"), snapshottest::ScanSettingsOf(a, 2, 1, 3), r.get()), "");
    }
    const Bytes original = Slurp(a);
    const std::string size = std::to_string(original.size());
    Bytes header = original;
    header[540] = static_cast<char>(~header[540]);  // a byte the header does not use
    const struct {
        const char* what;
        Bytes bytes;
        std::string how;
    } cases[] = {
        {"a byte appended", original + "x",
         "the store file is " + std::to_string(original.size() + 1) + " bytes long; the snapshot was made of one of " +
             size + " bytes"},
        {"the last byte cut", original.substr(0, original.size() - 1),
         "the store file is " + std::to_string(original.size() - 1) + " bytes long; the snapshot was made of one of " +
             size + " bytes"},
        {"a header byte changed", header, "the store file's header is not the one the snapshot was made of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(a, std::ios::binary | std::ios::trunc) << c.bytes;
        for (const char* snapshot : {"std.OSTQRV", "deep.OSTQRV"})
            ExpectRefused(other.file(snapshot), a + " has changed since this snapshot was made: " + c.how + ".", c.how);
    }
    std::ofstream(a, std::ios::binary | std::ios::trunc) << original;
    for (const char* snapshot : {"std.OSTQRV", "deep.OSTQRV"}) {
        snapshottest::Report report;
        EXPECT_TRUE(snapshottest::Load(host, other.file(snapshot), folder, report)) << snapshot;
        shown = host.Reader();
    }
}

// A store that another program holds (an flock, or a record lock as fcntl
// and lockf take) is refused with that reason after the message.
TEST_F(SnapshotRefusal, AStoreHeldByAnotherProcessIsNamedInUse) {
    testsupport::TempDir other;
    const std::string a = other.file("a.ost");
    storebuilder::WriteStore({}, a);
    {
        auto r = readertest::OpenStandard(a, 2, 0, other);
        ASSERT_TRUE(r);
        r->BuildFolderHierarchy();
        ASSERT_EQ(snapshottest::Save(other.file("a.OSTQRV"), snapshottest::ScanSettingsOf(a, 2, 0, 1), r.get()), "");
    }
    for (const bool recordLock : {false, true}) {
        SCOPED_TRACE(recordLock ? "fcntl" : "flock");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            const int fd = ::open(a.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const bool held = fd >= 0 && (recordLock ? ::fcntl(fd, F_SETLK, &lock) == 0 : ::flock(fd, LOCK_EX) == 0);
            const char said = held ? 'y' : 'n';
            if (::write(ready[1], &said, 1) != 1) ::_exit(1);
            ::pause();  // until killed
            ::_exit(0);
        }
        ::close(ready[1]);
        char said = 0;
        ASSERT_EQ(::read(ready[0], &said, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(said, 'y');
        ExpectRefused(other.file("a.OSTQRV"), a + " file not found to load recovery snapshot. The file cannot be "
                                                  "opened (in use by another process).");
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
    snapshottest::Report report;
    EXPECT_TRUE(snapshottest::Load(host, other.file("a.OSTQRV"), folder, report));
}

TEST_F(SnapshotRefusal, DamagedSnapshotsChangeNothing) {
    ExpectRefused(dir.write("cut.OSTQRV", standard.substr(0, standard.size() / 2)),
                  "Load recovery snapshot process failed.");
    ExpectRefused(dir.file("missing.OSTQRV"), "Failed to open snapshot file to load recovery snapshot.");
    ExpectRefused(dir.path().string(), "Failed to open snapshot file to load recovery snapshot.");
}

// The snapshot's own store is held by the host's reader: loading it again
// reads the store through that reader's open file.
TEST_F(SnapshotRefusal, TheStoreTheHostHoldsLoadsAgain) {
    snapshottest::Report report;
    ASSERT_TRUE(snapshottest::Load(host, dir.file("std.OSTQRV"), folder, report));
    EXPECT_NE(host.Reader(), shown);
    PstClass probe;
    EXPECT_FALSE(probe.OpenStoreFile(store));  // still held, by the new reader
}

TEST_F(SnapshotRefusal, TheStoredSpillPathIsNeverWritten) {
    const Layout L(standard, false);
    const std::string outside = dir.file("outside") + "/victim";
    const Bytes tail = standard.substr(L.spillLength);
    Bytes b = standard.substr(0, L.spillPath);
    Bytes length(4, '\0');
    Put(length, 0, outside.size() + 1, 4);
    b += length + outside + '\0' + tail;
    snapshottest::Resum(b);
    snapshottest::Report report;
    ASSERT_TRUE(snapshottest::Load(host, dir.write("outside.OSTQRV", b), folder, report));
    EXPECT_FALSE(std::filesystem::exists(dir.file("outside")));
    EXPECT_EQ(host.SpillPath(), folder + "stdTmp.txt");
}

TEST(SnapshotSave, TheStoreIsNeverTheOutput) {
    testsupport::TempDir dir;
    storebuilder::WriteStore({}, dir.file("store.ost"));
    const Bytes before = Slurp(dir.file("store.ost"));
    auto r = readertest::OpenStandard(dir.file("store.ost"), 2, 0, dir);
    ASSERT_TRUE(r);
    const RunSettings s = snapshottest::ScanSettingsOf(dir.file("store.ost"), 2, 0, 1);
    EXPECT_NE(snapshottest::Save(dir.file("store.ost"), s, r.get()), "");
    std::filesystem::create_symlink(dir.file("store.ost"), dir.file("link.OSTQRV"));
    EXPECT_NE(snapshottest::Save(dir.file("link.OSTQRV"), s, r.get()), "");
    std::string why;
    EXPECT_FALSE(platform::WriteOutputFile(dir.file("link.OSTQRV"), "x", dir.file("store.ost"), &why));
    EXPECT_EQ(Slurp(dir.file("store.ost")), before);
}

}  // namespace
