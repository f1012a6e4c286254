#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// Rows a worker finds, handed to the UI thread in batches: a batch goes over
// once it holds kMaxRows rows or kMaxDelay has passed since the last one, so
// the window shows results as they come without one blocking hand-off per
// row. The worker calls Add and, at its end, Flush; `deliver` runs the
// hand-off (a blocking call on the UI thread) with the batch and takes it.
template <class Row>
class RowBatch {
public:
    static constexpr std::size_t kMaxRows = 2000;
    static constexpr std::chrono::milliseconds kMaxDelay{50};
    using Deliver = std::function<void(std::vector<Row>&& rows)>;

    explicit RowBatch(Deliver deliver) : m_deliver(std::move(deliver)) {}

    void Add(Row row) {
        m_rows.push_back(std::move(row));
        if (m_rows.size() >= kMaxRows || Due()) Flush();
    }
    // Hands over what there is (also an empty batch, so that a caller's
    // progress reaches the window while nothing is found).
    void Flush() {
        std::vector<Row> rows;
        rows.swap(m_rows);
        m_deliver(std::move(rows));
        m_last = Clock::now();
    }
    // Whether kMaxDelay has passed since the last hand-over.
    bool Due() const { return Clock::now() - m_last >= kMaxDelay; }

private:
    using Clock = std::chrono::steady_clock;
    Deliver m_deliver;
    std::vector<Row> m_rows;
    Clock::time_point m_last = Clock::now();
};
