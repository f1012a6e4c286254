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

// A command run on the UI thread ends its operation on every way out, so an
// early return cannot leave every later command refused.
TEST(BusyFlag, AScopeEndsItsOperationAndIsRefusedWhileAnotherRuns) {
    BusyFlag busy;
    {
        BusyScope op(busy);
        ASSERT_TRUE(op);
        EXPECT_TRUE(busy.IsOperationActive());
        BusyScope second(busy);
        EXPECT_FALSE(second);  // and its end does not end the first
    }
    EXPECT_FALSE(busy.IsOperationActive());
    ASSERT_TRUE(busy.BeginOperation());
    busy.RequestStop();  // a worker winding down after Stop
    {
        BusyScope op(busy);
        EXPECT_FALSE(op);
    }
    EXPECT_TRUE(busy.IsOperationActive());
    busy.OperationFinished();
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
