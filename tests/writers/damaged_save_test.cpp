// Items whose data fails a check are saved and marked damaged, never told as
// whole: a data block with bytes changed (its trailer's CRC), a data tree
// whose declared size is not what its blocks hold, data cut short because the
// store shrank during the save. ostdump writes `damaged` lines for them and
// exits 2; the save walk counts them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "store/ndb/block_trailer.h"
#include "store/ndb/crc.h"
#include "store/pst_class.h"
#include "store/reader_support.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "damaged_items.h"
#include "test_support.h"
#include "writers/save_service.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The file offset of the noise bytes [at, at + 32).
std::size_t NoiseOffset(const std::string& image, std::size_t at) {
    const storebuilder::Bytes noise = testsupport::Noise(at + 32);
    const std::string probe(noise.begin() + static_cast<std::ptrdiff_t>(at),
                            noise.begin() + static_cast<std::ptrdiff_t>(at + 32));
    return image.find(probe);
}

struct DumpRun {
    std::vector<std::string> saved, damaged, failed;
    std::string last;
    int exitCode = -1;
};

DumpRun RunSave(const std::string& store, const std::string& out, const std::string& mode) {
    DumpRun run;
    const std::string lines = testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump --mode " + mode +
                                                          " --save '" + out + "' '" + store + "' 2>/dev/null",
                                                      &run.exitCode);
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("saved\t", 0) == 0) run.saved.push_back(line);
        if (line.rfind("damaged\t", 0) == 0) run.damaged.push_back(line);
        if (line.rfind("failed\t", 0) == 0) run.failed.push_back(line);
        run.last = line;
    }
    return run;
}

// The damaged lines of a whole-store save in Standard and Advanced: exactly
// the noise mail's, with a reason containing `reason`; everything else saved;
// status 2; the damaged item counted in SAVED.
void ExpectOnlyTheNoiseMailDamaged(const std::string& store, std::size_t items, const std::string& reason) {
    for (const std::string mode : {"standard", "advanced"}) {
        SCOPED_TRACE(mode);
        testsupport::TempDir out;
        const DumpRun run = RunSave(store, out.file("out"), mode);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.failed.empty()) << run.failed.front();
        ASSERT_EQ(run.damaged.size(), 1u) << run.last;
        const std::string& line = run.damaged[0];
        EXPECT_NE(line.find("/Checks/Noise attachment.eml\t"), std::string::npos) << line;
        EXPECT_NE(line.find(reason), std::string::npos) << line;
        EXPECT_EQ(run.last, "total\t" + std::to_string(items) + "\t0");
        EXPECT_EQ(run.saved.size() + 1, items);
    }
}

const storebuilder::Format kFormats[] = {storebuilder::Format::Unicode, storebuilder::Format::Ansi,
                                         storebuilder::Format::Unicode4K};

}  // namespace

// 16 bytes of an attachment's data block changed: the block fails its
// trailer's CRC. The changed bytes are saved all the same (salvage), and the
// line names the block.
TEST(DamagedSave, ADataBlockWithSixteenBytesChangedIsSavedDamaged) {
    for (const auto format : kFormats) {
        SCOPED_TRACE(storebuilder::FormatName(format));
        testsupport::TempDir dir;
        const std::string store = dir.file("store.pst");
        const storebuilder::Manifest m = storebuilder::WriteStore(testsupport::ChecksStore(format), store);
        std::string image = ReadAll(store);
        ASSERT_TRUE(testsupport::ChangeNoiseBytes(image));
        WriteAll(store, image);
        ExpectOnlyTheNoiseMailDamaged(store, m.ItemCount(), "CRC");
        ExpectOnlyTheNoiseMailDamaged(store, m.ItemCount(), "block 0x");
    }
}

// The tree block above the attachment's data says 100 bytes more than its
// children hold (its trailer made to fit, so only the sizes disagree).
TEST(DamagedSave, ADataTreeDeclaringMoreThanItsBlocksHoldIsSavedDamaged) {
    for (const auto format : kFormats) {
        SCOPED_TRACE(storebuilder::FormatName(format));
        testsupport::TempDir dir;
        const std::string store = dir.file("store.pst");
        const storebuilder::Manifest m = storebuilder::WriteStore(testsupport::ChecksStore(format), store);
        std::string image = ReadAll(store);
        const std::uint32_t noiseBytes = static_cast<std::uint32_t>(testsupport::NoiseBytes(format));
        const store::ndb::BlockTrailerLayout& layout = store::ndb::BlockTrailerLayoutOf(
            format == storebuilder::Format::Ansi        ? store::ndb::PageFormat::Ansi512
            : format == storebuilder::Format::Unicode4K ? store::ndb::PageFormat::Unicode4K
                                                        : store::ndb::PageFormat::Unicode512);
        int changed = 0;
        for (const storebuilder::BlockRecord& b : m.blocks) {
            auto* p = reinterpret_cast<std::uint8_t*>(image.data() + b.ib);
            std::uint32_t total = 0;
            std::memcpy(&total, p + 4, 4);
            if ((b.bid & 2) == 0 || p[0] != 1 || p[1] != 2 || total != noiseBytes) continue;
            total += 100;
            std::memcpy(p + 4, &total, 4);
            const std::uint32_t crc = store::ndb::StoreCrc(p, b.cb);
            std::memcpy(p + layout.Footprint(b.cb) - layout.size + layout.crcOffset, &crc, 4);
            ++changed;
        }
        ASSERT_EQ(changed, 1);
        WriteAll(store, image);
        ExpectOnlyTheNoiseMailDamaged(store, m.ItemCount(),
                                      "declares " + std::to_string(noiseBytes + 100) + " bytes, its blocks hold " +
                                          std::to_string(noiseBytes));
    }
}

// The store shrinks during the save, between the load of an item and the
// read of its attachment's data (as when the mail client compacts it): the
// item is saved with what was there and marked damaged, not told as saved
// whole.
TEST(DamagedSave, DataCutShortDuringTheSaveIsDamaged) {
    for (const auto format : kFormats) {
        SCOPED_TRACE(storebuilder::FormatName(format));
        testsupport::TempDir dir;
        const std::string store = dir.file("store.pst");
        const storebuilder::Manifest m = storebuilder::WriteStore(testsupport::ChecksStore(format), store);
        // Within the last of the noise's three data blocks.
        const std::size_t cut = NoiseOffset(ReadAll(store), testsupport::NoiseBytes(format) - 1000);
        ASSERT_NE(cut, std::string::npos);
        const storebuilder::FolderInfo* checks = m.FindFolder(testsupport::kChecksFolder);
        ASSERT_TRUE(checks && checks->items.size() == 2);

        std::string why;
        auto reader = readertest::OpenStandard(store, format == storebuilder::Format::Ansi ? 1 : 2, 0, dir, &why);
        ASSERT_TRUE(reader) << why;
        reader->LoadNamedPropertyMap();
        SaveService service(*reader);
        ASSERT_TRUE(service.SetOutputFolder(dir.file("out"), &why)) << why;
        std::vector<SaveOutcome> outcomes;
        for (const storebuilder::ItemInfo& info : checks->items) {
            const std::unique_ptr<ItemRecord> item =
                reader->LoadMessageRecord(reader->m_ppNamedProps.get(), info.nid);
            ASSERT_TRUE(item);
            if (&info == &checks->items[1]) {
                ASSERT_EQ(::truncate(store.c_str(), static_cast<off_t>(cut)), 0);
            }
            outcomes.push_back(service.SaveRecord(*item, info.nid, {u"Checks"}));
        }
        EXPECT_TRUE(outcomes[0].ok() && !outcomes[0].damaged()) << outcomes[0].reason;
        const SaveOutcome& cutShort = outcomes[1];
        ASSERT_TRUE(cutShort.ok()) << cutShort.reason;
        EXPECT_TRUE(cutShort.damaged());
        std::string reasons;
        for (const std::string& r : cutShort.damage) reasons += r + "; ";
        EXPECT_NE(reasons.find("cut short"), std::string::npos) << reasons;
    }
}

namespace {

// A 4 KiB-page store's data block as the mail client writes it: up to 64 KiB
// with its trailer, its bytes stored as they are or deflated.
struct BigBlockCase {
    const char* name;
    std::size_t size;  // the attachment's bytes
    bool compressible;  // half of each 64-byte run is noise, half zeros
    bool deflated;      // what the builder made of its blocks
};

const BigBlockCase kBigBlockCases[] = {
    {"one stored block of 65512 bytes", 65512, false, false},
    {"one deflated block over 8 KiB", 65000, true, true},
    {"a data tree of stored 64 KiB blocks", 200000, false, false},
    {"a data tree of deflated blocks over 8 KiB", 200000, true, true},
};

storebuilder::Bytes BigBlockData(const BigBlockCase& c) {
    storebuilder::Bytes data = testsupport::Noise(c.size);
    if (c.compressible)
        for (std::size_t i = 0; i < data.size(); ++i)
            if (i % 64 >= 32) data[i] = 0;
    return data;
}

// The standard content and a folder "Checks" holding one mail whose
// attachment is the case's data.
storebuilder::StoreSpec BigBlockStore(const BigBlockCase& c) {
    storebuilder::StoreSpec spec = testsupport::ChecksStore(storebuilder::Format::Unicode4K);
    storebuilder::MessageSpec& mail = spec.extraFolders.back().messages.back();
    mail.attachments.front().data = BigBlockData(c);
    mail.attachments.front().dataTreeFanout = 0;
    return spec;
}

}  // namespace

// The 4 KiB-page format's data blocks hold up to 65,512 bytes (a 64 KiB
// footprint beside the 24-byte trailer), stored or deflated, alone or under
// a data tree: a store of them is sound in every mode that reads the format
// (Deep does not), and a byte changed in such a block is told by its CRC,
// not by its size, so a fault stands apart from a sound block.
TEST(DamagedSave, FourKiBPageDataBlocksUpTo64KiBAreSoundAndAChangedByteIsTheirCrc) {
    for (const BigBlockCase& c : kBigBlockCases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string store = dir.file("store.ost");
        const storebuilder::Manifest m = storebuilder::WriteStore(BigBlockStore(c), store);
        // The case's blocks are as it says: data blocks over 8 KiB as stored,
        // deflated or not (the standard content deflates none that large;
        // a stored one starts with a piece of the data). The largest is the
        // place of the change.
        const std::string image0 = ReadAll(store);
        const storebuilder::Bytes data = BigBlockData(c);
        auto ofTheCase = [&](const storebuilder::BlockRecord& b) {
            if ((b.bid & 2) != 0 || b.cb <= 8192 || (b.cb < b.inflated) != c.deflated) return false;
            if (c.deflated) return true;
            for (std::size_t k = 0; k < data.size(); k += 65512)
                if (std::memcmp(image0.data() + b.ib, data.data() + k, 32) == 0) return true;
            return false;
        };
        const storebuilder::BlockRecord* big = nullptr;
        for (const storebuilder::BlockRecord& b : m.blocks)
            if (ofTheCase(b) && (!big || b.cb > big->cb)) big = &b;
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(big->inflated, std::min<std::size_t>(c.size, 65512));

        for (const std::string mode : {"standard", "advanced"}) {
            SCOPED_TRACE(mode);
            testsupport::TempDir out;
            const DumpRun run = RunSave(store, out.file("out"), mode);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(run.damaged.empty()) << run.damaged.front();
            EXPECT_TRUE(run.failed.empty()) << run.failed.front();
            EXPECT_EQ(run.last, "total\t" + std::to_string(m.ItemCount()) + "\t0");
        }

        std::string image = image0;
        image[big->ib + big->cb / 2] ^= 0x01;
        WriteAll(store, image);
        ExpectOnlyTheNoiseMailDamaged(store, m.ItemCount(), "CRC");
        ExpectOnlyTheNoiseMailDamaged(store, m.ItemCount(), "block 0x");
    }
}
