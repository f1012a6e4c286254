#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rw_file.h"

namespace platform {

// Writes chunks of bytes to a file on a thread of its own, so that the
// caller's work goes on while the bytes go out. Each chunk goes to the offset
// given with it; a caller that runs ahead waits while kMaxQueued chunks are
// still to be written. Nothing else may use the file until Finish returns.
class BackgroundWriter {
public:
    static constexpr std::size_t kMaxQueued = 2;

    explicit BackgroundWriter(RwFile& file);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues `bytes` to be written at `offset`.
    void Write(std::uint64_t offset, std::vector<std::uint8_t> bytes);
    // A buffer of a chunk already written, emptied, for the next chunk (its
    // memory is reused); a new one when none is spare.
    std::vector<std::uint8_t> SpareBuffer();
    // Waits until every chunk is written and ends the thread. False when a
    // write failed; `failedAt` then holds the offset of the first such chunk.
    bool Finish(std::uint64_t* failedAt = nullptr);

private:
    void Run();

    RwFile& m_file;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>> m_queue;
    std::vector<std::vector<std::uint8_t>> m_spare;
    bool m_busy = false;      // the thread is writing a chunk taken off the queue
    bool m_closing = false;
    bool m_failed = false;
    std::uint64_t m_failedAt = 0;
    std::thread m_thread;
};

}  // namespace platform
