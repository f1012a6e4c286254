// What a scan passed over is logged after it: a Standard scan that skips a
// refused B-tree page still succeeds, and the log says which page and why.
#include "scan/fault_log.h"

#include <fstream>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "scan/item_saving.h"
#include "scan/open_store.h"
#include "scan/standard_tree.h"
#include "store/ndb/block_trailer.h"
#include "store/pst_class.h"
#include "storebuilder/crc.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace {

namespace sb = storebuilder;

class RecordingReport : public ScanReport {
public:
    void LogLine(const CString& text) override { lines.push_back(platform::Utf16ToUtf8(text)); }
    void MessageBox(const CString&) override {}
    std::vector<std::string> lines;
};

class NoTree : public FolderTreeSink {
public:
    HTREEITEM InsertFolder(HTREEITEM, const CString&, int, std::size_t) override {
        return reinterpret_cast<HTREEITEM>(&m_item);
    }
    void SetFolderCount(HTREEITEM, std::uint64_t) override {}
    void CheckFolder(HTREEITEM) override {}
    void Progress(std::uint64_t) override {}

private:
    int m_item = 0;
};

// The Standard scan's store side, as the window runs it; its log lines after
// the tree is built.
std::vector<std::string> StandardScanLog(const std::string& path, const testsupport::TempDir& dir) {
    OpenJob job;
    job.path = platform::Utf8ToUtf16(path);
    job.settings.SetFileType(2);
    job.settings.SetRecoveryMode(1);
    job.settings.SetEncryption(0);
    job.spillPath = dir.file("stdTmp.txt");
    PstClass reader;
    RecordingReport report;
    if (!OpenStoreStandard(reader, job, report)) return {"open failed"};
    NoTree tree;
    BuildStandardTree(reader, job.path, tree, nullptr);
    RecordingReport faults;
    LogReaderFaults(reader, faults);
    return faults.lines;
}

// The first 512-byte page where two images differ, as the reader names it.
std::string FirstChangedPage(const sb::Bytes& a, const sb::Bytes& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    char text[32];
    std::snprintf(text, sizeof text, "0x%zx", at / 512 * 512);
    return text;
}

TEST(FaultLog, AStandardScanNamesTheBTreePageItSkippedAndCountsWhatItSkipped) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    sb::Bytes healthy, damaged;
    const sb::Manifest built = sb::BuildStoreImage(spec, &healthy);
    spec.damage = {sb::Damage::ZeroLeaf()};
    sb::BuildStoreImage(spec, &damaged);
    const std::string page = FirstChangedPage(healthy, damaged);
    auto items = [&](const std::string& name) {
        for (const sb::FolderInfo& f : built.folders)
            if (f.name == name) return std::to_string(f.items.size()) + " items";
        return std::string("no such folder");
    };

    EXPECT_EQ(StandardScanLog(dir.write("healthy.ost", std::string(healthy.begin(), healthy.end())), dir),
              std::vector<std::string>{});
    const std::string path = dir.write("damaged.ost", std::string(damaged.begin(), damaged.end()));
    const std::vector<std::string> log = StandardScanLog(path, dir);
    // The leaf held the entries of three folders: each is named from its
    // parent's list of subfolders, with the count of items that list gives.
    const std::string lost = "its entry in the store's node index is lost";
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Skipped: page type 0x00 at " + page + ", expected 0x81",
                       "Skipped: folder 0x8182 in \"Top of Information Store\" (1 item): " + lost,
                       "Skipped: folder \"Bodies and addresses\" in \"Top of Information Store\" (" + items("Bodies and addresses") + "): " + lost,
                       "Skipped: folder \"Meetings\" in \"Top of Information Store\" (" + items("Meetings") + "): " + lost,
                       "Damaged parts skipped: 4."}));

    // ostdump prints the same lines on standard error, after its own output.
    int rc = -1;
    const std::string err = testsupport::RunCommand("'" OSTR_TOOLS_DIR "/ostdump' --tree '" + path + "' 2>&1 >/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    std::string joined;
    for (const std::string& line : log) joined += line + "\n";
    EXPECT_EQ(err, joined);
}

// Past the faults the reader keeps, the count line says how many there were.
TEST(FaultLog, MoreFaultsThanTheReaderKeepsAreCounted) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.bulkMessages = 3000;
    sb::Bytes image;
    sb::BuildStoreImage(spec, &image);
    // The page type of every leaf page of the node B-tree inverted: each one
    // is refused, and the tree's root still leads to the rest.
    std::vector<std::uint64_t> leafTypes;
    for (std::size_t at = 0; at + 512 <= image.size(); at += 512)
        if (image[at + 496] == 0x81 && image[at + 497] == 0x81 && image[at + 491] == 0) leafTypes.push_back(at + 496);
    ASSERT_GT(leafTypes.size(), 64u);
    spec.damage = {sb::Damage::Flip(leafTypes)};
    sb::BuildStoreImage(spec, &image);
    const std::vector<std::string> log =
        StandardScanLog(dir.write("scribbled.ost", std::string(image.begin(), image.end())), dir);
    ASSERT_EQ(log.size(), 65u) << (log.empty() ? "" : log.back());
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(log[i].rfind("Skipped: ", 0), 0u) << log[i];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log[64], m, std::regex("Damaged parts skipped: ([0-9]+) \\(the first 64 are listed above\\)\\.")))
        << log[64];
    EXPECT_GT(std::stoul(m[1]), 64u);
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

std::string Ostdump(const std::string& args, int* rc) {
    return testsupport::RunCommand("'" OSTR_TOOLS_DIR "/ostdump' " + args + " 2>/dev/null", rc);
}

}  // namespace

// A node B-tree leaf destroyed (zeroed), or hit by a few bytes of noise
// that leave it a page of the right type but one that fails its CRC: the
// messages whose entries it held are still named by their folder's contents
// table. In Standard and Advanced mode, ANSI and Unicode, they stay rows
// (unreadable ones where the entry is gone, read as ever where only its
// parent link is), the folder's count includes them, and the save says for
// each one it cannot write that it failed and why. The intact store lists
// as before. A snapshot of such a scan is loaded with the same rows (the
// damaged-store snapshot tests).
TEST(FaultLog, MessagesWhoseNodeEntriesAreLostStayRowsAndFailOnSave) {
    testsupport::TempDir dir;
    enum class Hit { Leaf, NodeId, ParentLink };
    struct Damage {
        const char* name;
        Hit hit;
    };
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        sb::StoreSpec spec;
        spec.format = format;
        spec.bulkMessages = 600;
        sb::Bytes healthy, zeroed;
        sb::BuildStoreImage(spec, &healthy);
        spec.damage = {sb::Damage::ZeroLeaf()};
        sb::BuildStoreImage(spec, &zeroed);
        // The leaf the builder zeroes starts where the images first differ.
        std::size_t leaf = 0;
        while (leaf < healthy.size() && healthy[leaf] == zeroed[leaf]) ++leaf;
        ASSERT_LT(leaf, healthy.size());
        // Its second entry: the node id first, the parent's id at 24 (ANSI 12).
        const bool ansi = format == sb::Format::Ansi;
        const std::size_t entry = leaf + (ansi ? 16 : 32);
        auto invert = [&](std::size_t at, std::size_t n) {
            sb::Bytes image = healthy;
            for (std::size_t k = 0; k < n; ++k) image[at + k] ^= 0xA5;
            return image;
        };
        const sb::Bytes noNid = invert(entry, 4), noParent = invert(entry + (ansi ? 12 : 24), 4);
        const std::string good = dir.write("healthy.ost", std::string(healthy.begin(), healthy.end()));
        const std::string fileType = ansi ? "1" : "2";
        for (const Damage& d : {Damage{"zeroed leaf", Hit::Leaf}, Damage{"noise over a node id", Hit::NodeId},
                                Damage{"noise over a parent link", Hit::ParentLink}}) {
            const sb::Bytes& image = d.hit == Hit::Leaf ? zeroed : d.hit == Hit::NodeId ? noNid : noParent;
            const std::string bad = dir.write("damaged.ost", std::string(image.begin(), image.end()));
            for (const char* mode : {"standard", "advanced"}) {
                SCOPED_TRACE(std::string(sb::FormatName(format)) + ", " + d.name + ", " + mode);
                const std::string opts = std::string("--file-type ") + fileType + " --mode " + mode + " ";
                int rc = -1;
                const std::string goodItems = Ostdump(opts + "--items '" + good + "'", &rc);
                ASSERT_EQ(rc, 0);
                const std::string badItems = Ostdump(opts + "--items '" + bad + "'", &rc);
                ASSERT_EQ(rc, 0);
                // Same folders with the same counts (the root is labelled
                // with the store's path), and at least as many item lines.
                std::vector<std::string> goodFolders = LinesStarting(goodItems, "folder\t");
                std::vector<std::string> badFolders = LinesStarting(badItems, "folder\t");
                ASSERT_FALSE(goodFolders.empty());
                ASSERT_FALSE(badFolders.empty());
                goodFolders.erase(goodFolders.begin());
                badFolders.erase(badFolders.begin());
                if (d.hit == Hit::Leaf) {
                    EXPECT_EQ(badFolders, goodFolders);
                }
                EXPECT_GE(LinesStarting(badItems, "item\t").size(), LinesStarting(goodItems, "item\t").size());
                EXPECT_EQ(LinesStarting(goodItems, "item\tunknown\t").size(), 0u);

                const std::string goodSave = Ostdump(opts + "--save '" + dir.file("good") + "' '" + good + "'", &rc);
                EXPECT_EQ(rc, 0);
                const std::size_t goodSaved = LinesStarting(goodSave, "saved\t").size();
                EXPECT_TRUE(LinesStarting(goodSave, "failed\t").empty());
                const std::string badSave = Ostdump(opts + "--save '" + dir.file("bad") + "' '" + bad + "'", &rc);
                std::filesystem::remove_all(dir.file("good"));
                std::filesystem::remove_all(dir.file("bad"));
                const std::vector<std::string> failed = LinesStarting(badSave, "failed\t");
                const std::size_t badSaved = LinesStarting(badSave, "saved\t").size();
                if (d.hit == Hit::ParentLink) {
                    // The orphan is read and saved where its folder lists it;
                    // its page fails its CRC, so it and the entries beside it
                    // are saved damaged, the page named.
                    EXPECT_EQ(rc, 2);
                    EXPECT_TRUE(failed.empty());
                    const std::vector<std::string> damaged = LinesStarting(badSave, "damaged\t");
                    EXPECT_FALSE(damaged.empty());
                    for (const std::string& line : damaged)
                        EXPECT_NE(line.find("its entry comes from a page that fails its check"), std::string::npos)
                            << line;
                    EXPECT_GE(badSaved + damaged.size(), goodSaved);
                    continue;
                }
                EXPECT_EQ(rc, 2);
                std::vector<std::string> nids;
                for (const std::string& line : failed) {
                    std::smatch m;
                    ASSERT_TRUE(std::regex_match(line, m, std::regex("failed\t(0x[0-9a-f]+)\t(.*)"))) << line;
                    if (m[2] != "its entry in the store's node index is lost") continue;
                    nids.push_back(m[1]);
                    // A message node id, not a row's place.
                    EXPECT_EQ(std::stoull(m[1], nullptr, 16) & 0x1F, 0x04u) << line;
                }
                ASSERT_FALSE(nids.empty());
                if (d.hit == Hit::Leaf) {
                    EXPECT_EQ(nids.size(), LinesStarting(badItems, "item\tunknown\tunknown\tunknown\t").size());
                }
                std::sort(nids.begin(), nids.end());
                EXPECT_EQ(std::unique(nids.begin(), nids.end()), nids.end());
                // Every message of the intact store is saved or named.
                EXPECT_GE(badSaved + LinesStarting(badSave, "damaged\t").size() + nids.size(), goodSaved);
            }
        }
    }
}

namespace {

// The node B-tree leaf pages of a 512-byte-page image, in file order.
std::vector<std::size_t> NodeLeaves(const sb::Bytes& image) {
    std::vector<std::size_t> leaves;
    for (std::size_t at = 0x4800; at + 512 <= image.size(); at += 512)
        if (image[at + 496] == 0x81 && image[at + 497] == 0x81 && image[at + 491] == 0) leaves.push_back(at);
    return leaves;
}

// An ostdump save run: its exit status, standard output and standard error.
struct SaveRun {
    int rc = -1;
    std::string out, err;
};
SaveRun SaveWith(const std::string& mode, const std::string& store, const testsupport::TempDir& dir) {
    SaveRun run;
    const std::string into = dir.file("saved-" + mode), err = dir.file("stderr-" + mode);
    std::filesystem::remove_all(into);
    run.out = testsupport::RunCommand("'" OSTR_TOOLS_DIR "/ostdump' --mode " + mode + " --save '" + into + "' '" +
                                          store + "' 2>'" + err + "'",
                                      &run.rc);
    std::ifstream in(err, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const std::size_t start = text.rfind('\n', end);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    return text.substr(first, end - first + 1);
}

}  // namespace

// A store whose file was cut short inside its node B-tree: the Advanced
// scan's sweep finds the leaves before the cut and nothing of the rest. It
// says what it can know it lost: the cut with both sizes, each folder whose
// entry was past the cut by the name and item count its parent's list of
// subfolders gives, a failed line for each message a contents table names
// and no node holds, and the save ends with status 2 and the line that items
// may be missing.
TEST(FaultLog, AStoreCutShortTellsInAdvancedWhatItLost) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.bulkMessages = 600;
    sb::Bytes image;
    const sb::Manifest m = sb::BuildStoreImage(spec, &image);
    const std::size_t whole = image.size();
    // The builder writes the node B-tree last: the cut keeps its first two
    // leaves (the store's own nodes and the first folders with their tables).
    const std::vector<std::size_t> leaves = NodeLeaves(image);
    ASSERT_GT(leaves.size(), 4u);
    // The last node id the second leaf holds: the nodes above it are lost.
    const std::size_t kept = leaves[1], entries = image[kept + 488];
    ASSERT_GT(entries, 0u);
    std::uint64_t lastKept = 0;
    for (std::size_t b = 0; b < 8; ++b) lastKept |= std::uint64_t{image[kept + (entries - 1) * 32 + b]} << (8 * b);
    image.resize(leaves[2]);
    const std::string store = dir.write("cut.ost", std::string(image.begin(), image.end()));

    const SaveRun run = SaveWith("advanced", store, dir);
    EXPECT_EQ(run.rc, 2);
    EXPECT_NE(run.err.find("Skipped: store cut short: the file holds " + std::to_string(leaves[2]) + " of the " +
                           std::to_string(whole) + " bytes its header names\n"),
              std::string::npos)
        << run.err;
    // Every folder past the cut whose parent's entry and list stand is named.
    std::size_t named = 0;
    for (const sb::FolderInfo& f : m.folders) {
        const sb::FolderInfo* parent = m.FindFolder(f.parentNid);
        // The parent's list of subfolders: its hierarchy table's node.
        if (f.nid <= lastKept || !parent || ((parent->nid & ~0x1Fu) | 0x0Du) > lastKept || !f.hasName ||
            !parent->hasName || parent->name.empty())
            continue;
        const std::string line = "Skipped: folder \"" + f.name + "\" in \"" + parent->name + "\" (" +
                                 std::to_string(f.items.size()) + (f.items.size() == 1 ? " item" : " items") +
                                 "): its entry in the store's node index is lost\n";
        EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
        ++named;
    }
    EXPECT_GT(named, 0u);
    // The messages past the cut that a standing contents table names fail
    // with the reason.
    const std::vector<std::string> failed = LinesStarting(run.out, "failed\t");
    EXPECT_FALSE(failed.empty());
    for (const std::string& line : failed)
        EXPECT_TRUE(
            std::regex_match(line, std::regex("failed\t0x[0-9a-f]+\tits entry in the store's node index is lost")))
            << line;
    EXPECT_EQ(LastLine(run.err), kItemsMayBeMissing);
}

// Node index pages that cannot be read, in each mode that reads the index:
// no save exits 0 when items were lost. Where the index lost entries, the
// save ends with status 2 and its last line on standard error says that
// items may be missing, also when every item listed was saved (a Standard
// scan that cannot read the tree at all ends with status 1).
TEST(FaultLog, NoSaveEndsWellAfterNodeIndexPagesAreLost) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        sb::Format format;
        std::uint64_t bulk;
        enum { ZeroLeaf, SpoilCount } damage;
    };
    const Case cases[] = {
        {"a zeroed leaf holding folders", sb::Format::Unicode, 0, Case::ZeroLeaf},
        {"a zeroed leaf holding folders (ANSI)", sb::Format::Ansi, 0, Case::ZeroLeaf},
        {"the store's only leaf zeroed (4 KiB pages)", sb::Format::Unicode4K, 0, Case::ZeroLeaf},
        {"a leaf's entry count spoiled", sb::Format::Unicode, 600, Case::SpoilCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sb::StoreSpec spec;
        spec.format = c.format;
        spec.bulkMessages = c.bulk;
        sb::Bytes healthy;
        const sb::Manifest m = sb::BuildStoreImage(spec, &healthy);
        sb::Bytes image = healthy;
        if (c.damage == Case::ZeroLeaf) {
            spec.damage = {sb::Damage::ZeroLeaf()};
            sb::BuildStoreImage(spec, &image);
        } else {
            const std::vector<std::size_t> leaves = NodeLeaves(image);
            ASSERT_GT(leaves.size(), 4u);
            image[leaves[3] + 488] = 0xFF;  // cEnt
        }
        ASSERT_NE(image, healthy);
        const std::string store = dir.write("damaged.ost", std::string(image.begin(), image.end()));
        for (const std::string mode : {"standard", "advanced"}) {
            SCOPED_TRACE(mode);
            const SaveRun run = SaveWith(mode, store, dir);
            const std::size_t written =
                LinesStarting(run.out, "saved\t").size() + LinesStarting(run.out, "damaged\t").size();
            ASSERT_NE(run.rc, 0) << written << " of " << m.ItemCount() << " items saved\n" << run.err;
            if (run.rc == 1) {
                EXPECT_EQ(mode, "standard");
                EXPECT_NE(run.err.find("node B-tree unreadable"), std::string::npos) << run.err;
                continue;
            }
            EXPECT_EQ(run.rc, 2);
            EXPECT_EQ(LastLine(run.err), kItemsMayBeMissing) << run.err;
            EXPECT_NE(run.err.find("Skipped: "), std::string::npos);
        }
    }
}

namespace {

// The B-tree leaf pages of a builder store's image (512-byte pages) of one
// tree, and their entries' first field (node id or block id) with the
// entry's place.
struct LeafPage {
    std::size_t at = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> entries;  // key, offset of the entry
};

std::vector<LeafPage> LeafPages(const sb::Bytes& image, sb::Format format, bool nodeTree) {
    const bool ansi = format == sb::Format::Ansi;
    const std::size_t cEnt = ansi ? 496 : 488, cLevel = ansi ? 499 : 491, ptype = ansi ? 500 : 496;
    const std::size_t entrySize = nodeTree ? (ansi ? 16 : 32) : (ansi ? 12 : 24);
    const std::uint8_t type = nodeTree ? 0x81 : 0x80;
    std::vector<LeafPage> out;
    for (std::size_t at = 0; at + 512 <= image.size(); at += 512) {
        if (image[at + ptype] != type || image[at + ptype + 1] != type || image[at + cLevel] != 0) continue;
        LeafPage page;
        page.at = at;
        for (std::size_t k = 0; k < image[at + cEnt] && (k + 1) * entrySize <= cEnt; ++k) {
            std::uint64_t key = 0;
            for (std::size_t b = 0; b < (ansi ? 4u : 8u); ++b)
                key |= static_cast<std::uint64_t>(image[at + k * entrySize + b]) << (8 * b);
            page.entries.emplace_back(key, at + k * entrySize);
        }
        out.push_back(std::move(page));
    }
    return out;
}

std::string HexOf(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

bool IsMessageNode(std::uint64_t nid) { return (nid & 0x1F) == 0x04; }

}  // namespace

// A block B-tree leaf spoiled (its type byte hit, as 16 bytes of noise at a
// page's end do), or one block left out of the block B-tree: the blocks are
// gone from the block index. Each message whose context block was among
// them fails, its failed line naming the block and what hung on it; each
// whose subnode tree (attachments, recipients, bodies) was among them is
// saved damaged, naming that block; in Standard and in Advanced, and the
// save ends with status 2. Nothing that lost a block is saved as whole.
TEST(FaultLog, ItemsWhoseBlocksLeftTheBlockIndexAreDamagedOrFailWithTheBlock) {
    testsupport::TempDir dir;
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        sb::StoreSpec spec;
        spec.format = format;
        sb::Bytes image;
        const sb::Manifest m = sb::BuildStoreImage(spec, &image);
        // The leaf that indexes the most message context blocks.
        const std::vector<LeafPage> leaves = LeafPages(image, format, false);
        // An Advanced scan carves the lost blocks of Deleted Items' messages
        // back: those messages are whole again there.
        const sb::FolderInfo* deleted = m.FindFolder("Deleted Items");
        ASSERT_TRUE(deleted);
        const LeafPage* spoilt = nullptr;
        std::vector<std::uint64_t> contexts, carved;
        for (const LeafPage& leaf : leaves) {
            std::vector<std::uint64_t> c, d;
            for (const auto& n : m.nodes)
                if (IsMessageNode(n.nid) && std::any_of(leaf.entries.begin(), leaf.entries.end(),
                                                        [&](const auto& e) { return e.first == n.bidData; }))
                    (n.nidParent == deleted->nid ? d : c).push_back(n.bidData);
            if (!spoilt || c.size() > contexts.size()) {
                spoilt = &leaf;
                contexts = c;
                carved = d;
            }
        }
        ASSERT_TRUE(spoilt);
        ASSERT_FALSE(contexts.empty());
        sb::Bytes spoiltImage = image;
        const std::size_t ptype = spoilt->at + (format == sb::Format::Ansi ? 500 : 496);
        spoiltImage[ptype] = spoiltImage[ptype + 1] = 0x3C;
        // A message with a subnode tree: its subnode block left out.
        std::uint64_t subnodeBlock = 0;
        for (const auto& n : m.nodes)
            if (IsMessageNode(n.nid) && n.bidSub != 0) {
                subnodeBlock = n.bidSub;
                break;
            }
        ASSERT_NE(subnodeBlock, 0u);
        spec.damage = {sb::Damage::DropBlock(subnodeBlock)};
        sb::Bytes droppedImage;
        sb::BuildStoreImage(spec, &droppedImage);

        const std::string fileType = format == sb::Format::Ansi ? "1" : "2";
        for (const bool dropped : {false, true}) {
            const sb::Bytes& bytes = dropped ? droppedImage : spoiltImage;
            const std::string store = dir.write("lost-blocks.ost", std::string(bytes.begin(), bytes.end()));
            for (const char* mode : {"standard", "advanced"}) {
                SCOPED_TRACE(std::string(sb::FormatName(format)) + ", " + mode +
                             (dropped ? ", subnode block dropped" : ", block leaf spoilt"));
                int rc = -1;
                const std::string save = Ostdump(std::string("--file-type ") + fileType + " --mode " + mode +
                                                     " --save '" + dir.file("out") + "' '" + store + "'",
                                                 &rc);
                std::filesystem::remove_all(dir.file("out"));
                EXPECT_EQ(rc, 2);
                const std::vector<std::string> failed = LinesStarting(save, "failed\t");
                const std::vector<std::string> damaged = LinesStarting(save, "damaged\t");
                if (dropped) {
                    EXPECT_TRUE(failed.empty()) << save;
                    EXPECT_TRUE(AnyLineHas(damaged, "block " + HexOf(subnodeBlock) +
                                                        " (the subnode tree of the message: attachments, recipients, "
                                                        "large values) is not in the block index"))
                        << save;
                    continue;
                }
                std::vector<std::uint64_t> lost = contexts;
                if (std::string(mode) == "standard") lost.insert(lost.end(), carved.begin(), carved.end());
                for (const std::uint64_t bid : lost)
                    EXPECT_TRUE(AnyLineHas(failed, "block " + HexOf(bid) +
                                                       " (the property context of the message: all its fields) is not "
                                                       "in the block index"))
                        << HexOf(bid) << "\n" << save;
                for (const std::string& line : failed)
                    EXPECT_EQ(line.find("the item could not be read"), std::string::npos) << line;
            }
        }
    }
}

// A node entry redirected to another message's data while its page's CRC
// stays as it was: the page fails its check, and the message read through
// that entry is saved damaged with the page named, in Standard and in
// Advanced (whose sweep takes the entry, no sound page naming the node), so
// no file passes for it unmarked. The entries beside it on that page are
// marked the same way: any of them may be noise.
TEST(FaultLog, AnItemWhoseNodeEntryComesFromAPageThatFailsItsCheckIsDamaged) {
    testsupport::TempDir dir;
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        const bool ansi = format == sb::Format::Ansi;
        sb::StoreSpec spec;
        spec.format = format;
        sb::Bytes image;
        sb::BuildStoreImage(spec, &image);
        // A leaf with two messages: the first one's data id becomes the second's.
        const std::vector<LeafPage> leaves = LeafPages(image, format, true);
        const LeafPage* leaf = nullptr;
        std::size_t from = 0, to = 0;
        std::uint64_t redirected = 0;
        for (const LeafPage& page : leaves) {
            std::vector<std::size_t> messages;
            for (const auto& [nid, at] : page.entries)
                if (IsMessageNode(nid)) messages.push_back(at);
            if (messages.size() < 2) continue;
            leaf = &page;
            from = messages[0];
            to = messages[1];
            for (const auto& [nid, at] : page.entries)
                if (at == from) redirected = nid;
            break;
        }
        ASSERT_TRUE(leaf);
        const std::size_t idSize = ansi ? 4 : 8;
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(to + idSize), idSize,
                    image.begin() + static_cast<std::ptrdiff_t>(from + idSize));
        const std::string store = dir.write("redirected.ost", std::string(image.begin(), image.end()));
        for (const char* mode : {"standard", "advanced"}) {
            SCOPED_TRACE(std::string(sb::FormatName(format)) + ", " + mode);
            int rc = -1;
            const std::string save = Ostdump(std::string("--file-type ") + (ansi ? "1" : "2") + " --mode " + mode +
                                                 " --save '" + dir.file("out") + "' '" + store + "'",
                                             &rc);
            std::filesystem::remove_all(dir.file("out"));
            EXPECT_EQ(rc, 2);
            const std::vector<std::string> damaged = LinesStarting(save, "damaged\t");
            EXPECT_TRUE(AnyLineHas(damaged, "node " + HexOf(redirected) +
                                                ": its entry comes from a page that fails its check (page "))
                << save;
            EXPECT_TRUE(AnyLineHas(damaged, " at " + HexOf(leaf->at) + ": CRC ")) << save;

            // A snapshot keeps no mark of the entry: its load finds the
            // failing page again, and the save says the same.
            const std::string snapshot = dir.file("redirected.snap");
            Ostdump(std::string("--file-type ") + (ansi ? "1" : "2") + " --mode " + mode + " --save-snapshot '" +
                        snapshot + "' '" + store + "'",
                    &rc);
            ASSERT_EQ(rc, 0);
            const std::string loaded =
                Ostdump("--load-snapshot '" + snapshot + "' --save '" + dir.file("out") + "' '" + store + "'", &rc);
            std::filesystem::remove_all(dir.file("out"));
            std::filesystem::remove(snapshot);
            EXPECT_EQ(rc, 2);
            EXPECT_EQ(LinesStarting(loaded, "damaged\t"), damaged);
        }
    }
}

// A message that cannot be loaded fails with the cause, as damaged lines
// name theirs: its context block gone from the block index (the block and
// what hung on it), or a context block whose heap signature was hit (the
// block, the check, and the block's failing CRC), in Standard and Advanced.
TEST(FaultLog, FailedLinesNameTheBlockAndTheCheck) {
    testsupport::TempDir dir;
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        sb::StoreSpec spec;
        spec.format = format;
        sb::Bytes image;
        const sb::Manifest m = sb::BuildStoreImage(spec, &image);
        // A mail of the Inbox (no Advanced carving brings its blocks back),
        // and where its context block lies.
        const sb::FolderInfo* inbox = m.FindFolder("Inbox");
        ASSERT_TRUE(inbox && !inbox->items.empty());
        const std::uint32_t nid = inbox->items.front().nid;
        std::uint64_t context = 0, at = 0;
        for (const auto& n : m.nodes)
            if (n.nid == nid) context = n.bidData;
        for (const auto& b : m.blocks)
            if (b.bid == context) at = b.ib;
        ASSERT_NE(context, 0u);
        ASSERT_NE(at, 0u);
        struct Case {
            const char* name;
            sb::Damage damage;
            std::string reason;
        };
        const std::vector<Case> cases = {
            {"context block dropped", sb::Damage::DropBlock(context),
             "block " + HexOf(context) + " (the property context of the message: all its fields) is not in the block index"},
            {"heap signature hit", sb::Damage::Flip({at + 2}),
             "block " + HexOf(context) + " holds no heap: its signature is 0x13, not 0xec; block " + HexOf(context)},
        };
        const std::string fileType = format == sb::Format::Ansi ? "1" : "2";
        for (const Case& c : cases) {
            spec.damage = {c.damage};
            sb::BuildStoreImage(spec, &image);
            const std::string store = dir.write("failing.ost", std::string(image.begin(), image.end()));
            for (const char* mode : {"standard", "advanced"}) {
                SCOPED_TRACE(std::string(sb::FormatName(format)) + ", " + c.name + ", " + mode);
                int rc = -1;
                const std::string save = Ostdump(std::string("--file-type ") + fileType + " --mode " + mode +
                                                     " --save '" + dir.file("out") + "' '" + store + "'",
                                                 &rc);
                std::filesystem::remove_all(dir.file("out"));
                EXPECT_EQ(rc, 2);
                const std::vector<std::string> failed = LinesStarting(save, "failed\t");
                ASSERT_EQ(failed.size(), 1u) << save;
                EXPECT_EQ(failed[0].rfind("failed\t" + HexOf(nid) + "\t" + c.reason, 0), 0u) << failed[0];
            }
        }
    }
}

namespace {

// Leaf page `page` of a 512-byte-page image with its CRC made right again,
// as a page that was written so would be.
void RedoPageCrc(sb::Bytes& image, std::size_t page, sb::Format format) {
    const bool ansi = format == sb::Format::Ansi;
    const std::uint32_t crc = sb::StoreCrc(&image[page], ansi ? 500 : 496);
    for (std::size_t b = 0; b < 4; ++b) image[page + (ansi ? 508 : 500) + b] = static_cast<std::uint8_t>(crc >> (8 * b));
}

// The image with the node entry of `nid` turned into one of another type,
// on a page that passes its check: the index lost the node.
sb::Bytes WithoutNodeEntry(sb::Bytes image, sb::Format format, std::uint64_t nid) {
    for (const LeafPage& page : LeafPages(image, format, true))
        for (const auto& [key, at] : page.entries)
            if (key == nid) {
                image[at] = static_cast<std::uint8_t>((image[at] & ~0x1Fu) | 0x01);
                RedoPageCrc(image, page.at, format);
                return image;
            }
    ADD_FAILURE() << "no node entry " << HexOf(nid);
    return image;
}

std::string TreeOf(const std::string& store, const std::string& mode, int* rc) {
    return Ostdump("--mode " + mode + " --tree '" + store + "'", rc);
}

}  // namespace

// A folder whose own context block left the block index (one block-index
// leaf lost takes it with it) is still named in its parent's list of
// subfolders: the tree, and the paths its items are saved under, keep that
// name, and a line says that the folder's own properties are lost. When the
// parent's list is lost too, it is "Folder #N", also with a line. Nothing of
// its items is lost: the save ends well. Standard and Advanced, both formats.
TEST(FaultLog, AFolderWhoseOwnPropertiesAreLostIsNamedByItsParentsList) {
    testsupport::TempDir dir;
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        sb::StoreSpec spec;
        spec.format = format;
        sb::Bytes image;
        const sb::Manifest m = sb::BuildStoreImage(spec, &image);
        const sb::FolderInfo* inbox = m.FindFolder("Inbox");
        ASSERT_TRUE(inbox && !inbox->items.empty());
        const std::uint32_t parentTable = (inbox->parentNid & ~0x1Fu) | 0x0Du;
        for (const bool listLost : {false, true}) {
            spec.damage = {sb::Damage::DropDataBlockOf(inbox->nid)};
            if (listLost) spec.damage.push_back(sb::Damage::DropDataBlockOf(parentTable));
            sb::BuildStoreImage(spec, &image);
            const std::string store = dir.write("nameless.ost", std::string(image.begin(), image.end()));
            for (const std::string mode : {"standard", "advanced"}) {
                SCOPED_TRACE(std::string(sb::FormatName(format)) + ", " + mode + (listLost ? ", list lost too" : ""));
                int rc = -1;
                const std::string tree = TreeOf(store, mode, &rc);
                ASSERT_EQ(rc, 0);
                const SaveRun run = SaveWith(mode, store, dir);
                EXPECT_EQ(run.rc, 0) << run.err;
                EXPECT_TRUE(LinesStarting(run.out, "damaged\t").empty()) << run.out;
                EXPECT_EQ(run.err.find(kItemsMayBeMissing), std::string::npos) << run.err;
                std::string shown = "Inbox";
                if (!listLost) {
                    EXPECT_NE(run.err.find("Skipped: folder \"Inbox\" in \"Top of Information Store\": its own "
                                           "properties are lost; its name comes from its parent's list of subfolders\n"),
                              std::string::npos)
                        << run.err;
                } else {
                    std::smatch found;
                    ASSERT_TRUE(std::regex_search(
                        run.err, found,
                        std::regex("Skipped: folder " + HexOf(inbox->nid) + " in \"Top of Information Store\": its own "
                                   "properties are lost; no folder's list of subfolders names it, and it is shown as "
                                   "\"(Folder #[0-9]+)\"\n")))
                        << run.err;
                    shown = found[1];
                }
                EXPECT_NE(tree.find("\t" + shown + "\t" + std::to_string(inbox->items.size()) + "\n"), std::string::npos)
                    << tree;
                std::size_t under = 0;
                for (const std::string& line : LinesStarting(run.out, "saved\t")) {
                    const std::size_t at = line.find("/" + shown + "/");
                    if (at != std::string::npos && line.find('/', at + shown.size() + 2) == std::string::npos) ++under;
                }
                EXPECT_EQ(under, inbox->items.size()) << run.out;
            }
        }
    }
}

// A folder's entry gone from a node B-tree leaf that still passes its check
// (the entry changed, the page's CRC made right again): its parent's list of
// subfolders still names it, so it is a lost folder in Standard as in
// Advanced, with the count of its own items and a word that its subfolders
// went with it; the save ends with status 2 and the line that items may be
// missing.
TEST(FaultLog, AFolderWhoseEntryLeftASoundPageIsLostWithItsSubfolders) {
    testsupport::TempDir dir;
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        sb::StoreSpec spec;
        spec.format = format;
        sb::Bytes image;
        const sb::Manifest m = sb::BuildStoreImage(spec, &image);
        const sb::FolderInfo* inbox = m.FindFolder("Inbox");
        ASSERT_TRUE(inbox && !inbox->items.empty());
        ASSERT_TRUE(std::any_of(m.folders.begin(), m.folders.end(),
                                [&](const sb::FolderInfo& f) { return f.parentNid == inbox->nid && f.nid != inbox->nid; }));
        const sb::Bytes damaged = WithoutNodeEntry(image, format, inbox->nid);
        const std::string store = dir.write("lost-entry.ost", std::string(damaged.begin(), damaged.end()));
        for (const std::string mode : {"standard", "advanced"}) {
            SCOPED_TRACE(std::string(sb::FormatName(format)) + ", " + mode);
            const SaveRun run = SaveWith(mode, store, dir);
            EXPECT_EQ(run.rc, 2);
            EXPECT_NE(run.err.find("Skipped: folder \"Inbox\" in \"Top of Information Store\" (" +
                                   std::to_string(inbox->items.size()) +
                                   " items, and its subfolders): its entry in the store's node index is lost\n"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(LastLine(run.err), kItemsMayBeMissing);
        }
    }
}

// What the Advanced scan exists for: the node B-tree's root page destroyed,
// or the header's roots lost. Its sweep finds every leaf again and every
// item is saved as from the intact store: the save ends with status 0 and
// no line that items may be missing (the Skipped line naming the root
// stays). Both formats.
TEST(FaultLog, AnAdvancedSaveOfAStoreWhoseIndexRootsAreLostEndsWell) {
    testsupport::TempDir dir;
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        const bool ansi = format == sb::Format::Ansi;
        sb::StoreSpec spec;
        spec.format = format;
        spec.bulkMessages = 600;  // a tree with inner pages
        sb::Bytes intact, rootZeroed;
        sb::BuildStoreImage(spec, &intact);
        spec.damage = {sb::Damage::ZeroNodeRoot()};
        sb::BuildStoreImage(spec, &rootZeroed);
        sb::Bytes rootsLost = intact;
        for (const std::size_t at : {ansi ? 188u : 224u, ansi ? 196u : 240u})
            std::fill_n(rootsLost.begin() + static_cast<std::ptrdiff_t>(at), ansi ? 4 : 8, 0);
        const SaveRun whole = SaveWith("standard", dir.write("intact.ost", std::string(intact.begin(), intact.end())), dir);
        ASSERT_EQ(whole.rc, 0);
        const std::size_t saved = LinesStarting(whole.out, "saved\t").size();
        ASSERT_GE(saved, 600u);
        for (const bool root : {true, false}) {
            SCOPED_TRACE(std::string(sb::FormatName(format)) + (root ? ", root page zeroed" : ", header's roots lost"));
            const sb::Bytes& image = root ? rootZeroed : rootsLost;
            const SaveRun run = SaveWith("advanced", dir.write("roots.ost", std::string(image.begin(), image.end())), dir);
            EXPECT_EQ(run.rc, 0) << run.err;
            EXPECT_EQ(LinesStarting(run.out, "saved\t").size(), saved);
            EXPECT_EQ(run.err.find(kItemsMayBeMissing), std::string::npos) << run.err;
            if (root) {
                EXPECT_NE(run.err.find("Skipped: page type 0x00 at "), std::string::npos) << run.err;
            }
        }
    }
}

// A block B-tree leaf with one changed padding byte fails its page check,
// and none of its entries is noise: every block read through it passes its
// own trailer's check (id, size, CRC), so no item is marked damaged and the
// save ends well, in Standard and Advanced, both formats.
TEST(FaultLog, ABlockIndexPageThatFailsItsCheckDamagesNoSoundBlock) {
    testsupport::TempDir dir;
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        sb::StoreSpec spec;
        spec.format = format;
        sb::Bytes image;
        const sb::Manifest m = sb::BuildStoreImage(spec, &image);
        // A leaf that indexes a message's context block.
        const std::vector<LeafPage> leaves = LeafPages(image, format, false);
        const auto leaf = std::find_if(leaves.begin(), leaves.end(), [&](const LeafPage& page) {
            return std::any_of(page.entries.begin(), page.entries.end(), [&](const auto& e) {
                return std::any_of(m.nodes.begin(), m.nodes.end(),
                                   [&](const auto& n) { return IsMessageNode(n.nid) && n.bidData == e.first; });
            });
        });
        ASSERT_NE(leaf, leaves.end());
        const std::string intact = dir.write("intact.ost", std::string(image.begin(), image.end()));
        // The last byte before the page's counts: past every entry it holds.
        image[leaf->at + (format == sb::Format::Ansi ? 495 : 487)] ^= 0x01;
        const std::string store = dir.write("padding.ost", std::string(image.begin(), image.end()));
        for (const std::string mode : {"standard", "advanced"}) {
            SCOPED_TRACE(std::string(sb::FormatName(format)) + ", " + mode);
            const SaveRun whole = SaveWith(mode, intact, dir);
            ASSERT_EQ(whole.rc, 0);
            const SaveRun run = SaveWith(mode, store, dir);
            EXPECT_EQ(run.rc, 0) << run.err;
            EXPECT_TRUE(LinesStarting(run.out, "damaged\t").empty()) << run.out;
            EXPECT_EQ(LinesStarting(run.out, "saved\t").size(), LinesStarting(whole.out, "saved\t").size());
        }
    }
}

namespace {

std::uint64_t U64At(const sb::Bytes& image, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < 8; ++b) v |= static_cast<std::uint64_t>(image[at + b]) << (8 * b);
    return v;
}
void PutU64(sb::Bytes& image, std::size_t at, std::uint64_t v) {
    for (std::size_t b = 0; b < 8; ++b) image[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
}

// A Unicode (512-byte page) image after the client deleted the nodes `nids`:
// as clients do, each leaf that named one is written anew, without them,
// under a new page id in space the store did not use (its parent's entry
// follows it), and the old leaf stays where it was, a sound stale copy.
sb::Bytes WithNodesDeleted(sb::Bytes image, const std::vector<std::uint64_t>& nids) {
    constexpr std::size_t kCEnt = 488, kLevel = 491, kPType = 496, kSig = 498, kPageId = 504;
    std::uint64_t nextPageId = 0;
    std::vector<std::size_t> unused;
    for (std::size_t at = 0x4800; at + 512 <= image.size(); at += 512) {
        if (image[at + kPType] == image[at + kPType + 1] && (image[at + kPType] & 0xFE) == 0x80)
            nextPageId = std::max(nextPageId, U64At(image, at + kPageId) + 4);
        if (std::all_of(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + 512),
                        [](std::uint8_t b) { return b == 0; }))
            unused.push_back(at);
    }
    auto seal = [&](std::size_t at) {
        const std::uint16_t sig = store::ndb::BlockSignature(at, U64At(image, at + kPageId));
        image[at + kSig] = static_cast<std::uint8_t>(sig);
        image[at + kSig + 1] = static_cast<std::uint8_t>(sig >> 8);
        RedoPageCrc(image, at, sb::Format::Unicode);
    };
    for (const LeafPage& leaf : LeafPages(image, sb::Format::Unicode, true)) {
        std::vector<std::size_t> kept;
        for (const auto& [nid, at] : leaf.entries)
            if (std::find(nids.begin(), nids.end(), nid) == nids.end()) kept.push_back(at);
        if (kept.size() == leaf.entries.size()) continue;
        if (unused.empty()) {
            ADD_FAILURE() << "no unused page for the new leaf";
            return image;
        }
        const std::size_t to = unused.front();
        unused.erase(unused.begin());
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(leaf.at + kCEnt), 512 - kCEnt,
                    image.begin() + static_cast<std::ptrdiff_t>(to + kCEnt));
        for (std::size_t k = 0; k < kept.size(); ++k)
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(kept[k]), 32,
                        image.begin() + static_cast<std::ptrdiff_t>(to + k * 32));
        image[to + kCEnt] = static_cast<std::uint8_t>(kept.size());
        PutU64(image, to + kPageId, nextPageId);
        seal(to);
        // The parent's entry: key, page id, place.
        for (std::size_t at = 0x4800; at + 512 <= image.size(); at += 512) {
            if (image[at + kPType] != 0x81 || image[at + kPType + 1] != 0x81 || image[at + kLevel] == 0) continue;
            for (std::size_t k = 0; k < image[at + kCEnt]; ++k)
                if (U64At(image, at + k * 24 + 16) == leaf.at) {
                    PutU64(image, at + k * 24 + 8, nextPageId);
                    PutU64(image, at + k * 24 + 16, to);
                    seal(at);
                }
        }
        nextPageId += 4;
    }
    return image;
}

// Whether each of `nids` lies inside the range of a leaf, neither first nor
// last on it: a page written without it still holds it in its range.
bool InsideLeaves(const sb::Bytes& image, const std::vector<std::uint64_t>& nids) {
    const std::vector<LeafPage> leaves = LeafPages(image, sb::Format::Unicode, true);
    return std::all_of(nids.begin(), nids.end(), [&](std::uint64_t nid) {
        return std::any_of(leaves.begin(), leaves.end(), [&](const LeafPage& leaf) {
            return leaf.entries.size() > 2 && leaf.entries.front().first < nid && nid < leaf.entries.back().first;
        });
    });
}

}  // namespace

// Folder entries of the node index that a save cannot take at face value,
// told in each mode that reads the index (Unicode, 512-byte pages):
// - a folder the client deleted, which an older list of subfolders still
//   names: its entry is on a stale copy of a leaf, and the current leaf holds
//   its id in its range without naming it. It was removed, not lost: the
//   Advanced sweep meets both pages and says nothing (Standard reads the
//   current pages only, and would take that list for the current one);
// - a leaf that fails its check (one padding byte changed) and holds only
//   folders, their tables and the named-property map: a line names the page
//   and what it leads to, and the map taken from it marks the items it gives
//   named values to as damaged.
TEST(FaultLog, FolderEntriesOfStalePagesAndFailingPagesAreWeighedAndTold) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    sb::Bytes intact;
    const sb::Manifest m = sb::BuildStoreImage(spec, &intact);
    const std::vector<LeafPage> leaves = LeafPages(intact, sb::Format::Unicode, true);
    ASSERT_FALSE(leaves.empty());

    // A folder without subfolders deleted with its tables and items.
    std::vector<std::uint64_t> deleted;
    const sb::FolderInfo* removed = nullptr;
    for (const sb::FolderInfo& f : m.folders) {
        const bool parentOfAny = std::any_of(m.folders.begin(), m.folders.end(), [&](const sb::FolderInfo& g) {
            return g.parentNid == f.nid && g.nid != f.nid;
        });
        if (f.nid == f.parentNid || parentOfAny || f.items.empty() || !f.hasName) continue;
        std::vector<std::uint64_t> nids = {f.nid};
        for (const std::uint32_t table : {0x0Du, 0x0Eu, 0x0Fu}) nids.push_back((f.nid & ~0x1Fu) | table);
        for (const sb::ItemInfo& item : f.items) nids.push_back(item.nid);
        if (!InsideLeaves(intact, nids)) continue;
        removed = &f;
        deleted = nids;
        break;
    }
    ASSERT_TRUE(removed);

    // The leaf with the store's own nodes: the map, the root folder and the
    // first folders with their tables, no message.
    const LeafPage& first = leaves.front();
    std::string told;
    for (const auto& [nid, at] : first.entries) {
        ASSERT_NE(nid & 0x1F, 0x04u);
        if (nid != 0x61 && (nid & 0x1F) != 0x02 && (nid & 0x1F) != 0x03) continue;
        const sb::FolderInfo* f = m.FindFolder(static_cast<std::uint32_t>(nid));
        const std::string name = nid == 0x61 ? "the named-property map"
                                 : f && f->nid == f->parentNid ? "the store's root folder"
                                                               : "folder \"" + (f ? f->name : "?") + "\"";
        told += (told.empty() ? "" : ", ") + name;
    }
    const std::size_t lastComma = told.rfind(", ");
    ASSERT_NE(lastComma, std::string::npos);
    told.replace(lastComma, 2, " and ");

    struct Case {
        const char* what;
        std::function<sb::Bytes()> damage;
        std::vector<std::string> modes;
        // The line expected, "" for none; and the save's status.
        std::string line;
        int rc;
    };
    const Case cases[] = {
        {"a removed folder named only by an older list", [&] { return WithNodesDeleted(intact, deleted); },
         {"advanced"}, "", 0},
        {"a failing leaf that holds only folders and the map", [&] {
             sb::Bytes image = intact;
             image[first.at + 487] ^= 0x01;  // past every entry, before the page's counts
             return image;
         },
         {"standard", "advanced"},
         "Skipped: " + told + ": their entries in the store's node index come from a page that fails its check (page " +
             HexOf(U64At(intact, first.at + 504)) + " at " + HexOf(first.at) + ": CRC ",
         2},
    };
    const SaveRun whole = SaveWith("standard", dir.write("intact.ost", std::string(intact.begin(), intact.end())), dir);
    ASSERT_EQ(whole.rc, 0);
    const std::size_t saved = LinesStarting(whole.out, "saved\t").size();
    for (const Case& c : cases) {
        const sb::Bytes image = c.damage();
        ASSERT_NE(image, intact);
        const std::string store = dir.write("damaged.ost", std::string(image.begin(), image.end()));
        for (const std::string& mode : c.modes) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            const SaveRun run = SaveWith(mode, store, dir);
            EXPECT_EQ(run.rc, c.rc) << run.err;
            EXPECT_TRUE(LinesStarting(run.out, "failed\t").empty()) << run.out;
            EXPECT_EQ(run.err.find(kItemsMayBeMissing), std::string::npos) << run.err;
            const std::vector<std::string> damaged = LinesStarting(run.out, "damaged\t");
            if (c.line.empty()) {
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(damaged.empty()) << run.out;
                EXPECT_EQ(LinesStarting(run.out, "saved\t").size(), saved - removed->items.size());
                continue;
            }
            EXPECT_NE(run.err.find(c.line), std::string::npos) << c.line << "\n" << run.err;
            EXPECT_NE(run.err.find("Skipped: named-property map: node 0x61: its entry comes from a page that fails "
                                   "its check (page "),
                      std::string::npos)
                << run.err;
            // Every item is saved; those with named values are damaged, the map named.
            EXPECT_EQ(LinesStarting(run.out, "saved\t").size() + damaged.size(), saved);
            EXPECT_FALSE(damaged.empty());
            for (const std::string& line : damaged)
                EXPECT_NE(line.find("named-property map"), std::string::npos) << line;
        }
    }
}
