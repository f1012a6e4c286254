// ostdump --tree --items on builder stores of every format and encoding: the
// output is the golden file of the format, and it lists exactly the folders
// and items the builder's manifest says it wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "store/layouts.h"
#include "store/reader_support.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

using storebuilder::Encoding;
using storebuilder::Format;

namespace {

using readertest::Combo;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
    return f;
}

// What the dump lists: folder path -> (message count, "class|subject" of each item).
struct Listed {
    unsigned messages = 0;
    std::multiset<std::string> items;
};

std::map<std::string, Listed> Parse(const std::string& dump) {
    std::map<std::string, Listed> out;
    std::vector<std::string> path;
    std::string current;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        const auto f = Split(line);
        if (f.size() == 4 && f[0] == "folder") {
            path.resize(std::stoul(f[1]));
            path.push_back(f[2]);
            current.clear();
            for (std::size_t k = 1; k < path.size(); ++k) current += (k > 1 ? "/" : "") + path[k];
            out[current].messages = static_cast<unsigned>(std::stoul(f[3]));
        } else if (f.size() == 5 && f[0] == "item") {
            out[current].items.insert(f[1] + "|" + f[3]);
        }
    }
    return out;
}

// The same from the manifest. Folders without a name are numbered as the
// scan meets them; the standard content has one, so the numbering is trivial.
std::map<std::string, Listed> Expected(const storebuilder::Manifest& m) {
    std::map<std::uint32_t, std::string> pathOf;
    std::map<std::string, Listed> out;
    out[""];  // the store root
    unsigned unnamed = 0;
    for (const auto& f : m.folders) {
        // The root folder is the tree's root, labelled with the store's path.
        const bool root = f.nid == f.parentNid;
        const std::string name = f.hasName ? f.name : "Folder #" + std::to_string(++unnamed);
        const auto parent = pathOf.find(f.parentNid);
        const std::string path = root ? std::string()
                                 : parent == pathOf.end() || parent->second.empty() ? name
                                                                                    : parent->second + "/" + name;
        pathOf[f.nid] = path;
        Listed& l = out[path];
        l.messages = static_cast<unsigned>(f.items.size());
        for (const auto& i : f.items) l.items.insert(i.messageClass + "|" + i.subject);
    }
    return out;
}

std::size_t DumpLineCount(PstClass& r) {
    std::size_t folders = 0;
    for (std::size_t i = 0; i < r.m_nodes.size(); ++i)
        if (PstClass::NidType(r.m_nodes[i].nid) == 2 && r.m_nodes[i].iParent >= 0) ++folders;
    return folders;
}

class BuilderTree : public ::testing::TestWithParam<Combo> {};

TEST_P(BuilderTree, DumpIsTheGoldenFileAndTheManifest) {
    const Combo c = GetParam();
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.format = c.format;
    spec.encoding = c.encoding;
    const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));
    int rc = -1;
    const std::string dump = testsupport::RunCommand(
        "cd '" + dir.path().string() + "' && TZ=UTC '" OSTR_TOOLS_DIR "/ostdump' --tree --items store.pst", &rc);
    ASSERT_EQ(rc, 0) << dump;
    const std::size_t firstLine = dump.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(dump.compare(0, 6, "store\t"), 0);

    const std::string golden = std::string(OSTR_SOURCE_DIR) + "/tests/store/golden/builder-" +
                               (c.format == Format::Ansi ? "ansi" : "unicode") + ".txt";
    EXPECT_EQ(dump.substr(firstLine + 1), Slurp(golden)) << "golden file " << golden;

    const auto listed = Parse(dump);
    const auto expected = Expected(m);
    for (const auto& [path, e] : expected) {
        const auto it = listed.find(path);
        ASSERT_NE(it, listed.end()) << "folder " << path;
        EXPECT_EQ(it->second.messages, e.messages) << path;
        EXPECT_EQ(it->second.items, e.items) << path;
    }
    EXPECT_EQ(listed.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, BuilderTree, ::testing::ValuesIn(readertest::AllCombos()));

// The named-property map and the store record key, read from builder stores.
TEST(BuilderStore, NamedPropertiesTranslateAndTheRecordKeyIsRead) {
    for (Format f : {Format::Ansi, Format::Unicode, Format::Unicode4K}) {
        for (bool withMap : {true, false}) {
            SCOPED_TRACE(std::string(storebuilder::FormatName(f)) + (withMap ? "" : ", no map"));
            testsupport::TempDir dir;
            storebuilder::StoreSpec spec;
            spec.format = f;
            if (!withMap) spec.damage.push_back(storebuilder::Damage::DropDataBlockOf(0x61));
            const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));
            std::string why;
            auto r = readertest::OpenStandard(dir.file("store.pst"), f == Format::Ansi ? 1 : 2,
                                              f == Format::Unicode4K ? 3 : 0, dir, &why);
            ASSERT_TRUE(r) << why;
            ASSERT_EQ(r->LoadNamedPropertyMap(), withMap ? 1 : 0);
            ASSERT_EQ(r->m_ppNamedProps != nullptr, withMap);
            r->BuildFolderHierarchy();
            EXPECT_EQ(r->m_storeRecordKey.pData, m.recordKey);
            EXPECT_EQ(r->m_storeRecordKey.cbData, m.recordKey.size());

            // The appointment's location is a named property (LID 0x8208).
            const auto* calendar = m.FindFolder("Calendar");
            ASSERT_TRUE(calendar && !calendar->items.empty());
            const std::uint64_t nid = calendar->items[0].nid;
            SubnodeList subnodes;
            const BlockRef sub = r->FindNodeSubnodeBlock(nid);
            if (sub.found) r->ReadSubnodeTree(sub, subnodes);
            const PropertyRows rows = r->ReadPropertyBlock(r->m_ppNamedProps.get(),
                                                           r->m_nodes[r->FindNodeIndex(nid)].bidData, &subnodes);
            ASSERT_EQ(rows.size(), 1u);
            const PropertyValue* location = nullptr;
            int named = 0, unresolved = 0;
            for (const auto& v : rows[0].ppValues) {
                if (v.nPropId == 0x8208) location = &v;
                if (v.nPropId >= 0x8000 && v.nPropId < 0x10000) ++named;
                if (v.nPropId == store::ltp::kUnresolvedPropId) ++unresolved;
            }
            if (withMap) {
                ASSERT_NE(location, nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(location->Bytes().data()), location->Bytes().size()),
                          f == Format::Ansi ? std::string("Room 4.01") : std::string("R\0o\0o\0m\0 \0""4\0.\0""0\0""1\0", 18));
            } else {
                EXPECT_EQ(location, nullptr);
                // Without the map a named property's id means nothing: its
                // stored index is never taken for some property's LID.
                EXPECT_EQ(named, 0);
                EXPECT_GT(unresolved, 0);
            }
            // The tree is built either way.
            EXPECT_NE(DumpLineCount(*r), 0u);
        }
    }
}

// A folder's listing is read by several threads and handed out in chain
// order: the rows are those of one thread, row for row, and a stop (the row
// sink's or the busy flag's) ends the rows at once.
TEST(BuilderStore, ListingOnManyThreadsIsTheListingOnOne) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.bulkMessages = 11000;  // Inbox: 4400 items, more than the read-ahead holds
    spec.encoding = Encoding::Permute;
    storebuilder::WriteStore(spec, dir.file("bulk.pst"));
    std::string why;
    auto r = readertest::OpenStandard(dir.file("bulk.pst"), 2, 1, dir, &why);
    ASSERT_TRUE(r) << why;
    r->BuildFolderHierarchy();

    using Rows = std::vector<std::pair<std::size_t, std::u16string>>;
    auto list = [&](std::size_t folder, unsigned threads, std::size_t stopAfter, BusyFlag* busy) {
        Rows rows;
        const std::size_t n = r->ForEachListedItem(
            folder,
            [&](const ItemSummary& s, std::size_t node) {
                rows.emplace_back(node, s.Subject + u"|" + s.Delivered + u"|" + (s.HasAttachment ? u"a" : u""));
                if (busy && rows.size() == stopAfter) busy->RequestStop();
                return busy || rows.size() < stopAfter;
            },
            threads);
        EXPECT_EQ(n, rows.size());
        return rows;
    };
    std::size_t folders = 0, largest = 0, largestFolder = 0;
    for (std::size_t i = 0; i < r->m_nodes.size(); ++i) {
        if (PstClass::NidType(r->m_nodes[i].nid) != 2 || r->m_nodes[i].iFirstChild < 0) continue;
        const Rows one = list(i, 1, SIZE_MAX, nullptr);
        EXPECT_EQ(list(i, 4, SIZE_MAX, nullptr), one) << i;
        if (one.size() > largest) largest = one.size(), largestFolder = i;
        ++folders;
    }
    EXPECT_GT(folders, 4u);
    ASSERT_EQ(largest, 4400u);

    const Rows all = list(largestFolder, 4, SIZE_MAX, nullptr);
    EXPECT_EQ(list(largestFolder, 4, 3000, nullptr), Rows(all.begin(), all.begin() + 3000));
    BusyFlag busy;
    ASSERT_TRUE(busy.BeginOperation());
    r->SetBusyFlag(&busy);
    EXPECT_EQ(list(largestFolder, 4, 1500, &busy), Rows(all.begin(), all.begin() + 1500));
    r->SetBusyFlag(nullptr);
    EXPECT_TRUE(r->Faults().empty());
}

}  // namespace
