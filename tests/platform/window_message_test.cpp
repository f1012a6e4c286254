/*
 * Checks how SendMessage delivers to a RecordingTarget. A send from the test's own thread is
 * handled at once. A send from another thread is queued, and its sender blocks until the test
 * thread pumps, so every handler runs on the test thread and the sender gets the handler's result.
 * Shutdown releases a waiting sender without handling its message, and later sends from other
 * threads return 0 at once. MessageName maps each id in the table to its name and returns nullptr
 * for any other id.
 */
#include "platform/window_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/recording_target.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Waits until `done()`; the limit only keeps a broken case from hanging.
template <typename Done>
bool WaitUntil(Done done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(WindowMessage, WorkerSendRunsOnTheTargetThreadWhileTheWorkerWaits) {
    RecordingTarget target;
    target.SetResult(7);
    const auto uiThread = std::this_thread::get_id();
    std::atomic<int> returned{0};
    // The worker writes result and the test reads it only after join, which orders the write
    // before the read.
    LRESULT result = 0;

    std::thread worker([&] {
        result = SendMessage(&target, WM_PROGRESS_RANGE, 0, 1000);
        returned = 1;
        SendMessage(&target, WM_PROGRESS_POS, 5, 0);
        returned = 2;
    });

    // The worker's send is queued, and nothing is handled and the worker
    // does not go on until the owner pumps.
    EXPECT_TRUE(WaitUntil([&] { return target.QueuedCount() == 1; }));
    EXPECT_EQ(returned.load(), 0);
    EXPECT_TRUE(target.Records().empty());

    while (returned.load() < 2) target.PumpMessages(10ms);
    worker.join();

    auto records = target.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].msg, WM_PROGRESS_RANGE);
    EXPECT_EQ(records[0].lParam, 1000);
    EXPECT_EQ(records[1].msg, WM_PROGRESS_POS);
    EXPECT_EQ(records[1].wParam, 5u);
    // Both messages came from the worker, yet their handlers ran on the test thread.
    for (const auto& r : records) EXPECT_EQ(r.thread, uiThread);
    // The 7 set by SetResult came back as the worker's first send result.
    EXPECT_EQ(result, 7);
}

TEST(WindowMessage, OwnerSendIsDirectAndShutdownReleasesWaitingSenders) {
    RecordingTarget target;
    EXPECT_EQ(SendMessage(&target, WM_APPEND_LOG, 0, 0), 0);
    ASSERT_EQ(target.Records().size(), 1u);  // handled at once, no pump needed
    // A null target is handled without a call and gives 0.
    EXPECT_EQ(SendMessage(nullptr, WM_APPEND_LOG, 0, 0), 0);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        SendMessage(&target, WM_SET_CAPTION, 0, 0);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return target.QueuedCount() == 1; }));  // the worker waits
    EXPECT_FALSE(done);
    target.Shutdown();
    worker.join();
    EXPECT_TRUE(done);
    // The worker came back from its send, yet the caption message was never handled.
    EXPECT_EQ(target.RecordsOf(WM_SET_CAPTION).size(), 0u);
    // After shutdown a send from another thread no longer waits.
    std::thread late([&] { EXPECT_EQ(SendMessage(&target, WM_SHOW_PAGE, 0, 0), 0); });
    late.join();
}

TEST(WindowMessage, IdsAndNamesOfTheTable) {
    struct Case {
        UINT id;
        const char* name;
    } cases[] = {
        {0x496, "WM_FOLDER_CLICK"},   {0x498, "WM_FOLDER_RCLICK"},
        {0x49B, "WM_PROGRESS_RANGE"}, {0x49C, "WM_PROGRESS_POS"},
        {0x4A5, "WM_ITEM_CLICK"},     {0x4AA, "WM_ITEM_RCLICK"},
        {0x4AF, "WM_SEARCH_ITEM_RCLICK"}, {0x4B3, "WM_SELECT_OUTPUT_TAB"},
        {0x4B5, "WM_SET_CAPTION"},    {0x4B6, "WM_SHOW_PAGE"},
        {0x4B7, "WM_APPEND_LOG"},
    };
    for (const auto& c : cases) EXPECT_STREQ(MessageName(c.id), c.name);
    // 0x400 is not in the table, so there is no name for it.
    EXPECT_EQ(MessageName(0x400), nullptr);
}
