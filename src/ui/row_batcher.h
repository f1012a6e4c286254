#pragma once
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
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
// a batch, and a batch goes over when it is due: kBatchInterval after the
// last one, or once it holds the batch's row count. The hand-off queues one
// call on the UI thread and does not wait for it, so the worker reads the
// next batch while the grid adds this one; only one batch is on its way at a
// time (the next hand-off waits for it), which keeps memory bounded and lets
// a Stop pressed while a batch is shown end the listing after at most the
// batch being gathered. Finish hands over the rest and returns once it is
// shown.

constexpr std::chrono::milliseconds kBatchInterval{50};
constexpr std::size_t kBatchRows = 4096;

namespace batcher_detail {
// One batch on its way: the rows and the progress, with the gate the worker
// waits at while the UI thread still holds them.
template <class Row, class Deliver>
struct InFlight {
    handoff_detail::Gate gate;  // pending: a batch is queued or being delivered
    std::vector<Row> rows;
    std::uint64_t progress = 0;
    Deliver deliver;
};
}  // namespace batcher_detail

template <class Row>
class RowBatcher {
public:
    // Runs on the UI thread with the rows of a hand-off, in the order they
    // were added, and the last progress value given before it.
    using Deliver = std::function<void(std::vector<Row>& rows, std::uint64_t progress)>;

    RowBatcher(QObject* ui, Deliver deliver, std::size_t batchRows = kBatchRows,
               std::chrono::milliseconds interval = kBatchInterval)
        : m_ui(ui), m_state(std::make_shared<State>()), m_batchRows(batchRows ? batchRows : 1),
          m_interval(interval), m_last(Clock::now()) {
        m_state->deliver = std::move(deliver);
    }
    ~RowBatcher() { WaitForBatch(); }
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
        if (value == m_progress) return;
        m_progress = value;
        m_progressMoved = true;
        if (Due()) HandOver();
    }
    // Hands over what is left; returns once every batch has been shown.
    void Finish() {
        if (!m_batch.empty() || m_progressMoved) HandOver();
        WaitForBatch();
    }
    // Rows added so far.
    std::size_t Added() const { return m_added; }

private:
    using Clock = std::chrono::steady_clock;
    using State = batcher_detail::InFlight<Row, Deliver>;

    bool Due() const { return Clock::now() - m_last >= m_interval; }

    void WaitForBatch() { m_state->gate.Wait(); }

    void HandOver() {
        m_last = Clock::now();
        m_progressMoved = false;
        if (QThread::currentThread() == m_ui->thread()) {
            m_state->deliver(m_batch, m_progress);
            m_batch.clear();
            return;
        }
        WaitForBatch();
        {
            const std::lock_guard<std::mutex> lock(m_state->gate.mutex);
            m_state->rows.swap(m_batch);
            m_state->progress = m_progress;
            m_state->gate.pending = true;
        }
        m_batch.clear();
        // The gate shares the batch's lifetime: a dropped call frees both.
        std::shared_ptr<handoff_detail::Gate> gate(m_state, &m_state->gate);
        handoff_detail::Post(m_ui, std::move(gate), [state = m_state] {
            state->deliver(state->rows, state->progress);
            state->rows.clear();
        });
    }

    QObject* m_ui;
    std::shared_ptr<State> m_state;
    std::size_t m_batchRows;
    std::chrono::milliseconds m_interval;
    Clock::time_point m_last;
    std::vector<Row> m_batch;
    std::uint64_t m_progress = 0;
    bool m_progressMoved = false;
    std::size_t m_added = 0;
};
