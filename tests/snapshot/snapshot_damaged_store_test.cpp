// Snapshots of damaged stores, through ostdump's --save-snapshot and
// --load-snapshot (the window's Save and Load code): a snapshot saved after a
// scan of a damaged builder store loads against the same, unchanged file,
// and the loaded tree and item listing are the scan's, row for row, in each
// mode, from the snapshot as it is saved and from its older form (no
// identifying regions, no kept path, no checksum). Then stores in folders
// whose names hold Cyrillic, Japanese and accented Latin letters, a space and
// a quote: saved and loaded in each mode, through ostdump and as the window
// does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <optional>

#include "snapshot/snapshot_support.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

using storebuilder::Encoding;
using storebuilder::Format;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A word for the shell, whatever bytes it holds.
std::string Quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct ToolRun {
    std::string out;
    int rc = -1;
};

ToolRun Ostdump(const std::string& args) {
    ToolRun r;
    r.out = testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump " + args + " 2>/dev/null", &r.rc);
    return r;
}

const char* ModeName(int mode) { return mode == 1 ? "standard" : mode == 2 ? "advanced" : "deep"; }

// Scans `store` in `mode` with its listing and saves the snapshot; the
// listing, or nothing when the scan fails on this store.
std::optional<std::string> ScanAndSave(const std::string& store, int fileType, int encoding, int mode,
                                       const std::string& snapshot) {
    const ToolRun scan = Ostdump("--mode " + std::string(ModeName(mode)) + " --file-type " + std::to_string(fileType) +
                             " --encoding " + std::to_string(encoding) + " --items --save-snapshot " +
                             Quote(snapshot) + " " + Quote(store));
    if (scan.rc != 0) return std::nullopt;
    return scan.out;
}

// Loads `snapshot` with the listing; `store` is ostdump's STORE when given.
ToolRun Load(const std::string& snapshot, const std::string& store = {}) {
    return Ostdump("--load-snapshot " + Quote(snapshot) + " --items" + (store.empty() ? "" : " " + Quote(store)));
}

struct DamageCase {
    const char* name;
    Format format;
    std::function<void(storebuilder::StoreSpec&)> spec;       // damage the builder writes
    std::function<void(std::string& image)> after = nullptr;  // damage done to the file
    std::uint64_t bulk = 0;  // generated mails instead of the standard content
};

// `bytes` zero bytes put in at `at` thousandths of the file: everything after
// lies that much further on.
void ShiftTail(std::string& image, std::uint32_t permille, std::size_t bytes) {
    const std::size_t at = image.size() / 1000 * permille / 512 * 512;
    image.insert(at, bytes, '\0');
}

std::vector<DamageCase> DamageCases() {
    auto named = [](const char* damage) {
        return [damage](storebuilder::StoreSpec& s) { ASSERT_TRUE(storebuilder::ParseDamage(damage, &s.damage)); };
    };
    auto none = [](storebuilder::StoreSpec&) {};
    std::vector<DamageCase> v;
    for (Format f : {Format::Unicode, Format::Ansi}) {
        v.push_back({"scribble-1pct", f, named("scribble-1pct")});
        // Enough items that a damaged page leaves most of them.
        v.push_back({"scribble-1pct", f, named("scribble-1pct"), nullptr, 400});
        v.push_back({"zeroed page", f, named("zero-leaf"), nullptr, 400});
        v.push_back({"flipped byte", f, none, [](std::string& image) { image[image.size() / 2 + 100] ^= 0x5A; }, 400});
        // The first allocation map's page type: a search for the store's
        // start would find it elsewhere.
        v.push_back({"flipped byte in the first allocation map", f, none, [f](std::string& image) {
                         image[f == Format::Ansi ? 0x45F4 : 0x45F0] ^= 0x01;
                     }});
        v.push_back({"shifted tail", f, none, [](std::string& image) { ShiftTail(image, 600, 4096); }, 400});
        v.push_back({"cut-80", f, named("cut-80")});
    }
    return v;
}

TEST(SnapshotOfADamagedStore, LoadsWithTheScansListingInEveryModeAndBothFormats) {
    testsupport::TempDir dir;
    int loaded[4] = {};  // scans that listed items, by mode
    int n = 0;
    for (const DamageCase& c : DamageCases()) {
        storebuilder::StoreSpec spec;
        spec.format = c.format;
        spec.encoding = Encoding::Permute;
        spec.bulkMessages = c.bulk;
        c.spec(spec);
        const std::string store = dir.file("damaged" + std::to_string(n++) + ".ost");
        storebuilder::WriteStore(spec, store);
        if (c.after) {
            std::string image = Slurp(store);
            c.after(image);
            std::ofstream(store, std::ios::binary | std::ios::trunc) << image;
        }
        const int fileType = c.format == Format::Ansi ? 1 : 2;
        for (int mode : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.name) + " " + storebuilder::FormatName(c.format) + " " + ModeName(mode));
            const std::string snapshot = dir.file("snap.OSTQRV");
            const std::optional<std::string> scanned = ScanAndSave(store, fileType, 1, mode, snapshot);
            if (!scanned) continue;  // the scan itself gave up on this damage: nothing to save
            const std::string older = dir.write("older.OSTQRV", snapshottest::OlderForm(Slurp(snapshot)));
            ASSERT_LT(Slurp(older).size(), Slurp(snapshot).size());
            for (const std::string& s : {snapshot, older}) {
                SCOPED_TRACE(s);
                const ToolRun load = Load(s);
                EXPECT_EQ(load.rc, 0);
                EXPECT_EQ(load.out, *scanned);
            }
            loaded[mode] += scanned->find("\nitem\t") != std::string::npos;
        }
    }
    // Items are listed after every damage in Advanced and Deep mode; Standard
    // gives up on some (a shifted B-tree, a lost leaf of it).
    EXPECT_GE(loaded[1], 8);
    EXPECT_GE(loaded[2], 12);
    EXPECT_EQ(loaded[3], 14);
}

// A snapshot against another store of the same size is refused, in the
// older format too; against a copy of its store at another path (STORE) it
// loads as from the path it records.
TEST(SnapshotOfADamagedStore, AnotherStoreOfTheSameSizeIsRefusedACopyLoads) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.encoding = Encoding::Permute;
    spec.bulkMessages = 400;
    ASSERT_TRUE(storebuilder::ParseDamage("scribble-1pct", &spec.damage));
    const std::string store = dir.file("a.ost");
    storebuilder::WriteStore(spec, store);
    spec.encoding = Encoding::None;
    const std::string other = dir.file("b.ost");
    storebuilder::WriteStore(spec, other);
    ASSERT_EQ(std::filesystem::file_size(store), std::filesystem::file_size(other));
    std::filesystem::copy_file(store, dir.file("copy.ost"));
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(ModeName(mode));
        const std::string snapshot = dir.file("a.OSTQRV");
        const std::optional<std::string> scanned = ScanAndSave(store, 2, 1, mode, snapshot);
        ASSERT_TRUE(scanned);
        const std::string older = dir.write("older.OSTQRV", snapshottest::OlderForm(Slurp(snapshot)));
        for (const std::string& s : {snapshot, older}) {
            const ToolRun refused = Load(s, other);
            EXPECT_EQ(refused.rc, 1);
            EXPECT_EQ(refused.out, "");
            std::string copied = Load(s, dir.file("copy.ost")).out;
            // The root is labelled with the store loaded.
            const std::string from = dir.file("copy.ost"), to = store;
            if (const auto at = copied.find(from); at != std::string::npos) copied.replace(at, from.size(), to);
            EXPECT_EQ(copied, *scanned);
        }
    }
}

// What a folder holds, file by file: relative path and contents, with the
// MIME boundaries (random in every run) made one.
std::map<std::string, std::string> Files(const std::string& folder) {
    static const std::regex kBoundary("__=_Part_Boundary_[0-9]+_[0-9.]+");
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out[std::filesystem::relative(e.path(), folder).string()] =
                std::regex_replace(Slurp(e.path().string()), kBoundary, "BOUNDARY");
    return out;
}

// --save after a load writes what it writes after the scan, file for file.
TEST(SnapshotOfADamagedStore, SavesAfterALoadAsAfterTheScan) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.encoding = Encoding::Permute;
    ASSERT_TRUE(storebuilder::ParseDamage("scribble-1pct", &spec.damage));
    const std::string store = dir.file("store.ost");
    storebuilder::WriteStore(spec, store);
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(ModeName(mode));
        const std::string m = std::to_string(mode), snapshot = dir.file("s" + m + ".OSTQRV");
        const ToolRun scan = Ostdump("--mode " + std::string(ModeName(mode)) + " --file-type 2 --encoding 1 --save " +
                                     Quote(dir.file("scan" + m)) + " --save-snapshot " + Quote(snapshot) + " " +
                                     Quote(store));
        ASSERT_NE(scan.out.find("\ntotal\t"), std::string::npos) << scan.out;
        ToolRun load = Ostdump("--load-snapshot " + Quote(snapshot) + " --save " + Quote(dir.file("load" + m)));
        EXPECT_EQ(load.rc, scan.rc);
        for (std::size_t at; (at = load.out.find(dir.file("load" + m))) != std::string::npos;)
            load.out.replace(at, dir.file("load" + m).size(), dir.file("scan" + m));
        EXPECT_EQ(load.out, scan.out);
        const auto saved = Files(dir.file("scan" + m));
        EXPECT_FALSE(saved.empty());
        EXPECT_TRUE(Files(dir.file("load" + m)) == saved);
    }
}

// A snapshot that cannot be written (its folder is missing) is told last:
// the tree, the saved items and the total line come as without it, and the
// exit status is 1, also over the 2 of a save with damaged items.
TEST(SnapshotOfADamagedStore, ASnapshotThatCannotBeWrittenLeavesTheRestOfTheRun) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.encoding = Encoding::Permute;
    ASSERT_TRUE(storebuilder::ParseDamage("scribble-1pct", &spec.damage));
    // And a byte changed inside the first Inbox mail's heap, which every mode
    // reads and checks: where the noise falls depends on the content.
    {
        storebuilder::Bytes image;
        const storebuilder::Manifest built = storebuilder::BuildStoreImage(spec, &image);
        const storebuilder::FolderInfo* inbox = built.FindFolder(storebuilder::folder::Inbox);
        ASSERT_TRUE(inbox && !inbox->items.empty());
        std::uint64_t bid = 0;
        for (const storebuilder::NodeRecord& n : built.nodes)
            if (n.nid == inbox->items.front().nid) bid = n.bidData;
        for (const storebuilder::BlockRecord& b : built.blocks)
            if (b.bid == bid && (bid & 2) == 0) spec.damage.push_back(storebuilder::Damage::Flip({b.ib + b.cb / 2}));
        ASSERT_EQ(spec.damage.size(), 2u);
    }
    const std::string store = dir.file("store.ost");
    storebuilder::WriteStore(spec, store);
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(ModeName(mode));
        const std::string m = std::to_string(mode);
        const std::string scan = "--mode " + std::string(ModeName(mode)) + " --file-type 2 --encoding 1 --items --save ";
        const ToolRun plain = Ostdump(scan + Quote(dir.file("plain" + m)) + " " + Quote(store));
        ToolRun failing = Ostdump(scan + Quote(dir.file("failing" + m)) + " --save-snapshot " +
                                  Quote(dir.file("missing/s.OSTQRV")) + " " + Quote(store));
        EXPECT_EQ(failing.rc, 1);
        EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
        for (std::size_t at; (at = failing.out.find(dir.file("failing" + m))) != std::string::npos;)
            failing.out.replace(at, dir.file("failing" + m).size(), dir.file("plain" + m));
        EXPECT_NE(plain.out.find("\nfolder\t"), std::string::npos) << plain.out;
        EXPECT_NE(plain.out.find("\ntotal\t"), std::string::npos) << plain.out;
        EXPECT_EQ(failing.out, plain.out);
        EXPECT_EQ(plain.rc, 2);  // damaged items: the snapshot's 1 stands over it
    }
}

// Store paths the ANSI code page cannot hold, and a space and a quote.
const char* const kFolders[] = {
    "Почта",
    "メール",
    "Boîte de réception",
    "it's \"my\" mail",
};

TEST(SnapshotPaths, AnyFolderNameSavesAndLoadsInEachMode) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.encoding = Encoding::Permute;
    int k = 0;
    for (const char* folder : kFolders) {
        const std::filesystem::path where = dir.path() / folder;
        std::filesystem::create_directory(where);
        const std::string store = (where / (std::string(folder) + " store.ost")).string();
        storebuilder::WriteStore(spec, store);
        for (int mode : {1, 2, 3}) {
            SCOPED_TRACE(std::string(folder) + " " + ModeName(mode));
            // Through ostdump, the snapshot beside the store.
            const std::string snapshot = (where / ("snap " + std::to_string(k++) + ".OSTQRV")).string();
            const std::optional<std::string> scanned = ScanAndSave(store, 2, 1, mode, snapshot);
            ASSERT_TRUE(scanned);
            ASSERT_NE(scanned->find(store), std::string::npos);
            const ToolRun load = Load(snapshot);
            EXPECT_EQ(load.rc, 0);
            EXPECT_EQ(load.out, *scanned);

            // As the window does, with the path as the window holds it.
            ReaderHost host;
            const std::string temp = dir.file("tmp" + std::to_string(k)) + "/";
            std::filesystem::create_directory(temp);
            snapshottest::Report report;
            ASSERT_TRUE(snapshottest::Load(host, snapshot, temp, report)) << ::testing::PrintToString(report.lines);
            EXPECT_EQ(host.ScanSettings().StorePath(), platform::Utf8ToUtf16(store));
            const std::string again = (where / "again.OSTQRV").string();
            report.lines.clear();
            ASSERT_EQ(snapshottest::Save(again, host.ScanSettings(), host.Reader()), "");
            host.Delete(true);
            const ToolRun reloaded = Load(again);
            EXPECT_EQ(reloaded.out, *scanned);
        }
    }
}

// A folder name that is no UTF-8 (as a file system written by another
// system may hold): the path comes back byte for byte.
TEST(SnapshotPaths, APathThatIsNoUtf8LoadsBack) {
    testsupport::TempDir dir;
    const std::string where = dir.file("caf\xE9 \xFF");
    std::filesystem::create_directory(where);
    const std::string store = where + "/store.ost";
    storebuilder::StoreSpec spec;
    storebuilder::WriteStore(spec, store);
    const std::optional<std::string> scanned = ScanAndSave(store, 2, 0, 1, where + "/snap.OSTQRV");
    ASSERT_TRUE(scanned);
    const ToolRun load = Load(where + "/snap.OSTQRV");
    EXPECT_EQ(load.rc, 0);
    EXPECT_EQ(load.out, *scanned);
}

}  // namespace
