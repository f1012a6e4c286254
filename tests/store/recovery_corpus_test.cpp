// Advanced and Deep recovery on real stores damaged in the ways stores are
// found damaged: what Standard lists from the intact store must come back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "model/item_preview.h"
#include "platform/codepage.h"
#include "scan/carved_listing.h"
#include "scan/folder_listing.h"
#include "scan/item_saving.h"
#include "store/item_damage.h"
#include "scan/message_search_walk.h"
#include "storebuilder/store_spec.h"
#include "store/reader_support.h"
#include "store/recovery_support.h"
#include "writers/save_service.h"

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

// Deep checks the block of each carved heap by its trailer, as the other
// modes check the blocks they read: every heap of a real store that loads
// passes, and finds its trailer (a byte changed inside each heap, between its
// header and its page map, fails each one's CRC).
TEST_P(CorpusRecovery, DeepChecksEachCarvedHeapsBlockByItsTrailer) {
    testsupport::TempDir dir;
    auto intact = OpenDeep(CorpusPath(GetParam()), 2, 1);
    ASSERT_TRUE(intact);
    sb::Bytes image = ReadFile(CorpusPath(GetParam()));
    std::size_t loaded = 0;
    for (const CarvedItemRef& ref : intact->m_carvedItems) {
        if (!intact->ReadCarvedItem(ref.fileOffset, ref.length)) continue;
        EXPECT_EQ(intact->CarvedBlockFault(ref.fileOffset, ref.length), "") << ref.fileOffset;
        std::vector<std::uint8_t> heap;
        ASSERT_TRUE(intact->ReadCarvedBytes(ref.fileOffset, ref.length, heap));
        const std::size_t ibHnpm = heap[0] | (heap[1] << 8);
        image[ref.fileOffset + (12 + ibHnpm) / 2] ^= 0x01;
        ++loaded;
    }
    EXPECT_GT(loaded, 0u);
    auto r = OpenDeep(WriteFile(dir, "changed.pst", image), 2, 1);
    ASSERT_TRUE(r);
    std::size_t failing = 0;
    for (const CarvedItemRef& ref : r->m_carvedItems)
        failing += r->CarvedBlockFault(ref.fileOffset, ref.length).find(": CRC 0x") != std::string::npos;
    EXPECT_EQ(failing, loaded);
}

// Deep on each real store, whole and cut at 80%: the preview of every
// carved item the listing shows notes exactly the reasons a save of it gives,
// worded as the save words them, and nothing for an item saved whole. The
// preview reads its item as the window's preview worker does, with the
// faults met while reading it gathered; the save goes through the save
// walk's own load.
TEST_P(CorpusRecovery, DeepPreviewNotesAreTheSavesReasons) {
    testsupport::TempDir dir;
    sb::Bytes image = ReadFile(CorpusPath(GetParam()));
    image.resize(image.size() * 8 / 10);
    for (const std::string& path : {CorpusPath(GetParam()), WriteFile(dir, "cut.pst", image)}) {
        SCOPED_TRACE(path);
        auto r = OpenDeep(path, 2, 1);
        ASSERT_TRUE(r);
        RowDataCollector rows;
        ListCarvedItems(*r, rows, nullptr);
        SaveService service(*r);
        std::string error;
        const std::string out = dir.file(path == CorpusPath(GetParam()) ? "whole" : "cut");
        ASSERT_TRUE(service.SetOutputFolder(out, &error)) << error;
        std::size_t damaged = 0;
        for (int row : rows.rows) {
            ItemPreviewContent preview;
            {
                ItemDamage met(r.get());
                const CarvedItemRef ref = r->m_carvedItems.at(static_cast<std::size_t>(row));
                const auto shown = r->ReadCarvedItem(ref.fileOffset, ref.length);
                ASSERT_TRUE(shown) << row;
                preview = BuildItemPreview(*r, *shown, PreviewRowTexts{}, true);
                NoteItemDamage(preview, met.Reasons());
            }
            std::uint64_t offset = 0;
            const auto item = LoadRowItem(*r, true, row, &offset);
            ASSERT_TRUE(item) << row;
            const SaveOutcome saved = service.SaveRecord(*item, offset, {});
            ASSERT_TRUE(saved.ok()) << saved.reason;
            std::vector<CString> notes;
            if (saved.damaged()) notes.push_back(kDamagedItemNote + platform::Utf8ToUtf16(saved.DamageText()) + u".");
            EXPECT_EQ(preview.notes, notes) << "carved index " << row << ": " << saved.path;
            damaged += saved.damaged();
        }
        std::printf("%s: %zu carved items listed, %zu damaged\n", path.c_str(), rows.rows.size(), damaged);
    }
}

// 16 bytes of noise inside a contact's heap of a real store: Deep saves the
// contact damaged, naming the block and its CRC as Standard does for the same
// contact, and both end with status 2.
TEST(DeepOnCorpus, NoiseInAHeapIsToldAsStandardTellsIt) {
    testsupport::TempDir dir;
    const std::string original = CorpusPath("small-unicode.ost");
    sb::Bytes image = ReadFile(original);
    {
        auto r = OpenDeep(original, 2, 1);
        ASSERT_TRUE(r);
        bool placed = false;
        for (const CarvedItemRef& ref : r->m_carvedItems) {
            const auto record = r->ReadCarvedItem(ref.fileOffset, ref.length);
            if (!record || record->Text16(record->PidTagMessageClass) != u"IPM.Contact") continue;
            std::vector<std::uint8_t> heap;
            ASSERT_TRUE(r->ReadCarvedBytes(ref.fileOffset, ref.length, heap));
            const std::size_t ibHnpm = heap[0] | (heap[1] << 8);
            ASSERT_GT(ibHnpm, 12u + 2 * 16);
            for (std::size_t k = 0; k < 16; ++k) image[ref.fileOffset + (12 + ibHnpm) / 2 + k] ^= 0x5A;
            placed = true;
            break;
        }
        ASSERT_TRUE(placed);
    }
    const std::string store = WriteFile(dir, "noise.ost", image);
    const std::string tools = OSTR_TOOLS_DIR;
    // The reasons of a save's damaged lines.
    auto reasons = [&](const std::string& mode, int* rc) {
        const std::string dump = testsupport::RunCommand(tools + "/ostdump --mode " + mode +
                                                             " --file-type 2 --encoding 1 --save '" + dir.file(mode) +
                                                             "' '" + store + "' 2>/dev/null",
                                                         rc);
        std::set<std::string> out;
        std::istringstream in(dump);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("damaged\t", 0) == 0) out.insert(line.substr(line.rfind('\t') + 1));
        return out;
    };
    int standardRc = -1, deepRc = -1;
    const std::set<std::string> standard = reasons("standard", &standardRc);
    const std::set<std::string> deep = reasons("deep", &deepRc);
    EXPECT_EQ(standardRc, 2);
    EXPECT_EQ(deepRc, 2);
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_NE(deep.begin()->find(": CRC 0x"), std::string::npos) << *deep.begin();
    EXPECT_EQ(deep, standard);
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
