// Damage reasons go to the item being read on the reading thread, for the
// reader that read it, and on to the item that carries it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "store/item_damage.h"

TEST(ItemDamage, ReasonsReachTheInnermostScopeOfTheirReaderOnTheirThread) {
    int readerA = 0, readerB = 0;
    ItemDamage::Note(&readerA, "no scope: dropped");
    ItemDamage outer(&readerA);
    {
        ItemDamage other(&readerB);
        ItemDamage inner(&readerA);
        ItemDamage::Note(&readerA, "block 0x10 fails");
        ItemDamage::Note(&readerA, "block 0x10 fails");  // once
        ItemDamage::Note(&readerB, "block 0x20 fails");
        // Another thread reading at the same time marks nothing here.
        std::thread([&] { ItemDamage::Note(&readerA, "another thread's block"); }).join();
        EXPECT_EQ(inner.Reasons(), std::vector<std::string>{"block 0x10 fails"});
        EXPECT_EQ(other.Reasons(), std::vector<std::string>{"block 0x20 fails"});
        EXPECT_TRUE(outer.Empty());
    }
    // The inner item (an attached one) was part of the outer item.
    EXPECT_EQ(outer.Reasons(), std::vector<std::string>{"block 0x10 fails"});

    for (int i = 0; i < 20; ++i) ItemDamage::Note(&readerA, "block " + std::to_string(i));
    const std::vector<std::string> reasons = outer.Reasons();
    ASSERT_EQ(reasons.size(), ItemDamage::kMaxReasons + 1);
    EXPECT_EQ(reasons.back(), "and " + std::to_string(21 - ItemDamage::kMaxReasons) + " more");
}
