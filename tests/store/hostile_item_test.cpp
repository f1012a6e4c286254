// Stores built to make a reader allocate far more than they hold: blocks that
// overlap one another (a data tree naming 65536 of them would read 256 MiB to
// 512 MiB; a subnode tree of 65536 overlapping blocks full of entries would
// list 22 million subnodes), a named-property map of a million records, and
// an attachment table whose row matrix lies in a 128 MiB subnode of which the
// rows need a few hundred bytes. The listing with attachments and every
// item's record must finish, and ostdump's peak memory stays under
// kMaxResidentKiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "store/reader_support.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace sb = storebuilder;

namespace {

// The cap on what ostdump's peak resident memory grows by, over the same
// binary's when it only prints its usage, for every hostile store: the
// listing itself needs a few MiB (a sanitizer build some tens). What the
// damage asks for is hundreds of MiB or more. The program's own pages are
// left out of the measure: they grow with its code, most in a sanitizer
// build, and say nothing of what the store makes it hold.
constexpr long kMaxResidentKiB = 64L * 1024;

struct Kind {
    const char* name;
    sb::DamageKind kind;
    std::uint64_t count;
};

const Kind kKinds[] = {
    {"overlapping_blocks", sb::DamageKind::OverlappingBlocks, 65536},
    {"huge_subnode_list", sb::DamageKind::HugeSubnodeList, 65536},
    {"huge_name_map", sb::DamageKind::HugeNameMap, 1u << 20},
    {"store_sized_row_matrix", sb::DamageKind::StoreSizedRowMatrix, 128u << 20},
};

// Runs ostdump with its output in `out`; the exit status and its peak
// resident memory in KiB. A small launcher forks it: a child forked from this
// test process would count the test's own pages as its own until it execs.
std::pair<int, long> RunOstdump(const std::vector<std::string>& args, const std::string& out) {
    std::string command =
        "python3 -c 'import os, resource, subprocess, sys\n"
        "env = dict(os.environ, ASAN_OPTIONS=\"quarantine_size_mb=16:detect_leaks=0\")\n"
        "with open(sys.argv[1], \"wb\") as out:\n"
        "    rc = subprocess.call(sys.argv[2:], stdout=out, env=env)\n"
        "print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' '" +
        out + "' '" OSTR_TOOLS_DIR "/ostdump'";
    for (const std::string& a : args) command += " '" + a + "'";
    int rc = -1;
    const std::string result = testsupport::RunCommand(command, &rc);
    int status = -1;
    long kib = 0;
    if (rc != 0 || std::sscanf(result.c_str(), "%d %ld", &status, &kib) != 2) return {-1, 0};
    return {status, kib};
}

std::string Slurp(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

using Param = std::tuple<sb::Format, Kind>;

class HostileStore : public ::testing::TestWithParam<Param> {};

TEST_P(HostileStore, ListingAndRecordsFinishWithinTheMemoryCap) {
    const auto [format, kind] = GetParam();
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.format = format;
    spec.encoding = sb::Encoding::Permute;
    spec.damage = {sb::Damage::Hostile(kind.kind, kind.count)};
    const std::string path = dir.file("hostile.ost");
    const sb::Manifest m = sb::WriteStore(spec, path);

    const auto [usageRc, idleKib] = RunOstdump({}, dir.file("usage"));
    ASSERT_EQ(usageRc, 2);
    const auto [rc, kib] = RunOstdump({"--items", "--with-attachments", path}, dir.file("dump"));
    const std::string dump = Slurp(dir.file("dump"));
    ASSERT_EQ(rc, 0) << dump.substr(0, 2000);
    EXPECT_LT(kib - idleKib, kMaxResidentKiB) << "peak resident KiB over the program's own " << idleKib;
    EXPECT_NE(dump.find("\tPlain text mail\t"), std::string::npos);
    if (kind.kind == sb::DamageKind::OverlappingBlocks || kind.kind == sb::DamageKind::StoreSizedRowMatrix) {
        // The data before the first block that overlaps an earlier one; the
        // attachment row read from the head of the large matrix.
        EXPECT_NE(dump.find("attachment\t1\thostile.bin\t4000\t1\n"), std::string::npos) << dump;
    }

    // Every item's full record, in this process.
    const int setting = format == sb::Format::Unicode4K ? 3 : 1;
    auto r = readertest::OpenStandard(path, format == sb::Format::Ansi ? 1 : 2, setting, dir);
    ASSERT_TRUE(r);
    ASSERT_GE(r->LoadNamedPropertyMap(), 0);
    if (kind.kind == sb::DamageKind::HugeNameMap) {
        ASSERT_TRUE(r->m_ppNamedProps);
        EXPECT_LE(r->m_ppNamedProps->Entries().size(), 0x10000u);
    }
    r->BuildFolderHierarchy();
    for (const sb::FolderInfo& f : m.folders) {
        for (const sb::ItemInfo& i : f.items) {
            auto rec = r->LoadMessageRecord(r->m_ppNamedProps.get(), i.nid);
            if (!rec) continue;
            for (const auto& a : rec->attachments) {
                std::vector<std::uint8_t> data;
                r->LoadAttachmentData(nullptr, a.get(), &data);
                EXPECT_LE(data.size(), 1u << 20);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, HostileStore,
                         ::testing::Combine(::testing::Values(sb::Format::Ansi, sb::Format::Unicode, sb::Format::Unicode4K),
                                            ::testing::ValuesIn(kKinds)),
                         [](const auto& info) {
                             const std::string f = sb::FormatName(std::get<0>(info.param));
                             return (f == "4k" ? std::string("k4") : f) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
