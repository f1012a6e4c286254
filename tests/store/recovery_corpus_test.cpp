// Advanced and Deep recovery on real stores damaged in the ways stores are
// found damaged: what Standard lists from the intact store must come back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/codepage.h"
#include "scan/carved_listing.h"
#include "scan/message_search_walk.h"
#include "storebuilder/store_spec.h"
#include "store/reader_support.h"
#include "store/recovery_support.h"

namespace sb = storebuilder;
using namespace recoverytest;

namespace {

const char* const kCorpus[] = {"chunk-unicode.pst",    "contacts-unicode.pst", "distlist-unicode.pst",
                               "outlook-unicode.pst",  "password-unicode.pst", "sample-unicode.ost",
                               "small-unicode.ost",    "source-unicode.pst"};

std::string CorpusPath(const std::string& name) { return std::string(OSTR_CORPUS_DIR) + "/" + name; }

sb::Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return sb::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteFile(const testsupport::TempDir& dir, const std::string& name, const sb::Bytes& bytes) {
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
}

class CorpusRecovery : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRecovery, AdvancedOrDeepRecoversWhatStandardListsAfterEachDamage) {
    const std::string name = GetParam();
    testsupport::TempDir dir;
    std::string intactDump;
    {
        auto r = readertest::OpenStandard(CorpusPath(name), 2, 1, dir);
        ASSERT_TRUE(r);
        ASSERT_GE(r->LoadNamedPropertyMap(), 0);
        r->BuildFolderHierarchy();
        intactDump = DumpFolderTree(*r, "store", true);
    }
    const ItemCounts intact = ItemsOf(intactDump);
    // The listed items whose heap and subnode blocks lie in the first 80% of
    // the file, by the same key as the dump's item lines.
    ItemCounts kept;
    {
        auto r = readertest::OpenStandard(CorpusPath(name), 2, 1, dir);
        ASSERT_TRUE(r);
        const std::uint64_t cut = r->m_storeFile.Length() * 800 / 1000;
        for (std::size_t i = 1; i < r->m_nodes.size(); ++i) {
            const NodeRecord& n = r->m_nodes[i];
            const BlockRef data = r->LookupBlock(n.bidData);
            const BlockRef sub = r->LookupBlock(n.bidSub);
            if (!data.found || data.ib + data.cb > cut || (n.bidSub && (!sub.found || sub.ib + sub.cb > cut))) continue;
            const ItemSummary* s = r->ReadItemSummary(n.nid);
            if (s->status != SummaryStatus::Message) continue;
            const std::string key = platform::Utf16ToUtf8(s->MessageClass) + "\t" + platform::Utf16ToUtf8(s->From) +
                                    "\t" + platform::Utf16ToUtf8(s->Subject);
            if (intact.count(key)) kept[key] = std::min(kept[key] + 1, intact.at(key));
        }
    }
    const sb::Bytes original = ReadFile(CorpusPath(name));
    for (const std::string& kind : sb::DamageNames()) {
        SCOPED_TRACE(kind);
        std::vector<sb::Damage> damage;
        ASSERT_TRUE(sb::ParseDamage(kind, &damage));
        sb::Bytes image = original;
        sb::DamageImage(image, damage);
        const std::string path = WriteFile(dir, "damaged-" + kind, image);
        const bool shifted = kind == "front-4k";

        ItemCounts advanced, deep;
        if (auto r = OpenAdvanced(path, 2, 1, dir, shifted)) advanced = ItemsOf(DumpAdvancedTree(*r, "store", true));
        if (auto r = OpenDeep(path, 2, 1)) deep = ItemsOf(DumpCarvedItems(*r, "store", true));
        const int best = std::max(Recovered(intact, advanced), Recovered(intact, deep));
        std::printf("%s %s: %d items; Advanced %d, Deep %d\n", name.c_str(), kind.c_str(), Total(intact),
                    Recovered(intact, advanced), Recovered(intact, deep));
        if (kind != "cut-80") {
            EXPECT_GE(best * 100, Total(intact) * 95);
        } else {
            std::printf("  kept %d: Advanced %d, Deep %d\n", Total(kept), Recovered(kept, advanced), Recovered(kept, deep));
            EXPECT_EQ(std::max(Recovered(kept, advanced), Recovered(kept, deep)), Total(kept));
        }
    }
}

// A carved heap has no subnodes to find an attachment table in, but its
// message flags say whether the message has attachments (mfHasAttach): the
// Deep grid's Attachment column and the search's "has attachments" follow
// them, as the item's own record reads them.
TEST(DeepAttachmentMarks, GridAndSearchFollowTheMessageFlags) {
    struct Rows : FolderListingSink {
        std::size_t AddSummaryRow(const SummaryFields& f, int rowData) override {
            listed.insert(rowData);
            if (f.hasAttachments) marked.insert(rowData);
            return listed.size();
        }
        void Progress(std::uint64_t) override {}
        std::set<int> listed, marked;
    };
    struct Results : MessageSearchSink {
        void AddResult(const SearchResultRow& row) override { found.insert(row.rowData); }
        void Progress(std::uint64_t, std::uint64_t) override {}
        std::set<int> found;
    };
    std::size_t flaggedInAll = 0;
    for (const char* name : kCorpus) {
        SCOPED_TRACE(name);
        auto r = OpenDeep(CorpusPath(name), 2, 1);
        ASSERT_TRUE(r);
        Rows grid;
        ListCarvedItems(*r, grid, nullptr);
        MessageSearchCriteria criteria;
        criteria.attachmentsOnly = true;
        Results search;
        SearchCarvedItems(*r, MessageSearchMatcher(criteria), search, nullptr);
        // The rows whose record's flags say so.
        std::set<int> flagged;
        for (const int k : grid.listed) {
            const CarvedItemRef ref = r->m_carvedItems[static_cast<std::size_t>(k)];
            const auto record = r->ReadCarvedItem(ref.fileOffset, ref.length);
            if (record && record->pEnvelope && (record->pEnvelope->PidTagMessageFlags & 0x10) != 0) flagged.insert(k);
        }
        EXPECT_EQ(grid.marked, flagged);
        EXPECT_EQ(search.found, flagged);
        flaggedInAll += flagged.size();
    }
    EXPECT_GT(flaggedInAll, 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, CorpusRecovery, ::testing::ValuesIn(kCorpus));

class CorpusAdvancedSave : public ::testing::TestWithParam<const char*> {};

// The check that weighs rival entries of the sweep passes every block of a
// real store.
TEST_P(CorpusAdvancedSave, EveryIndexedBlockPassesItsTrailerCheck) {
    testsupport::TempDir dir;
    auto r = readertest::OpenStandard(CorpusPath(GetParam()), 2, 1, dir);
    ASSERT_TRUE(r);
    EXPECT_EQ(BlocksFailingTheirTrailer(*r), "");
}

// On an intact store the page sweep finds old copies of B-tree pages and
// freed pages partly overwritten by other data, beside the live ones; none
// may change what is saved: Advanced saves the files Standard saves, byte for
// byte, and no row for an item the store does not hold.

TEST_P(CorpusAdvancedSave, SavesWhatStandardSaves) {
    const std::string store = CorpusPath(GetParam());
    testsupport::TempDir dir;
    const std::string tools = OSTR_TOOLS_DIR;
    int standardRc = -1, advancedRc = -1;
    const std::string standard = testsupport::RunCommand(
        tools + "/ostdump --mode standard --save '" + dir.file("standard") + "' '" + store + "' 2>/dev/null", &standardRc);
    const std::string advanced =
        testsupport::RunCommand(tools + "/ostdump --mode advanced --file-type 2 --encoding 1 --save '" +
                                    dir.file("advanced") + "' '" + store + "' 2>/dev/null",
                                &advancedRc);
    EXPECT_EQ(standardRc, 0);
    EXPECT_EQ(advancedRc, 0);
    EXPECT_EQ(TotalLine(advanced), TotalLine(standard));
    EXPECT_EQ(advanced.find("\nfailed\t"), std::string::npos) << advanced;
    const SavedFiles want = SavedFilesOf(dir.file("standard"));
    const SavedFiles got = SavedFilesOf(dir.file("advanced"));
    EXPECT_FALSE(want.empty());
    EXPECT_TRUE(got == want) << DifferingFiles(want, got);
}

INSTANTIATE_TEST_SUITE_P(Stores, CorpusAdvancedSave, ::testing::ValuesIn(kCorpus));

}  // namespace
