/*
 * Runs one worker thread that takes (offset, bytes) chunks off a queue guarded by m_lock and
 * writes them to the file, with one condition variable signalling every change to the queue and
 * the flags. Write blocks once kMaxQueued chunks wait. Written buffers collect in m_spare for
 * SpareBuffer to hand back. Finish drains the queue, stops and joins the thread, and reports the
 * first failed offset.
 */
#include "platform/background_writer.h"

namespace platform {

// m_thread is declared last, so every other member is constructed before Run starts on the new
// thread.
BackgroundWriter::BackgroundWriter(RwFile& file) : m_file(file), m_thread([this] { Run(); }) {}

BackgroundWriter::~BackgroundWriter() { Finish(); }

void BackgroundWriter::Write(std::uint64_t offset, std::vector<std::uint8_t> bytes) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_queue.size() < kMaxQueued; });
    m_queue.emplace_back(offset, std::move(bytes));
    m_changed.notify_all();
}

std::vector<std::uint8_t> BackgroundWriter::SpareBuffer() {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_spare.empty()) return {};
    std::vector<std::uint8_t> buffer = std::move(m_spare.back());
    m_spare.pop_back();
    buffer.clear();
    return buffer;
}

bool BackgroundWriter::Finish(std::uint64_t* failedAt) {
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_queue.empty() && !m_busy; });
        m_closing = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_failed && failedAt) *failedAt = m_failedAt;
    return !m_failed;
}

void BackgroundWriter::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_closing || !m_queue.empty(); });
        // An empty queue gets here only when m_closing is set, so the thread returns only after
        // the queue is drained.
        if (m_queue.empty()) return;
        auto [offset, bytes] = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        // The lock is released during the file I/O, so Write and SpareBuffer can proceed while a
        // chunk is written.
        const bool ok = m_file.Seek(offset) && m_file.Write(bytes.data(), bytes.size());
        lock.lock();
        if (!ok && !m_failed) {
            m_failed = true;
            m_failedAt = offset;
        }
        m_spare.push_back(std::move(bytes));
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace platform
