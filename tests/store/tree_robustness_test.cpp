// The whole --tree --items path (named-property map, hierarchy, folder names,
// summaries, listing) over seeded mutations of builder stores: no crash, no
// hang, no runaway output. The mutations go where this layer reads: the
// bytes of data blocks, which hold the heaps, and the block trees above them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "store/reader_support.h"
#include "storebuilder/store_spec.h"
#include "tree_dump.h"

using storebuilder::Encoding;
using storebuilder::Format;

namespace {

// The dump of a damaged store can only shrink or rename; a dump this large
// means a walk ran away.
constexpr std::size_t kMaxDump = 1u << 20;

// Counts in `dumped` the damaged stores that get as far as the full dump.
void DumpDamaged(const std::string& path, int fileType, int encoding, int& dumped) {
    testsupport::TempDir spill;
    auto r = readertest::OpenStandard(path, fileType, encoding, spill);
    if (!r) return;
    if (r->LoadNamedPropertyMap() < 0) return;
    r->BuildFolderHierarchy();
    const std::string dump = DumpFolderTree(*r, "store", true);
    ++dumped;
    ASSERT_LT(dump.size(), kMaxDump);
}

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // [ib, ib + cb) of blocks

void MutateImage(const storebuilder::Bytes& image, const Ranges& blocks, int fileType, int setting, int iterations,
                 unsigned seed);

void Mutate(Format format, Encoding encoding, int iterations, unsigned seed) {
    storebuilder::StoreSpec spec;
    spec.format = format;
    spec.encoding = encoding;
    storebuilder::Bytes image;
    const storebuilder::Manifest m = storebuilder::BuildStoreImage(spec, &image);
    ASSERT_FALSE(image.empty());
    Ranges blocks;
    for (const auto& b : m.blocks)
        if (b.ib + b.cb <= image.size() && b.cb > 0) blocks.emplace_back(b.ib, b.ib + b.cb);
    const int fileType = format == Format::Ansi ? 1 : 2;
    const int setting = format == Format::Unicode4K ? 3 : static_cast<int>(encoding);
    MutateImage(image, blocks, fileType, setting, iterations, seed);
}

void MutateImage(const storebuilder::Bytes& image, const Ranges& blocks, int fileType, int setting, int iterations,
                 unsigned seed) {
    ASSERT_FALSE(blocks.empty());

    testsupport::TempDir dir;
    const std::string path = dir.file("mutant.pst");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
        std::fclose(f);
    }
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::mt19937 rng(seed);
    static const std::uint8_t kValues[] = {0, 1, 2, 0x1F, 0x7F, 0x80, 0xEC, 0xFF};
    int ran = 0, dumped = 0;
    for (int it = 0; it < iterations; ++it, ++ran) {
        std::vector<std::pair<std::uint64_t, std::uint8_t>> saved;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            std::uint64_t at;
            if (rng() % 8 == 0) {
                at = rng() % image.size();
            } else {
                const auto& [from, to] = blocks[rng() % blocks.size()];
                // Heap headers, page maps and BTH headers sit near the ends of a block.
                const std::uint64_t span = to - from;
                const std::uint64_t off = rng() % 2 ? rng() % std::min<std::uint64_t>(span, 32)
                                                    : span - 1 - rng() % std::min<std::uint64_t>(span, 64);
                at = from + off;
            }
            const std::uint8_t v = rng() % 2 ? kValues[rng() % sizeof kValues] : static_cast<std::uint8_t>(rng());
            saved.emplace_back(at, image[at]);
            ASSERT_EQ(::pwrite(fd, &v, 1, static_cast<off_t>(at)), 1);
        }
        SCOPED_TRACE("mutation " + std::to_string(it));
        DumpDamaged(path, fileType, setting, dumped);
        for (auto s = saved.rbegin(); s != saved.rend(); ++s)
            ASSERT_EQ(::pwrite(fd, &s->second, 1, static_cast<off_t>(s->first)), 1);
        if (::testing::Test::HasFatalFailure()) break;
    }
    ::close(fd);
    // The damage goes into data blocks and their trees, which the open does
    // not read, so most mutants must reach the dump; if they stop doing so,
    // the loop above checks nothing.
    EXPECT_GE(2 * dumped, ran) << dumped << " of " << ran << " mutants reached the full dump";
}

TEST(TreeRobustness, MutatedBuilderStores) {
    struct Case {
        Format format;
        Encoding encoding;
    };
    const Case cases[] = {{Format::Unicode, Encoding::None},
                          {Format::Ansi, Encoding::None},
                          {Format::Unicode, Encoding::Permute},
                          {Format::Unicode4K, Encoding::None}};
    unsigned seed = 0x7EE50000u;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(storebuilder::FormatName(c.format)) + "-" + storebuilder::EncodingName(c.encoding));
        Mutate(c.format, c.encoding, 1500, ++seed);
    }
}

// Real stores: their blocks found through a clean open.
TEST(TreeRobustness, MutatedRealStores) {
    unsigned seed = 0x7EE60000u;
    for (const char* name : {"small-unicode.ost", "contacts-unicode.pst", "outlook-unicode.pst"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(OSTR_CORPUS_DIR) + "/" + name;
        std::ifstream in(path, std::ios::binary);
        const storebuilder::Bytes image((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(image.empty());
        testsupport::TempDir spill;
        auto r = readertest::OpenStandard(path, 2, 1, spill);
        ASSERT_TRUE(r);
        Ranges blocks;
        for (const auto& [key, n] : r->m_blockIndexMap) {
            if (n >= r->m_nBlockCount) continue;
            const BlockEntry e = r->ReadSpilledBlockEntry(n);
            if (e.cb > 0 && e.ib + e.cb <= image.size()) blocks.emplace_back(e.ib, e.ib + e.cb);
        }
        r.reset();
        MutateImage(image, blocks, 2, 1, 800, ++seed);
    }
}

}  // namespace
