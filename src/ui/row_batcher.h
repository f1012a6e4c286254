#pragma once
#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ui/thread_handoff.h"

// A worker's rows on their way to the UI thread in batches. Handing each row
// over with a blocking call costs a thread switch and a view update per row,
// which turns an 80,000-item folder into minutes; here the worker appends to
// a batch, and a batch goes over when it is due (kBatchInterval after the
// last one, or kBatchRows rows). The hand-off does not wait: the batch joins
// the rows still waiting for the UI thread, and a call that takes them all is
// queued there unless one is queued already. Finish hands over the rest and
// waits until the UI thread has taken it, so a worker's last step sees every
// row shown. Stopping is the worker's own test: it stops adding, then calls
// Finish.

constexpr std::chrono::milliseconds kBatchInterval{50};
constexpr std::size_t kBatchRows = 4096;

namespace batcher_detail {
// Queues `drain` on obj's thread (the post ordered before the call for
// thread checkers, as RunOnThreadOf orders its calls).
void QueueDrain(QObject* obj, std::function<void()> drain);
}  // namespace batcher_detail

template <class Row>
class RowBatcher {
public:
    // Runs on the UI thread with the rows of a hand-off, in the order they
    // were added, and the last progress value given before it.
    using Deliver = std::function<void(std::vector<Row>& rows, std::uint64_t progress)>;

    RowBatcher(QObject* ui, Deliver deliver, std::chrono::milliseconds interval = kBatchInterval,
               std::size_t batchRows = kBatchRows)
        : m_ui(ui), m_waiting(std::make_shared<Waiting>()), m_interval(interval), m_batchRows(batchRows) {
        m_waiting->deliver = std::move(deliver);
        m_last = Clock::now();
    }
    RowBatcher(const RowBatcher&) = delete;
    RowBatcher& operator=(const RowBatcher&) = delete;

    // Worker side.
    void Add(Row row) {
        m_batch.push_back(std::move(row));
        ++m_added;
        if (m_batch.size() >= m_batchRows || Due()) HandOver();
    }
    // A progress value that goes over with the next batch; a batch falls due
    // by time alone too, so the progress moves while no row is added.
    void Progress(std::uint64_t value) {
        m_progress = value;
        if (Due()) HandOver();
    }
    void Finish() {
        Move();
        auto waiting = m_waiting;
        RunOnThreadOf(m_ui, [waiting] { Drain(*waiting); });
    }
    // Rows added so far.
    std::size_t Added() const { return m_added; }

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        std::mutex lock;
        std::vector<Row> rows;
        std::uint64_t progress = 0;
        bool queued = false;  // a drain is queued on the UI thread
        bool fresh = false;   // rows or progress came since the last drain
        Deliver deliver;      // used on the UI thread only
    };

    bool Due() const { return Clock::now() - m_last >= m_interval; }

    // Moves the batch to the waiting rows; true when a drain must be queued.
    bool Move() {
        const std::lock_guard<std::mutex> lock(m_waiting->lock);
        if (m_waiting->rows.empty()) {
            m_waiting->rows.swap(m_batch);
        } else {
            for (Row& r : m_batch) m_waiting->rows.push_back(std::move(r));
        }
        m_batch.clear();
        m_waiting->progress = m_progress;
        m_waiting->fresh = true;
        const bool queue = !m_waiting->queued;
        m_waiting->queued = true;
        return queue;
    }

    void HandOver() {
        m_last = Clock::now();
        if (!Move()) return;
        auto waiting = m_waiting;
        batcher_detail::QueueDrain(m_ui, [waiting] { Drain(*waiting); });
    }

    // UI thread: takes every waiting row.
    static void Drain(Waiting& w) {
        std::vector<Row> rows;
        std::uint64_t progress;
        {
            const std::lock_guard<std::mutex> lock(w.lock);
            w.queued = false;
            if (!w.fresh) return;
            w.fresh = false;
            rows.swap(w.rows);
            progress = w.progress;
        }
        w.deliver(rows, progress);
    }

    QObject* m_ui;
    std::shared_ptr<Waiting> m_waiting;
    std::chrono::milliseconds m_interval;
    std::size_t m_batchRows;
    std::vector<Row> m_batch;
    std::uint64_t m_progress = 0;
    std::size_t m_added = 0;
    Clock::time_point m_last;
};
