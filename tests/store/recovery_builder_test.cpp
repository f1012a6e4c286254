// Advanced and Deep recovery on builder stores of every layout, whose B-tree
// roots are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/codepage.h"
#include "store/ndb/ids.h"
#include "store/reader_support.h"
#include "store/recovery_support.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"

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
                        "\t0\nfolder\t1\tLost & Found\t28\n");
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
        EXPECT_EQ(rc, 0);
        std::size_t items = 0, saved = 0, files = 0;
        for (std::size_t at = 0; (at = dump.find("\nitem\t", at)) != std::string::npos; ++at) ++items;
        for (std::size_t at = 0; (at = dump.find("\nsaved\t" + out + "/", at)) != std::string::npos; ++at) ++saved;
        // An appointment's large file lies beside its calendar file.
        for (const auto& e : std::filesystem::recursive_directory_iterator(out))
            files += e.is_regular_file() && e.path().filename().string().find(" - ") == std::string::npos;
        EXPECT_GT(items, 15u);
        EXPECT_EQ(saved, items);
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
