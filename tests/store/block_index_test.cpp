// The block index: a key once, the first value kept, every key walked in
// ascending order whichever store holds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "store/block_index.h"

namespace {

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

Pairs Walk(const BlockIndex& index) {
    Pairs out;
    for (const auto& [key, value] : index) out.emplace_back(key, value);
    return out;
}

// Keys of every kind: small even ids, odd ids, the largest reduced id, ids
// beyond 32 bits (the walk's sentinel), values the array cannot hold (0, more
// than 32 bits), and keys spread so thin that the array would waste memory.
TEST(BlockIndex, KeysOfEveryKindAreFoundOnceAndWalkedInOrder) {
    const Pairs inserts = {
        {8, 1},          {4, 2},           {6, 3},         {0xFFFFFFFEull, 4}, {999999999999ull, 5},
        {7, 6},          {12, 0},          {14, 1ull << 40}, {0, 9},           {2, 10},
    };
    std::map<std::uint64_t, std::uint64_t> expected;
    BlockIndex index;
    for (const auto& [k, v] : inserts) {
        EXPECT_TRUE(index.Insert(k, v)) << k;
        expected.emplace(k, v);
    }
    for (std::uint64_t k = 1000; k < 0xF0000000ull; k += 0x00800000ull) {
        index.emplace(k, k / 2 + 1);
        expected.emplace(k, k / 2 + 1);
    }
    // The first value stays.
    EXPECT_FALSE(index.Insert(8, 99));
    EXPECT_FALSE(index.emplace(999999999999ull, 99).second);
    EXPECT_FALSE(index.Insert(12, 7));

    EXPECT_EQ(index.size(), expected.size());
    EXPECT_EQ(Walk(index), Pairs(expected.begin(), expected.end()));
    for (const auto& [k, v] : expected) {
        ASSERT_NE(index.find(k), index.end()) << k;
        EXPECT_EQ(index.find(k)->second, v) << k;
        EXPECT_EQ(index.Get(k), v) << k;
    }
    for (std::uint64_t missing : {10ull, 3ull, 0xFFFFFFFCull, 1ull << 33, 999999999998ull}) {
        EXPECT_EQ(index.find(missing), index.end()) << missing;
        EXPECT_EQ(index.Get(missing), 0u) << missing;
    }
    // A walk may start at any key found.
    auto it = index.find(7);
    ++it;
    EXPECT_EQ(it->first, 8u);

    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.begin(), index.end());
}

}  // namespace
