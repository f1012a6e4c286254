#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gui/gui_support.h"
#include "ui/row_batcher.h"

namespace {

// A worker's rows reach the UI thread in order, in far fewer hand-offs than
// rows, with the progress riding along; Finish returns once every row has
// been delivered.
TEST(RowBatcher, WorkerRowsArriveInOrderInBatches) {
    QObject ui;
    std::vector<int> shown;
    std::uint64_t lastProgress = 0;
    int deliveries = 0;
    std::atomic<bool> done{false};
    std::size_t shownAtFinish = 0;
    constexpr int kRows = 20000;
    std::thread worker([&] {
        RowBatcher<int> batcher(&ui, [&](std::vector<int>& rows, std::uint64_t progress) {
            EXPECT_EQ(QThread::currentThread(), ui.thread());
            ++deliveries;
            shown.insert(shown.end(), rows.begin(), rows.end());
            lastProgress = progress;
        });
        for (int i = 0; i < kRows; ++i) {
            batcher.Progress(static_cast<std::uint64_t>(i) + 1);
            batcher.Add(i);
        }
        batcher.Finish();
        shownAtFinish = shown.size();  // ordered by Finish's wait
        done = true;
    });
    EXPECT_TRUE(guitest::SpinUntil([&] { return done.load(); }, 60000));
    worker.join();
    EXPECT_EQ(shownAtFinish, static_cast<std::size_t>(kRows));
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i) ASSERT_EQ(shown[i], i);
    EXPECT_EQ(lastProgress, static_cast<std::uint64_t>(kRows));
    EXPECT_GE(deliveries, 1);
    EXPECT_LE(deliveries, kRows / 10);
}

// Progress alone falls due by time and reaches the UI thread without rows;
// Finish on the UI thread itself delivers at once.
TEST(RowBatcher, ProgressWithoutRowsAndFinishOnTheUiThread) {
    QObject ui;
    std::vector<std::uint64_t> progress;
    std::size_t rowsSeen = 0;
    RowBatcher<int> batcher(
        &ui,
        [&](std::vector<int>& rows, std::uint64_t p) {
            rowsSeen += rows.size();
            progress.push_back(p);
        },
        std::chrono::milliseconds(0));
    batcher.Progress(7);
    EXPECT_TRUE(guitest::SpinUntil([&] { return !progress.empty(); }, 5000));
    EXPECT_EQ(progress.back(), 7u);
    batcher.Add(1);
    batcher.Add(2);
    batcher.Finish();
    EXPECT_EQ(rowsSeen, 2u);
    // Drains queued before Finish find nothing new and deliver nothing.
    const std::size_t deliveries = progress.size();
    guitest::SpinUntil([] { return false; }, 100);
    EXPECT_EQ(progress.size(), deliveries);
}

}  // namespace
