#pragma once
// Seeded damage of store images, and a full pass of the reader over each
// damaged copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "store/ndb/ids.h"
#include "store/ndb/page.h"
#include "store/reader_support.h"

namespace mutation {

// Every read the reader hands out must stay below this; a larger one means a
// size taken from the store was not capped.
constexpr std::size_t kMaxRead = 64u << 20;

// Reads everything the reader can reach, as the later layers will.
inline void ReadEverything(PstClass& r) {
    for (std::size_t i = 1; i < r.m_nodes.size(); ++i) {
        const std::uint64_t nid = r.m_nodes[i].nid;
        const BlockRef ref = r.FindNodeDataBlock(nid);
        if (ref.found) {
            std::vector<std::uint8_t> data;
            DataSink sink{&data};
            const auto n = r.ReadNodeData(ref, &sink);
            ASSERT_EQ(static_cast<std::size_t>(n), data.size());
            ASSERT_LT(data.size(), kMaxRead);
        }
        const BlockRef sub = r.FindNodeSubnodeBlock(nid);
        if (sub.found) {
            SubnodeList list;
            r.ReadSubnodeTree(sub, list);
            ASSERT_LT(list.size(), 1u << 20);
            std::size_t reads = 0;
            for (const auto& link : list) {
                if (++reads > 64) break;
                std::vector<std::uint8_t> bytes;
                r.ReadSubnodeData(link.nid, list, bytes);
                ASSERT_LT(bytes.size(), kMaxRead);
            }
        }
    }
}

// Offsets worth damaging: page tails and entries, block headers, the header.
inline std::vector<std::uint64_t> Targets(const std::string& image, int fileType, int encoding) {
    std::vector<std::uint64_t> targets;
    testsupport::TempDir dir;
    auto r = readertest::OpenStandard(dir.write("clean", image), fileType, encoding, dir);
    if (!r) return targets;
    const auto& L = store::ndb::LayoutOf(r->CurrentFormat());
    for (std::uint64_t at = 0; at + L.pageSize <= image.size(); at += 512) {
        const auto ptype = static_cast<std::uint8_t>(image[at + L.ptypeOffset]);
        if (ptype == 0x80 || ptype == 0x81) {
            targets.push_back(at + L.ptypeOffset);
            targets.push_back(at + L.cEntOffset);
            targets.push_back(at + L.cLevelOffset);
            for (int k = 0; k < 6; ++k) targets.push_back(at + std::uint64_t(k) * 24 + 8);
            for (int k = 0; k < 6; ++k) targets.push_back(at + std::uint64_t(k) * 24 + 16);
        }
    }
    for (const auto& [key, n] : r->m_blockIndexMap) {
        if (n >= r->m_nBlockCount) continue;
        const BlockEntry e = r->ReadSpilledBlockEntry(n);
        if (!store::ndb::BlockId{e.bid}.IsInternal()) continue;
        for (std::uint64_t k = 0; k < 24; ++k) targets.push_back(e.ib + k);
    }
    for (std::uint64_t k : {0, 10, 188, 196, 224, 240, 461, 513}) targets.push_back(k);
    return targets;
}

inline void Run(const std::string& image, int fileType, int encoding, int iterations, unsigned seed) {
    const auto targets = Targets(image, fileType, encoding);
    ASSERT_FALSE(targets.empty());
    testsupport::TempDir dir;
    const std::string path = dir.write("mutant", image);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::mt19937 rng(seed);
    // OSTR_MUTATION_SCALE=N runs N times as many, for a longer soak by hand.
    if (const char* scale = getenv("OSTR_MUTATION_SCALE")) iterations *= std::max(1, atoi(scale));
    int ran = 0, readThrough = 0;
    for (int it = 0; it < iterations; ++it, ++ran) {
        std::vector<std::pair<std::uint64_t, char>> saved;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            std::uint64_t at = (rng() % 8 == 0) ? rng() % image.size() : targets[rng() % targets.size()];
            at = std::min<std::uint64_t>(at + rng() % 4, image.size() - 1);
            static const char kValues[] = {0, 1, 2, '\x7f', '\x80', '\xff'};
            const char v = rng() % 2 ? kValues[rng() % sizeof kValues] : static_cast<char>(rng());
            saved.emplace_back(at, image[at]);
            ASSERT_EQ(::pwrite(fd, &v, 1, static_cast<off_t>(at)), 1);
        }
        SCOPED_TRACE("mutation " + std::to_string(it));
        {
            testsupport::TempDir spill;
            auto r = readertest::OpenStandard(path, fileType, encoding, spill);
            if (r) {
                ReadEverything(*r);
                ++readThrough;
            }
            // Now and then the wrong settings too: a store read as the other format.
            if (it % 8 == 0) {
                testsupport::TempDir spill2;
                auto w = readertest::OpenStandard(path, 3 - fileType, static_cast<int>(rng() % 4), spill2,
                                                  nullptr, it % 16 == 0);
                if (w) ReadEverything(*w);
            }
            PstClass probe;
            if (probe.OpenStoreFile(path)) {
                probe.CheckHeader();
                probe.DetectFileType();
                probe.DetectCryptMethod(fileType == 2);
            }
        }
        for (auto it2 = saved.rbegin(); it2 != saved.rend(); ++it2)
            ASSERT_EQ(::pwrite(fd, &it2->second, 1, static_cast<off_t>(it2->first)), 1);
        if (::testing::Test::HasFatalFailure()) break;
    }
    ::close(fd);
    // Most damage lands where the open does not look, so most mutants must
    // get past it; if they stop opening, the loop above checks nothing.
    EXPECT_GE(2 * readThrough, ran) << readThrough << " of " << ran << " mutants opened and were read through";
    // Memory stays bounded: nothing a damaged store says makes the reader
    // allocate far beyond the store's own size.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 2L * 1024 * 1024) << "peak resident KiB";
}

}  // namespace mutation
