#pragma once
#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ui/thread_handoff.h"

// A worker's rows on their way to the UI thread in batches. Handing each row
// over with a blocking call costs a thread switch and a view update per row,
// which turns an 80,000-item folder into minutes; here the worker appends to
// a batch, and a batch goes over when it is due: kBatchInterval after the
// last one, or once it holds the batch's row count. A hand-off is one
// blocking call: the worker waits while the UI thread adds the batch (a
// listing's reading threads go on reading ahead meanwhile), so memory stays
// bounded, and a Stop pressed while a batch is shown ends the listing with
// that batch. Finish hands over the rest.

constexpr std::chrono::milliseconds kBatchInterval{50};
constexpr std::size_t kBatchRows = 4096;

template <class Row>
class RowBatcher {
public:
    // Runs on the UI thread with the rows of a hand-off, in the order they
    // were added, and the last progress value given before it.
    using Deliver = std::function<void(std::vector<Row>& rows, std::uint64_t progress)>;

    RowBatcher(QObject* ui, Deliver deliver, std::size_t batchRows = kBatchRows,
               std::chrono::milliseconds interval = kBatchInterval)
        : m_ui(ui), m_deliver(std::move(deliver)), m_batchRows(batchRows ? batchRows : 1), m_interval(interval),
          m_last(Clock::now()) {}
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
    // Hands over what is left; returns once the UI thread has taken it.
    void Finish() {
        if (!m_batch.empty() || m_progressMoved) HandOver();
    }
    // Rows added so far.
    std::size_t Added() const { return m_added; }

private:
    using Clock = std::chrono::steady_clock;

    bool Due() const { return Clock::now() - m_last >= m_interval; }

    void HandOver() {
        RunOnThreadOf(m_ui, [this] { m_deliver(m_batch, m_progress); });
        m_batch.clear();
        m_progressMoved = false;
        m_last = Clock::now();
    }

    QObject* m_ui;
    Deliver m_deliver;
    std::size_t m_batchRows;
    std::chrono::milliseconds m_interval;
    Clock::time_point m_last;
    std::vector<Row> m_batch;
    std::uint64_t m_progress = 0;
    bool m_progressMoved = false;
    std::size_t m_added = 0;
};
