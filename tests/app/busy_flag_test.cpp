#include "app/busy_flag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(BusyFlag, StopCancelsButTheOperationStaysActiveUntilItsWorkerFinishes) {
    BusyFlag busy;
    // A fresh start: nothing runs, the first command is never refused.
    EXPECT_EQ(busy.IsProcessRunning(), 0);
    EXPECT_FALSE(busy.IsOperationActive());

    ASSERT_TRUE(busy.BeginOperation());
    EXPECT_EQ(busy.IsProcessRunning(), 1);
    EXPECT_TRUE(busy.IsOperationActive());
    EXPECT_FALSE(busy.BeginOperation());  // a second start is refused

    busy.RequestStop();
    EXPECT_EQ(busy.IsProcessRunning(), 0);  // loops see the cancel
    EXPECT_TRUE(busy.IsOperationActive());  // commands still refuse
    EXPECT_FALSE(busy.BeginOperation());

    busy.OperationFinished();
    EXPECT_FALSE(busy.IsOperationActive());
    EXPECT_TRUE(busy.BeginOperation());
    busy.OperationFinished();
    EXPECT_EQ(busy.IsProcessRunning(), 0);
}

TEST(BusyFlag, SetProcessRunningKeepsItsMeaning) {
    BusyFlag busy;
    EXPECT_TRUE(busy.SetProcessRunning(1));
    EXPECT_FALSE(busy.SetProcessRunning(1));
    EXPECT_TRUE(busy.SetProcessRunning(0));
    EXPECT_EQ(busy.IsProcessRunning(), 0);
    EXPECT_TRUE(busy.IsOperationActive());
    busy.OperationFinished();
    EXPECT_FALSE(busy.IsOperationActive());
}

TEST(BusyFlag, AWorkerLoopEndsAtTheNextTestAfterStop) {
    BusyFlag busy;
    ASSERT_TRUE(busy.BeginOperation());
    std::atomic<long> passes{0};
    std::thread worker([&] {
        while (busy.IsProcessRunning()) ++passes;
        busy.OperationFinished();
    });
    while (passes.load() < 1000) std::this_thread::yield();
    busy.RequestStop();
    worker.join();
    EXPECT_FALSE(busy.IsOperationActive());
}
