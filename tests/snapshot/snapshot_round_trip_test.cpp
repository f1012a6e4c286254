// A snapshot of a scan, loaded by another host with another temporary
// folder, gives a reader that shows what the scanned one showed: the same
// tree and listings (Standard, Advanced) or carved items (Deep), on builder
// stores of every layout and on a real store. The spill file is made anew in
// the new temporary folder; the path the snapshot names is never touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

SnapshotData Parse(const std::string& path) {
    platform::RwFile file;
    EXPECT_TRUE(file.Open(path, platform::RwFile::Mode::ReadOnly));
    SnapshotData d;
    std::string why;
    EXPECT_TRUE(ParseSnapshot(file, d, &why)) << why;
    return d;
}

// What a scan of each mode shows, in the tree dump's lines.
std::string Shown(PstClass& r, int mode) {
    switch (mode) {
        case 1: return DumpFolderTree(r, "store", true);
        case 2: return DumpAdvancedTree(r, "store", true);
        default: return DumpCarvedItems(r, "store", true);
    }
}

std::unique_ptr<PstClass> Scan(const std::string& store, int fileType, int encoding, int mode,
                               const testsupport::TempDir& dir) {
    std::unique_ptr<PstClass> r;
    if (mode == 1) {
        r = readertest::OpenStandard(store, fileType, encoding, dir);
        if (!r || r->LoadNamedPropertyMap() < 0) return nullptr;
        r->BuildFolderHierarchy();
    } else if (mode == 2) {
        r = recoverytest::OpenAdvanced(store, fileType, encoding, dir);
    } else {
        r = recoverytest::OpenDeep(store, fileType, encoding);
    }
    return r;
}

void ExpectRoundTrip(const std::string& store, int fileType, int encoding, int mode) {
    testsupport::TempDir scanDir, loadDir;
    auto live = Scan(store, fileType, encoding, mode, scanDir);
    ASSERT_TRUE(live);
    const std::string shown = Shown(*live, mode);
    ASSERT_FALSE(shown.empty());
    const RunSettings settings = snapshottest::ScanSettingsOf(store, fileType, encoding, mode);
    const std::string snap = scanDir.file("scan.OSTQRV");
    ASSERT_EQ(snapshottest::Save(snap, settings, live.get()), "");

    // The file holds the reader's results as they were.
    const SnapshotData d = Parse(snap);
    EXPECT_EQ(d.settings, settings);
    EXPECT_EQ(d.fileSize, live->m_nFileSize);
    EXPECT_EQ(d.state.nodes, live->m_nodes);
    const std::map<std::uint64_t, std::uint64_t> index(live->m_blockIndexMap.begin(), live->m_blockIndexMap.end());
    EXPECT_EQ(d.state.blockIndexMap, index);
    EXPECT_EQ(d.state.carvedItems, live->m_carvedItems);
    const std::string spill = mode == 3 ? std::string() : Slurp(live->m_spillFile.Path());
    EXPECT_EQ(d.state.blockEntries.size() * BlockEntry::kSize, spill.size());
    EXPECT_EQ(d.storedSpillPath, mode == 3 ? std::string() : live->m_spillFile.Path());
    // The named-property map is not in the file: the load reads it again,
    // in Deep mode too (carved items name their named values through it).
    const std::size_t namedEntries = live->m_ppNamedProps ? live->m_ppNamedProps->Entries().size() : 0;
    live.reset();  // the store is locked while a reader holds it

    // Whatever lies at the stored spill path now stays as it is.
    if (!d.storedSpillPath.empty()) {
        std::ofstream(d.storedSpillPath, std::ios::trunc) << "not yours";
    }
    ReaderHost host;
    const std::string folder = loadDir.file("QuarvOSTRecTmpv2") + "/";
    std::filesystem::create_directory(folder);
    snapshottest::Report report;
    ASSERT_TRUE(snapshottest::Load(host, snap, folder, report)) << ::testing::PrintToString(report.lines);
    EXPECT_TRUE(report.boxes.empty());
    EXPECT_EQ(Shown(*host.Reader(), mode), shown);
    EXPECT_EQ(host.Reader()->m_ppNamedProps ? host.Reader()->m_ppNamedProps->Entries().size() : 0, namedEntries);
    if (!d.storedSpillPath.empty()) {
        EXPECT_EQ(Slurp(d.storedSpillPath), "not yours");
    }
    if (mode != 3) {
        EXPECT_EQ(host.SpillPath(), folder + SpillFileName(mode));
        EXPECT_EQ(Slurp(host.SpillPath()), spill);
    }

    // A snapshot of the restored reader holds the same results.
    const std::string again = loadDir.file("again.OSTQRV");
    ASSERT_EQ(snapshottest::Save(again, host.ScanSettings(), host.Reader()), "");
    const SnapshotData e = Parse(again);
    EXPECT_EQ(e.state.nodes, d.state.nodes);
    EXPECT_EQ(e.state.blockEntries, d.state.blockEntries);
    EXPECT_EQ(e.state.blockIndexMap, d.state.blockIndexMap);
    EXPECT_EQ(e.state.carvedItems, d.state.carvedItems);
}

struct Case {
    Format format;
    Encoding encoding;
    int mode;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << storebuilder::FormatName(c.format) << "_" << storebuilder::EncodingName(c.encoding) << "_mode"
        << c.mode;
}

class SnapshotRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(SnapshotRoundTrip, ReloadShowsWhatTheScanShowed) {
    const Case c = GetParam();
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.format = c.format;
    spec.encoding = c.encoding;
    storebuilder::WriteStore(spec, dir.file("store.ost"));
    const int encoding = c.format == Format::Unicode4K ? 3 : static_cast<int>(c.encoding);
    ExpectRoundTrip(dir.file("store.ost"), c.format == Format::Ansi ? 1 : 2, encoding, c.mode);
}

// Standard and Advanced on every layout; Deep where it reads blocks (not the
// cyclic encoding, not the 4096-page format, as the settings dialog allows).
std::vector<Case> Cases() {
    std::vector<Case> v;
    for (Format f : {Format::Ansi, Format::Unicode, Format::Unicode4K})
        for (Encoding e : {Encoding::None, Encoding::Permute, Encoding::Cyclic}) {
            v.push_back({f, e, 1});
            v.push_back({f, e, 2});
            if (f != Format::Unicode4K && e != Encoding::Cyclic) v.push_back({f, e, 3});
        }
    return v;
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, SnapshotRoundTrip, ::testing::ValuesIn(Cases()));

TEST(SnapshotCorpus, SampleOstReloadsInEveryMode) {
    const std::string store = std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost";
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        ExpectRoundTrip(store, 2, 1, mode);
    }
}

}  // namespace
