// Advanced and Deep recovery on builder stores of every layout, whose B-tree
// roots are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "model/item_preview.h"
#include "platform/codepage.h"
#include "store/ndb/block_trailer.h"
#include "store/ndb/btree_entry.h"
#include "store/ndb/crc.h"
#include "store/ndb/hex_text.h"
#include "store/ndb/ids.h"
#include "store/ndb/page.h"
#include "store/ndb/page_trailer.h"
#include "store/reader_support.h"
#include "store/recovery_support.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "writers/icalendar_writer.h"
#include "writers/vcard_writer.h"
#include "writers/writer_context.h"

namespace sb = storebuilder;
using namespace recoverytest;

namespace {

struct Variant {
    sb::Format format;
    sb::Encoding encoding;
};

std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
    return std::string(sb::FormatName(info.param.format)) + "_" + sb::EncodingName(info.param.encoding);
}

int FileType(const Variant& v) { return v.format == sb::Format::Ansi ? 1 : 2; }
int Setting(const Variant& v) { return v.format == sb::Format::Unicode4K ? 3 : static_cast<int>(v.encoding); }

struct Built {
    sb::Manifest manifest;
    std::string path;
};

Built Write(const testsupport::TempDir& dir, const std::string& name, const Variant& v,
            std::vector<sb::Damage> damage = {}) {
    sb::StoreSpec spec;
    spec.format = v.format;
    spec.encoding = v.encoding;
    spec.damage = std::move(damage);
    sb::Bytes image;
    Built b;
    b.manifest = sb::BuildStoreImage(spec, &image);
    b.path = dir.write(name, std::string(image.begin(), image.end()));
    return b;
}

std::vector<sb::Damage> BothRoots() { return {sb::Damage::ZeroNodeRoot(), sb::Damage::ZeroBlockRoot()}; }

// The Advanced dump without its "Lost & Found" line, which the Standard tree
// does not have (the builder leaves no node without its parent).
std::string WithoutLostAndFound(std::string dump) {
    const std::string line = "folder\t1\tLost & Found\t0\n";
    const auto at = dump.find(line);
    if (at != std::string::npos) dump.erase(at, line.size());
    return dump;
}

class AdvancedOnBuilderStore : public ::testing::TestWithParam<Variant> {};

TEST_P(AdvancedOnBuilderStore, ReproducesTheIntactTreeWithoutTheRoots) {
    const Variant v = GetParam();
    testsupport::TempDir dir;
    const Built intact = Write(dir, "intact.pst", v);
    const Built damaged = Write(dir, "damaged.pst", v, BothRoots());

    std::string standard;
    {
        auto r = readertest::OpenStandard(intact.path, FileType(v), Setting(v), dir);
        ASSERT_TRUE(r);
        ASSERT_GE(r->LoadNamedPropertyMap(), 0);
        r->BuildFolderHierarchy();
        standard = DumpFolderTree(*r, "store", true);
    }
    EXPECT_FALSE(readertest::OpenStandard(damaged.path, FileType(v), Setting(v), dir));

    auto r = OpenAdvanced(damaged.path, FileType(v), Setting(v), dir);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->m_nodes.size(), intact.manifest.nodes.size() + 1);
    EXPECT_EQ(r->SpilledBlockCount(), intact.manifest.blocks.size());
    const std::string advanced = DumpAdvancedTree(*r, "store", true);
    EXPECT_EQ(Total(ItemsOf(advanced)), static_cast<int>(intact.manifest.ItemCount()));
    EXPECT_EQ(WithoutLostAndFound(advanced), standard);
}

TEST_P(AdvancedOnBuilderStore, CarvesTheDroppedBlocksOfADeletedMail) {
    const Variant v = GetParam();
    testsupport::TempDir dir;
    const Built intact = Write(dir, "intact.pst", v);
    const sb::FolderInfo* deleted = intact.manifest.FindFolder(sb::folder::DeletedItems);
    ASSERT_TRUE(deleted && !deleted->items.empty());
    const std::uint32_t mail = deleted->items.front().nid;
    std::uint64_t bidData = 0, bidSub = 0;
    for (const auto& n : intact.manifest.nodes)
        if (n.nid == mail) bidData = n.bidData, bidSub = n.bidSub;
    ASSERT_NE(bidSub, 0u);
    std::vector<sb::Damage> damage = BothRoots();
    damage.push_back(sb::Damage::DropBlock(bidData));
    damage.push_back(sb::Damage::DropBlock(bidSub));
    const Built damaged = Write(dir, "damaged.pst", v, damage);

    auto want = readertest::OpenStandard(intact.path, FileType(v), Setting(v), dir);
    ASSERT_TRUE(want);
    auto r = OpenAdvanced(damaged.path, FileType(v), Setting(v), dir);
    ASSERT_TRUE(r);
    for (const std::uint64_t bid : {bidData, bidSub}) {
        SCOPED_TRACE(bid);
        const BlockRef got = r->LookupBlock(bid);
        const BlockRef expected = want->LookupBlock(bid);
        ASSERT_TRUE(got.found);
        EXPECT_EQ(got.ib, expected.ib);
        EXPECT_EQ(got.cb, expected.cb);
    }
    std::vector<std::uint8_t> got, expected;
    EXPECT_GT(r->ReadBlockByBid(bidData, got), 0u);
    want->ReadBlockByBid(bidData, expected);
    EXPECT_EQ(got, expected);
    const ItemSummary* s = r->ReadItemSummary(mail);
    EXPECT_EQ(s->status, SummaryStatus::Message);
    EXPECT_EQ(platform::Utf16ToUtf8(s->Subject), deleted->items.front().subject);
    EXPECT_EQ(s->HasAttachment, want->ReadItemSummary(mail)->HasAttachment);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AdvancedOnBuilderStore,
                         ::testing::Values(Variant{sb::Format::Ansi, sb::Encoding::None},
                                           Variant{sb::Format::Ansi, sb::Encoding::Permute},
                                           Variant{sb::Format::Ansi, sb::Encoding::Cyclic},
                                           Variant{sb::Format::Unicode, sb::Encoding::None},
                                           Variant{sb::Format::Unicode, sb::Encoding::Permute},
                                           Variant{sb::Format::Unicode, sb::Encoding::Cyclic},
                                           Variant{sb::Format::Unicode4K, sb::Encoding::None},
                                           Variant{sb::Format::Unicode4K, sb::Encoding::Permute},
                                           Variant{sb::Format::Unicode4K, sb::Encoding::Cyclic}),
                         VariantName);

// --- old and false pages beside the live B-trees ----------------------------------------

namespace nd = store::ndb;

nd::PageFormat PageFormatOf(const Variant& v) {
    return v.format == sb::Format::Ansi ? nd::PageFormat::Ansi512
           : v.format == sb::Format::Unicode4K ? nd::PageFormat::Unicode4K
                                               : nd::PageFormat::Unicode512;
}

void PutLe(sb::Bytes& b, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Entry k of a leaf page, written as the layout has it.
void PutNodeEntry(sb::Bytes& page, const nd::PageLayout& L, std::size_t k, const nd::NodeLeafEntry& e) {
    const std::size_t id = L.wideIds ? 8 : 4, at = k * L.nodeLeafEntrySize;
    PutLe(page, at, e.nid, id);
    PutLe(page, at + id, e.bidData, id);
    PutLe(page, at + 2 * id, e.bidSub, id);
    PutLe(page, at + 3 * id, e.nidParent, 4);
}
void PutBlockEntry(sb::Bytes& page, const nd::PageLayout& L, std::size_t k, const nd::BlockLeafEntry& e) {
    const std::size_t id = L.wideIds ? 8 : 4, at = k * L.blockLeafEntrySize;
    PutLe(page, at, e.bid, id);
    PutLe(page, at + id, e.ib, id);
    PutLe(page, at + 2 * id, e.cb, 2);
    PutLe(page, at + 2 * id + 2, e.cRef, 2);
}

// A leaf page's counts, type and trailer: signed for its place `ib` with id
// `pageId`; its CRC that of its bytes, or not when `crcFits` is false.
void SealLeaf(sb::Bytes& page, const nd::PageLayout& L, std::uint8_t ptype, std::size_t cEnt, std::uint64_t ib,
              std::uint64_t pageId, bool crcFits) {
    PutLe(page, L.cEntOffset, cEnt, L.cEnt16 ? 2 : 1);
    page[L.cLevelOffset] = 0;
    const std::size_t t = L.ptypeOffset;
    page[t] = page[t + 1] = ptype;
    PutLe(page, t + 2, nd::BlockSignature(ib, pageId), 2);
    const std::uint32_t crc = nd::StoreCrc(page.data(), t) ^ (crcFits ? 0u : 0x5A5Au);
    PutLe(page, L.wideIds ? t + 4 : t + 8, crc, 4);
    PutLe(page, L.wideIds ? t + 8 : t + 4, pageId, L.wideIds ? 8 : 4);
}

struct LivePage {
    std::size_t at;
    std::uint8_t ptype;
    std::uint64_t id;
    sb::Bytes bytes;
};

// The B-tree leaf pages of an intact builder store (every one is live).
std::vector<LivePage> LeafPages(const sb::Bytes& image, const nd::PageLayout& L) {
    std::vector<LivePage> pages;
    const std::size_t first = L.pageSize == 4096 ? 0x21000 : 0x4800;
    for (std::size_t at = first; at + L.pageSize <= image.size(); at += L.pageSize) {
        const nd::ByteView page(image.data() + at, L.pageSize);
        const nd::PageTail tail = nd::ParsePageTail(L, page);
        if (tail.ptype != tail.ptypeRepeat || !tail.IsLeaf() ||
            (tail.ptype != nd::kPageTypeNodeTree && tail.ptype != nd::kPageTypeBlockTree) || tail.cEnt == 0)
            continue;
        pages.push_back({at, tail.ptype, page.Id(L.ptypeOffset + (L.wideIds ? 8 : 4), L.wideIds),
                         sb::Bytes(image.begin() + at, image.begin() + at + L.pageSize)});
    }
    return pages;
}

// After the live pages, as a store that has been written for a while holds
// them: copies of every leaf that name blocks where they are not: of block
// leaves with newer page ids (a block's place reused), of node leaves with
// older ones (a node's data since written anew, its old blocks gone: a newer
// node entry whose blocks fail makes the older copy taken a told one); an older
// copy of a node leaf that names a message since removed, whose data block
// is still there; and pages of other data that pass the type test but not
// the CRC, with the newest ids of all, naming live nodes and blocks falsely
// and nodes that never existed.
void AddOldAndFalsePages(sb::Bytes& image, const nd::PageLayout& L, const sb::Manifest& m) {
    const std::vector<LivePage> live = LeafPages(image, L);
    ASSERT_FALSE(live.empty());
    image.resize((image.size() + L.pageSize - 1) / L.pageSize * L.pageSize, 0);
    auto append = [&](sb::Bytes page, std::uint8_t ptype, std::size_t cEnt, std::uint64_t pageId, bool crcFits) {
        const std::uint64_t ib = image.size();
        SealLeaf(page, L, ptype, cEnt, ib, pageId, crcFits);
        image.insert(image.end(), page.begin(), page.end());
    };
    constexpr std::uint64_t kNewer = 0x100000, kNewest = 0x7FFFF000;
    std::vector<std::uint64_t> messageBids;
    std::uint64_t aMessage = 0;
    for (const auto& n : m.nodes)
        if ((n.nid & 0x1F) == 4 && !nd::BlockId{n.bidData}.IsInternal()) {
            messageBids.push_back(n.bidData);
            if (!aMessage) aMessage = n.nid;
        }
    ASSERT_GE(messageBids.size(), 2u);
    bool removedOne = false;
    for (const LivePage& p : live) {
        const bool node = p.ptype == nd::kPageTypeNodeTree;
        const std::size_t size = node ? L.nodeLeafEntrySize : L.blockLeafEntrySize;
        const std::size_t n = std::min<std::size_t>(nd::ParsePageTail(L, nd::ByteView(p.bytes.data(), p.bytes.size())).cEnt,
                                                    L.Fit(size));
        const nd::ByteView page(p.bytes.data(), p.bytes.size());
        sb::Bytes moved = p.bytes;
        for (std::size_t k = 0; k < n; ++k) {
            if (node) {
                nd::NodeLeafEntry e = nd::ParseNodeLeafEntry(page.Sub(k * size, size), L.wideIds);
                e.bidData += 0x400000;
                PutNodeEntry(moved, L, k, e);
            } else {
                nd::BlockLeafEntry e = nd::ParseBlockLeafEntry(page.Sub(k * size, size), L.wideIds);
                e.ib = nd::ParseBlockLeafEntry(page.Sub((k + 1) % n * size, size), L.wideIds).ib + (n == 1 ? 64 : 0);
                PutBlockEntry(moved, L, k, e);
            }
        }
        append(moved, p.ptype, n, node ? p.id - 1 : p.id + kNewer, true);
        if (!node || removedOne) continue;
        // A message between two of the leaf's nodes, removed since: its old
        // leaf names it with a data block that is still there.
        for (std::size_t k = 0; k + 1 < n && !removedOne; ++k) {
            nd::NodeLeafEntry a = nd::ParseNodeLeafEntry(page.Sub(k * size, size), L.wideIds);
            const nd::NodeLeafEntry b = nd::ParseNodeLeafEntry(page.Sub((k + 1) * size, size), L.wideIds);
            const std::uint64_t between = (((a.nid >> 5) + 1) << 5) | 4;  // the next message id after a
            if (between >= b.nid) continue;
            sb::Bytes old = p.bytes;
            PutNodeEntry(old, L, k, {between, messageBids[1], 0, sb::folder::Inbox});
            append(old, p.ptype, n, p.id / 2, true);
            removedOne = true;
        }
    }
    ASSERT_TRUE(removedOne);

    // Other data in the shape of a page: mail text, and entries.
    sb::Bytes noise(L.pageSize, 0x41);
    PutNodeEntry(noise, L, 0, {aMessage, messageBids[1], 0, sb::folder::Inbox});         // a live node falsely
    PutNodeEntry(noise, L, 1, {0x41414144, 0x41414140, 0, sb::folder::Inbox});           // no such node
    PutNodeEntry(noise, L, 2, {L.wideIds ? 0x7FB7BAB236D84EA4ull : 0x36D84EA4, 0x41414141, 0, 0x41});
    append(noise, nd::kPageTypeNodeTree, 3, kNewest, false);
    sb::Bytes blockNoise(L.pageSize, 0x41);
    for (std::size_t k = 0; k < 2; ++k) {
        const sb::BlockRecord* rec = nullptr;
        for (const auto& b : m.blocks)
            if (b.bid == messageBids[k]) rec = &b;
        ASSERT_TRUE(rec);
        PutBlockEntry(blockNoise, L, k, {rec->bid, rec->ib + L.pageSize, rec->cb, 1, 0});
    }
    append(blockNoise, nd::kPageTypeBlockTree, 2, kNewest, false);
}

class AdvancedAmongOldPages : public ::testing::TestWithParam<Variant> {};

// The trailer check that tells sound pages from others: every leaf page the
// builder writes passes it where it lies, and fails it when changed.
TEST_P(AdvancedAmongOldPages, LeafPagesPassTheirTrailerCheckUntilChanged) {
    const Variant v = GetParam();
    sb::StoreSpec spec;
    spec.format = v.format;
    spec.encoding = v.encoding;
    sb::Bytes image;
    sb::BuildStoreImage(spec, &image);
    const nd::PageLayout& L = nd::LayoutOf(PageFormatOf(v));
    const std::vector<LivePage> pages = LeafPages(image, L);
    ASSERT_GE(pages.size(), 2u);  // a node leaf and a block leaf at least
    auto fault = [&](const sb::Bytes& page, std::uint64_t ib) {
        return nd::PageTrailerFault(L, nd::ByteView(page.data(), page.size()), ib);
    };
    for (const LivePage& p : pages) {
        SCOPED_TRACE(p.at);
        EXPECT_EQ(fault(p.bytes, p.at), "");
        EXPECT_NE(fault(p.bytes, p.at + L.pageSize).find("signature"), std::string::npos);
        sb::Bytes changed = p.bytes;
        changed[7] ^= 0x10;
        EXPECT_NE(fault(changed, p.at).find("CRC"), std::string::npos);
        changed = p.bytes;
        changed[L.ptypeOffset + 1] ^= 0x01;
        EXPECT_NE(fault(changed, p.at).find("type"), std::string::npos);
        EXPECT_NE(fault(sb::Bytes(p.bytes.begin(), p.bytes.end() - 1), p.at).find("cut short"), std::string::npos);
    }
}

// The check that weighs rival entries of the sweep passes every block the
// builder writes, deflated ones too.
TEST_P(AdvancedAmongOldPages, EveryIndexedBlockPassesItsTrailerCheck) {
    const Variant v = GetParam();
    testsupport::TempDir dir;
    const Built b = Write(dir, "store.pst", v);
    auto r = readertest::OpenStandard(b.path, FileType(v), Setting(v), dir);
    ASSERT_TRUE(r);
    EXPECT_EQ(BlocksFailingTheirTrailer(*r), "");
}

TEST_P(AdvancedAmongOldPages, SavesTheLiveItemsAsStandardDoes) {
    const Variant v = GetParam();
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.format = v.format;
    spec.encoding = v.encoding;
    sb::Bytes image;
    const sb::Manifest m = sb::BuildStoreImage(spec, &image);
    AddOldAndFalsePages(image, nd::LayoutOf(PageFormatOf(v)), m);
    if (HasFatalFailure()) return;
    const std::string store = dir.write("store.pst", std::string(image.begin(), image.end()));

    const std::string tools = OSTR_TOOLS_DIR;
    int standardRc = -1, advancedRc = -1;
    const std::string standard = testsupport::RunCommand(
        tools + "/ostdump --mode standard --save '" + dir.file("standard") + "' '" + store + "' 2>/dev/null", &standardRc);
    const std::string advanced = testsupport::RunCommand(
        tools + "/ostdump --mode advanced --file-type " + std::to_string(FileType(v)) + " --encoding " +
            std::to_string(Setting(v)) + " --save '" + dir.file("advanced") + "' '" + store + "' 2>/dev/null",
        &advancedRc);
    EXPECT_EQ(standardRc, 0);
    EXPECT_EQ(advancedRc, 0);
    EXPECT_EQ(TotalLine(standard), "total\t" + std::to_string(m.ItemCount()) + "\t0\n");
    EXPECT_EQ(TotalLine(advanced), TotalLine(standard));
    EXPECT_EQ(advanced.find("\nfailed\t"), std::string::npos) << advanced;
    const SavedFiles want = SavedFilesOf(dir.file("standard"));
    const SavedFiles got = SavedFilesOf(dir.file("advanced"));
    EXPECT_TRUE(got == want) << DifferingFiles(want, got);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AdvancedAmongOldPages,
                         ::testing::Values(Variant{sb::Format::Ansi, sb::Encoding::Permute},
                                           Variant{sb::Format::Unicode, sb::Encoding::Permute},
                                           Variant{sb::Format::Unicode, sb::Encoding::Cyclic},
                                           Variant{sb::Format::Unicode4K, sb::Encoding::None}),
                         VariantName);

// --- older copies of nodes beside the current ones --------------------------------------

// What ostdump says of a save: its standard output, standard error and exit status.
struct SaveRun {
    std::string out, err;
    int rc = -1;
};
SaveRun RunSave(const testsupport::TempDir& dir, const std::string& mode, const Variant& v, const std::string& store) {
    const std::string tools = OSTR_TOOLS_DIR;
    SaveRun run;
    const std::string err = dir.file(mode + ".err");
    run.out = testsupport::RunCommand(tools + "/ostdump --mode " + mode + " --file-type " +
                                          std::to_string(FileType(v)) + " --encoding " + std::to_string(Setting(v)) +
                                          " --save '" + dir.file(mode) + "' '" + store + "' 2>'" + err + "'",
                                      &run.rc);
    std::ifstream in(err);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// The save lines (saved, damaged, failed) of one item, by its node id or its file.
std::string SaveLineOf(const std::string& out, const std::string& what) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(what) != std::string::npos && line.rfind("total\t", 0) != 0) return line;
    return {};
}

class AdvancedBesideOlderCopies : public ::testing::TestWithParam<Variant> {};

// A client that writes a node anew leaves its older version behind, and the
// B-tree pages that named it. The sweep finds both: the newer entry wins
// while its blocks are sound; an older copy taken because they fail is told
// (marked damaged, the map's line, exit 2), never passed off as the node.
TEST_P(AdvancedBesideOlderCopies, AnOlderCopyIsToldAndTheNewerWinsWhileSound) {
    const Variant v = GetParam();
    sb::StoreSpec plain;
    plain.format = v.format;
    plain.encoding = v.encoding;
    sb::Bytes scratch;
    const sb::Manifest first = sb::BuildStoreImage(plain, &scratch);
    const sb::FolderInfo* inbox = first.FindFolder(sb::folder::Inbox);
    ASSERT_TRUE(inbox && !inbox->items.empty());
    const std::uint32_t mail = inbox->items.front().nid;
    const std::string mailHex = nd::Hex(mail);
    constexpr std::uint32_t kMap = 0x61;

    struct Case {
        const char* what;
        std::vector<sb::OlderCopy> copies;
        std::uint32_t failing = 0;     // the node whose current data block gets 16 bytes changed
        std::uint32_t padding = 0;     // the node whose current leaf gets a padding byte changed
        int standardRc, advancedRc;
        // In Advanced's standard error (all of them), or none at all when empty.
        std::vector<std::string> advancedLines;
        // The mail's save line in Advanced holds these.
        std::vector<std::string> mailLine;
        bool sameAsStandard;  // Advanced saves what Standard does, file for file
    };
    const Case cases[] = {
        {"intact: the newer entries win", {{kMap}, {mail}}, 0, 0, 0, 0, {}, {"saved\t"}, true},
        {"a current map block that fails beside an older sound one", {{kMap}}, kMap, 0, 2, 2,
         {"Skipped: named-property map: an older copy of it is used, from block OLD; its newest entry's block "
          "fails: block NEW",
          "; named values of items that it does not name are left out"},
         {"saved\t"}, false},
        {"a message whose current block fails beside an older copy", {{mail}}, mail, 0, 2, 2, {},
         {"damaged\t", "\tnode " + mailHex + ": an older copy of it was saved, from block OLD; its newest entry's "
                       "block fails: block NEW"},
         false},
        {"a node leaf with a padding byte changed beside stale copies whose blocks are gone", {{mail, true}}, 0, mail,
         2, 2, {},
         {"damaged\t", "\tnode " + mailHex + ": its entry comes from a page that fails its check"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An ANSI leaf's entries have no padding, and the builder fills its leaves.
        if (c.padding && v.format == sb::Format::Ansi) continue;
        testsupport::TempDir dir;
        sb::StoreSpec spec = plain;
        spec.olderCopies = c.copies;
        sb::Bytes image;
        const sb::Manifest m = sb::BuildStoreImage(spec, &image);
        ASSERT_EQ(m.olderNodes.size(), c.copies.size());
        auto dataOf = [](const std::vector<sb::NodeRecord>& nodes, std::uint32_t nid) {
            for (const sb::NodeRecord& n : nodes)
                if (n.nid == nid) return n.bidData;
            return std::uint64_t{0};
        };
        const std::uint32_t subject = c.failing ? c.failing : c.padding ? c.padding : kMap;
        const std::uint64_t newer = dataOf(m.nodes, subject), older = dataOf(m.olderNodes, subject);
        ASSERT_NE(older, 0u);
        if (c.failing)
            for (const sb::BlockRecord& b : m.blocks)
                if (b.bid == newer)
                    for (std::size_t k = 8; k < 24 && k < b.cb; ++k) image[b.ib + k] ^= 0x55;
        if (c.padding) sb::DamageImage(image, {sb::Damage::LeafPadding(c.padding)});
        const std::string store = dir.write("store.pst", std::string(image.begin(), image.end()));
        auto named = [&](std::string text) {
            for (const auto& [key, bid] : {std::pair<const char*, std::uint64_t>{"OLD", older}, {"NEW", newer}})
                if (const auto at = text.find(key); at != std::string::npos) text.replace(at, 3, nd::Hex(bid));
            return text;
        };

        const SaveRun standard = RunSave(dir, "standard", v, store);
        const SaveRun advanced = RunSave(dir, "advanced", v, store);
        EXPECT_EQ(standard.rc, c.standardRc) << standard.err;
        EXPECT_EQ(advanced.rc, c.advancedRc) << advanced.err;
        if (c.standardRc == 0) {
            EXPECT_EQ(standard.err, "");
        }
        if (c.advancedLines.empty() && c.advancedRc == 0) {
            EXPECT_EQ(advanced.err, "");
        }
        for (const std::string& line : c.advancedLines)
            EXPECT_NE(advanced.err.find(named(line)), std::string::npos) << named(line) << "\n" << advanced.err;
        EXPECT_EQ(advanced.out.find("\nfailed\t"), std::string::npos) << advanced.out;
        EXPECT_EQ(TotalLine(advanced.out), "total\t" + std::to_string(m.ItemCount()) + "\t0\n");
        const std::string mailLine = SaveLineOf(advanced.out, inbox->items.front().subject);
        for (const std::string& part : c.mailLine)
            EXPECT_NE(mailLine.find(named(part)), std::string::npos) << named(part) << "\n" << advanced.out;
        const SavedFiles want = SavedFilesOf(dir.file("standard"));
        const SavedFiles got = SavedFilesOf(dir.file("advanced"));
        if (c.sameAsStandard) {
            EXPECT_TRUE(got == want) << DifferingFiles(want, got);
        }
        if (c.failing == kMap) {
            // Of the items the map gives values to, those whose names lie past
            // the older copy's end are damaged, the map named.
            EXPECT_NE(advanced.out.find("named-property map in use does not name are lost: an older copy of it is used"),
                      std::string::npos)
                << advanced.out;
        }
        if (c.failing == mail) {
            std::string saved;
            for (const auto& [path, bytes] : got)
                for (const std::string& b : bytes)
                    if (b.find("An earlier version of this item.") != std::string::npos) saved = path;
            EXPECT_NE(saved, "") << "the older copy's body is not what was saved";
            // The preview's note says what the save's reason says.
            auto r = OpenAdvanced(store, FileType(v), Setting(v), dir);
            ASSERT_TRUE(r);
            const auto record = r->LoadMessageRecord(r->m_ppNamedProps.get(), mail);
            ASSERT_TRUE(record);
            ItemPreviewContent preview = BuildItemPreview(*r, *record, PreviewRowTexts{}, false);
            NoteItemDamage(preview, {});
            ASSERT_FALSE(preview.notes.empty());
            EXPECT_NE(platform::Utf16ToUtf8(preview.notes.front()).find(named("an older copy of it was saved, from block OLD")),
                      std::string::npos)
                << platform::Utf16ToUtf8(preview.notes.front());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AdvancedBesideOlderCopies,
                         ::testing::Values(Variant{sb::Format::Ansi, sb::Encoding::Permute},
                                           Variant{sb::Format::Unicode, sb::Encoding::Permute},
                                           Variant{sb::Format::Unicode4K, sb::Encoding::None}),
                         VariantName);

class DeepOnBuilderStore : public ::testing::TestWithParam<Variant> {};

TEST_P(DeepOnBuilderStore, CarvesEveryItemWhoseHeapFitsOneBlock) {
    const Variant v = GetParam();
    testsupport::TempDir dir;
    const Built b = Write(dir, "damaged.pst", v, BothRoots());
    auto r = OpenDeep(b.path, FileType(v), Setting(v));
    ASSERT_TRUE(r);
    const ItemCounts carved = ItemsOf(DumpCarvedItems(*r, "store", true));
    std::set<std::pair<std::string, std::string>> found;  // class, subject
    for (const auto& [key, count] : carved)
        found.insert({key.substr(0, key.find('\t')), key.substr(key.rfind('\t') + 1)});
    int oneBlock = 0;
    for (const sb::FolderInfo& f : b.manifest.folders) {
        for (const sb::ItemInfo& item : f.items) {
            std::uint64_t bidData = 0;
            for (const auto& n : b.manifest.nodes)
                if (n.nid == item.nid) bidData = n.bidData;
            if (store::ndb::BlockId{bidData}.IsInternal()) continue;
            ++oneBlock;
            EXPECT_TRUE(found.count({item.messageClass, item.subject})) << item.subject;
        }
    }
    EXPECT_GT(oneBlock, 15);

    // Each listed heap also loads as a record of its class.
    int records = 0;
    for (const CarvedItemRef& ref : r->m_carvedItems) {
        const ItemSummary* s = r->ReadCarvedSummary(ref.fileOffset, ref.length);
        if (!s || s->MessageClass.empty()) continue;
        const std::int32_t type = ItemTypeOfMessageClass(s->MessageClass);
        const auto record = r->ReadCarvedItem(ref.fileOffset, ref.length);
        ASSERT_TRUE(record) << platform::Utf16ToUtf8(s->Subject);
        EXPECT_EQ(record->nItemType, type);
        ++records;
    }
    EXPECT_GE(records, oneBlock);
}

// Carved heaps name their named properties by index into the store's map.
// With the map (read through the header, which is intact) an appointment's
// times and location and a contact's address come back; without it (both
// B-tree roots gone) those fields stay empty, no other value or time stands
// in for them, and both items are marked damaged for their lost named values
// (the appointment for its lost start too).
TEST_P(DeepOnBuilderStore, NamedValuesComeFromTheMapOrAreLeftOut) {
    const Variant v = GetParam();
    testsupport::TempDir dir;
    const std::string withMap = Write(dir, "intact.pst", v).path;
    const std::string withoutMap = Write(dir, "damaged.pst", v, BothRoots()).path;
    for (const bool mapKept : {true, false}) {
        SCOPED_TRACE(mapKept ? "with the map" : "without the map");
        auto r = OpenDeep(mapKept ? withMap : withoutMap, FileType(v), Setting(v));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->m_ppNamedProps != nullptr, mapKept);
        EXPECT_TRUE(r->m_nodes.empty());  // the map is read without the node tree
        std::string ics, vcf;
        std::vector<std::string> appointmentDamage, contactDamage;
        for (const CarvedItemRef& ref : r->m_carvedItems) {
            const auto record = r->ReadCarvedItem(ref.fileOffset, ref.length);
            if (!record) continue;
            WriteContext context(*r);
            std::string error;
            const CString cls = record->Text16(record->PidTagMessageClass);
            // The builder's "Project meeting" and "Erika Mustermann" (the
            // store holds other appointments and contacts too).
            if (cls == u"IPM.Appointment") {
                const std::string made = BuildICalendar(context, *record, &error).value_or("");
                if (made.find("\r\nSUMMARY:Project meeting\r\n") == std::string::npos) continue;
                ics = made;
                appointmentDamage = record->damage;
            } else if (cls == u"IPM.Contact") {
                const std::string made = BuildVCard(context, *record, &error).value_or("");
                if (made.find("Erika") == std::string::npos) continue;
                vcf = made;
                contactDamage = record->damage;
            }
        }
        ASSERT_FALSE(ics.empty());
        ASSERT_FALSE(vcf.empty());
        EXPECT_NE(ics.find("\r\nSUMMARY:Project meeting\r\n"), std::string::npos) << ics;
        if (mapKept) {
            // 2024-03-03 10:00 to 11:00 UTC, as the builder stores them.
            EXPECT_NE(ics.find("\r\nDTSTART:20240303T100000Z\r\n"), std::string::npos) << ics;
            EXPECT_NE(ics.find("\r\nDTEND:20240303T110000Z\r\n"), std::string::npos) << ics;
            EXPECT_NE(ics.find("\r\nLOCATION:Room 4.01\r\n"), std::string::npos) << ics;
            EXPECT_TRUE(appointmentDamage.empty());
            EXPECT_TRUE(contactDamage.empty());
            EXPECT_NE(vcf.find("erika@example.com"), std::string::npos) << vcf;
        } else {
            EXPECT_EQ(ics.find("DTSTART"), std::string::npos) << ics;
            EXPECT_EQ(ics.find("DTEND"), std::string::npos) << ics;
            EXPECT_EQ(ics.find("Room 4.01"), std::string::npos) << ics;
            const std::string lost = "its named values are lost with the store's named-property map: its node is "
                                     "not found from the node B-tree's root";
            EXPECT_EQ(appointmentDamage, (std::vector<std::string>{lost, "the start time could not be recovered"}));
            EXPECT_EQ(contactDamage, std::vector<std::string>{lost});
            // Every named value of the contact is lost with the map: none of
            // them turns up in another field.
            for (const char* named : {"erika@example.com", "SMTP", "Mustermann, Erika"})
                EXPECT_EQ(vcf.find(named), std::string::npos) << named << "\n" << vcf;
            bool told = false;
            for (const std::string& fault : r->Faults()) told |= fault.rfind("named-property map: ", 0) == 0;
            EXPECT_TRUE(told);
        }
    }
}

// Deep reads a heap's bytes as they lie; where its block's trailer is still
// there it is checked as the other modes check it. A sound store's heaps
// pass (an item is damaged only for the parts that lie outside its heap);
// with a byte changed inside every heap (between its header and its page
// map, so each is still carved), every heap that loads is damaged by its
// block's CRC, and ostdump's save says so and ends with status 2.
TEST_P(DeepOnBuilderStore, AHeapWhoseBlockFailsItsCrcIsDamaged) {
    const Variant v = GetParam();
    testsupport::TempDir dir;
    const Built b = Write(dir, "intact.pst", v);
    auto intact = OpenDeep(b.path, FileType(v), Setting(v));
    ASSERT_TRUE(intact);
    std::ifstream in(b.path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int sound = 0;
    for (const CarvedItemRef& ref : intact->m_carvedItems) {
        const auto record = intact->ReadCarvedItem(ref.fileOffset, ref.length);
        if (!record) continue;
        EXPECT_TRUE(intact->CarvedBlockFault(ref.fileOffset, ref.length).empty());
        for (const std::string& why : record->damage)
            EXPECT_EQ(why.rfind("what lies outside its carved heap could not be recovered: ", 0), 0u) << why;
        std::vector<std::uint8_t> heap;
        ASSERT_TRUE(intact->ReadCarvedBytes(ref.fileOffset, ref.length, heap));
        const std::size_t ibHnpm = heap[0] | (heap[1] << 8);
        image[ref.fileOffset + (12 + ibHnpm) / 2] ^= 0x01;
        ++sound;
    }
    EXPECT_GT(sound, 15);

    const std::string noisy = dir.write("noisy.pst", image);
    auto r = OpenDeep(noisy, FileType(v), Setting(v));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->m_carvedItems.size(), intact->m_carvedItems.size());
    int damaged = 0;
    for (const CarvedItemRef& ref : r->m_carvedItems) {
        const auto record = r->ReadCarvedItem(ref.fileOffset, ref.length);
        if (!record) continue;
        std::string reasons;
        for (const std::string& why : record->damage) reasons += why + "; ";
        EXPECT_NE(reasons.find(": CRC 0x"), std::string::npos) << reasons;
        EXPECT_EQ(reasons.rfind("block 0x", 0), 0u) << reasons;
        ++damaged;
    }
    EXPECT_GT(damaged, 15);
    r.reset();  // the store is open to one reader at a time

    int rc = -1;
    const std::string out = dir.file("out");
    const std::string dump = testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump --mode deep --file-type " +
                                                         std::to_string(FileType(v)) + " --encoding " +
                                                         std::to_string(Setting(v)) + " --save '" + out + "' '" +
                                                         noisy + "' 2>/dev/null",
                                                     &rc);
    EXPECT_EQ(rc, 2) << dump;
    int lines = 0;
    std::istringstream text(dump);
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("damaged\t", 0) != 0) continue;
        EXPECT_NE(line.find("\tblock 0x"), std::string::npos) << line;
        EXPECT_NE(line.find(": CRC 0x"), std::string::npos) << line;
        ++lines;
    }
    EXPECT_GT(lines, 15);
    EXPECT_EQ(dump.find("\nsaved\t"), std::string::npos) << dump;
}

// A store with 4 KiB of junk in front: the heaps are carved wherever they
// lie, but the named-property map is read through the header and the B-tree
// roots, which lie where the store starts. With the start looked for (the
// window's alignment option, ostdump's --find-base) the map is read there and
// the appointment keeps its times and place; without, the map is not found
// and the lost start is said.
TEST_P(DeepOnBuilderStore, ReadsTheMapWhereTheStoreStarts) {
    const Variant v = GetParam();
    testsupport::TempDir dir;
    const std::string shifted = Write(dir, "shifted.pst", v, {sb::Damage::Shift(4096)}).path;
    for (const bool findBase : {false, true}) {
        SCOPED_TRACE(findBase ? "start looked for" : "start taken as 0");
        auto r = OpenDeep(shifted, FileType(v), Setting(v), findBase);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->m_nBaseOffset, findBase ? 4096 : 0);
        EXPECT_EQ(r->m_ppNamedProps != nullptr, findBase);
        std::string ics;
        std::vector<std::string> damage;
        for (const CarvedItemRef& ref : r->m_carvedItems) {
            const auto record = r->ReadCarvedItem(ref.fileOffset, ref.length);
            if (!record || record->Text16(record->PidTagMessageClass) != u"IPM.Appointment") continue;
            WriteContext context(*r);
            std::string error;
            const std::string made = BuildICalendar(context, *record, &error).value_or("");
            if (made.find("\r\nSUMMARY:Project meeting\r\n") == std::string::npos) continue;
            ics = made;
            damage = record->damage;
        }
        ASSERT_FALSE(ics.empty());
        if (findBase) {
            EXPECT_NE(ics.find("\r\nDTSTART:20240303T100000Z\r\n"), std::string::npos) << ics;
            EXPECT_NE(ics.find("\r\nLOCATION:Room 4.01\r\n"), std::string::npos) << ics;
            EXPECT_TRUE(damage.empty()) << damage.front();
        } else {
            EXPECT_EQ(ics.find("DTSTART"), std::string::npos) << ics;
            ASSERT_FALSE(damage.empty());
            EXPECT_NE(damage.front().find("store's named-property map"), std::string::npos) << damage.front();
            EXPECT_EQ(damage.back(), "the start time could not be recovered");
        }
    }

    // ostdump --find-base: the same, and the map read (items are damaged
    // only for the parts outside their heaps).
    int rc = -1;
    const std::string out = dir.file("out");
    const std::string dump = testsupport::RunCommand(
        std::string(OSTR_TOOLS_DIR) + "/ostdump --mode deep --find-base --file-type " + std::to_string(FileType(v)) +
            " --encoding " + std::to_string(Setting(v)) + " --save '" + out + "' '" + shifted + "' 2>&1",
        &rc);
    EXPECT_NE(dump.find("\nsaved\t" + out + "/Lost & Found/Project meeting.ics\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("named-property map"), std::string::npos) << dump;
    std::ifstream saved(out + "/Lost & Found/Project meeting.ics", std::ios::binary);
    const std::string savedIcs((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(savedIcs.find("\r\nDTSTART:20240303T100000Z\r\n"), std::string::npos) << savedIcs;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeepOnBuilderStore,
                         ::testing::Values(Variant{sb::Format::Ansi, sb::Encoding::None},
                                           Variant{sb::Format::Ansi, sb::Encoding::Permute},
                                           Variant{sb::Format::Unicode, sb::Encoding::None},
                                           Variant{sb::Format::Unicode, sb::Encoding::Permute}),
                         VariantName);

// The command line: mkstore damages, ostdump prints the same lines in each mode.
TEST(RecoveryTools, MkstoreDamagesAndOstdumpModesPrintTheSameLines) {
    testsupport::TempDir dir;
    const std::string tools = OSTR_TOOLS_DIR;
    auto run = [&](const std::string& args, int* rc) { return testsupport::RunCommand(args + " 2>/dev/null", rc); };
    int rc = -1;
    const std::string intact = dir.file("intact.pst"), damaged = dir.file("damaged.pst");
    run(tools + "/mkstore --format ansi --encoding permute " + intact, &rc);
    ASSERT_EQ(rc, 0);
    run(tools + "/mkstore --format ansi --encoding permute --damage both-roots " + damaged, &rc);
    ASSERT_EQ(rc, 0);
    run(tools + "/mkstore --damage no-such-kind " + dir.file("x.pst"), &rc);
    EXPECT_EQ(rc, 2);

    run(tools + "/ostdump --tree " + damaged, &rc);
    EXPECT_NE(rc, 0);
    auto body = [](const std::string& dump) { return dump.substr(dump.find("\nfolder\t0\t") + 1); };
    const std::string standard = run(tools + "/ostdump --items " + intact, &rc);
    ASSERT_EQ(rc, 0);
    const std::string advanced = run(tools + "/ostdump --mode advanced --file-type 1 --encoding 1 --items " + damaged, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(advanced.substr(0, advanced.find('\n')), standard.substr(0, standard.find('\n')));
    std::string expected = body(standard);
    expected.replace(0, expected.find('\n') + 1, "folder\t0\t" + damaged + "\t0\nfolder\t1\tLost & Found\t0\n");
    EXPECT_EQ(body(advanced), expected);

    const std::string deep = run(tools + "/ostdump --mode deep --file-type 1 --encoding 1 --tree " + damaged, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(deep, "store\tformat=ansi\tencoding=1\tbase=0\tnodes=0\tblocks=0\nfolder\t0\t" + damaged +
                        "\t0\nfolder\t1\tLost & Found\t41\n");
    run(tools + "/ostdump --mode deep --file-type 1 --encoding 2 --tree " + damaged, &rc);
    EXPECT_EQ(rc, 1);
}

// After Advanced and Deep, ostdump saves, lists attachments and loads one
// item as it does after Standard: Advanced on the damaged store prints what
// Standard prints on the intact one, attachments included; each mode saves
// one file per listed item; after Deep, --item N is the carved heap at index
// N of the carving.
TEST(RecoveryTools, EveryModeSavesAndLoadsWhatItLists) {
    testsupport::TempDir dir;
    const std::string tools = OSTR_TOOLS_DIR;
    auto run = [&](const std::string& args, int* rc) { return testsupport::RunCommand(args + " 2>/dev/null", rc); };
    const Variant v{sb::Format::Ansi, sb::Encoding::Permute};
    const Built intact = Write(dir, "intact.pst", v);
    const Built damaged = Write(dir, "damaged.pst", v, BothRoots());
    const std::string settings = " --file-type 1 --encoding 1 ";
    int rc = -1;

    auto body = [](const std::string& dump) { return dump.substr(dump.find("\nfolder\t0\t") + 1); };
    const std::string standard = run(tools + "/ostdump --items --with-attachments " + intact.path, &rc);
    ASSERT_EQ(rc, 0);
    const std::string advanced =
        run(tools + "/ostdump --mode advanced" + settings + "--items --with-attachments " + damaged.path, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(standard.find("\nattachment\t"), std::string::npos);
    std::string expected = body(standard);
    expected.replace(0, expected.find('\n') + 1, "folder\t0\t" + damaged.path + "\t0\nfolder\t1\tLost & Found\t0\n");
    EXPECT_EQ(body(advanced), expected);

    for (const std::string mode : {"advanced", "deep"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir.file("out-" + mode);
        const std::string dump =
            run(tools + "/ostdump --mode " + mode + settings + "--items --save '" + out + "' " + damaged.path, &rc);
        std::size_t items = 0, saved = 0, damagedItems = 0, files = 0;
        for (std::size_t at = 0; (at = dump.find("\nitem\t", at)) != std::string::npos; ++at) ++items;
        for (std::size_t at = 0; (at = dump.find("\nsaved\t" + out + "/", at)) != std::string::npos; ++at) ++saved;
        for (std::size_t at = 0; (at = dump.find("\ndamaged\t" + out + "/", at)) != std::string::npos; ++at)
            ++damagedItems;
        // An appointment's large file lies beside its calendar file.
        for (const auto& e : std::filesystem::recursive_directory_iterator(out))
            files += e.is_regular_file() && e.path().filename().string().find(" - ") == std::string::npos;
        EXPECT_GT(items, 15u);
        if (mode == "deep") {
            // Without the B-tree roots the named-property map is lost: the
            // appointment's start with it, which is said, not made up.
            EXPECT_EQ(rc, 2);
            const std::size_t line = dump.find("\ndamaged\t" + out + "/Lost & Found/Project meeting.ics\t");
            ASSERT_NE(line, std::string::npos) << dump;
            EXPECT_NE(dump.substr(line, dump.find('\n', line + 1) - line)
                          .find("; the start time could not be recovered"),
                      std::string::npos)
                << dump;
            // Every meeting item of the store loses its start the same way.
            EXPECT_GE(damagedItems, 1u);
            EXPECT_EQ(saved + damagedItems, items);
        } else {
            // Every listed item is saved: the zeroed root page of the node
            // B-tree held no item's entry, the sweep found its leaves again,
            // and no check finds a loss.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(saved, items);
            EXPECT_EQ(damagedItems, 0u);
        }
        EXPECT_EQ(files, items);
        EXPECT_TRUE(dump.ends_with("\ntotal\t" + std::to_string(items) + "\t0\n")) << dump.substr(dump.size() - 200);
    }

    // Every listed carved heap by its index, and one past the last refused.
    // The reader lets the store go before ostdump opens it (the lock).
    std::vector<std::pair<std::size_t, std::string>> subjects;  // carved index, subject
    std::size_t carved = 0;
    {
        auto r = OpenDeep(damaged.path, FileType(v), Setting(v));
        ASSERT_TRUE(r);
        carved = r->m_carvedItems.size();
        for (std::size_t k = 0; k < carved; ++k) {
            const CarvedItemRef ref = r->m_carvedItems[k];
            const ItemSummary* s = r->ReadCarvedSummary(ref.fileOffset, ref.length);
            if (s && !s->Subject.empty()) subjects.emplace_back(k, platform::Utf16ToUtf8(s->Subject));
        }
    }
    std::size_t loaded = 0;
    for (const auto& [k, subject] : subjects) {
        const std::string record =
            run(tools + "/ostdump --mode deep" + settings + "--item " + std::to_string(k) + " " + damaged.path, &rc);
        EXPECT_EQ(rc, 0) << k;
        EXPECT_NE(record.find("\nfield\tsubject\t" + subject + "\n"), std::string::npos) << k << "\n" << record;
        ++loaded;
    }
    EXPECT_GT(loaded, 15u);
    run(tools + "/ostdump --mode deep" + settings + "--item " + std::to_string(carved) + " " + damaged.path, &rc);
    EXPECT_EQ(rc, 1);
}

}  // namespace
