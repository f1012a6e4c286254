#include <QObject>
#include <QThread>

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
        shownAtFinish = shown.size();  // ordered by the hand-off's wait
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
// on the UI thread itself a hand-off runs at once.
TEST(RowBatcher, ProgressWithoutRowsAndHandOffsOnTheUiThread) {
    QObject ui;
    std::vector<std::uint64_t> progress;
    std::vector<std::size_t> batches;
    RowBatcher<int> batcher(
        &ui,
        [&](std::vector<int>& rows, std::uint64_t p) {
            batches.push_back(rows.size());
            progress.push_back(p);
        },
        2, std::chrono::milliseconds(0));
    batcher.Progress(7);
    ASSERT_EQ(progress, std::vector<std::uint64_t>{7});
    batcher.Progress(7);  // no change: nothing to hand over
    EXPECT_EQ(progress.size(), 1u);
    batcher.Add(1);
    batcher.Add(2);
    batcher.Finish();
    EXPECT_EQ(batches, (std::vector<std::size_t>{0, 1, 1}));
    EXPECT_EQ(batcher.Added(), 2u);
}

}  // namespace
