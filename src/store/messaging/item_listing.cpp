// A folder's listing: the items below a folder node, their summaries read
// ahead by several threads and handed out in the order of the child chain.
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <unordered_set>

#include "store/pst_class.h"

namespace {

// Summaries read ahead of the rows handed out: enough to keep the threads
// busy, few enough that memory stays small and rows flow while a large
// folder is still being read.
constexpr std::size_t kReadAhead = 2048;
// Items each extra thread should have at least; a small folder is read on
// the calling thread alone.
constexpr std::size_t kItemsPerThread = 64;
constexpr unsigned kMaxThreads = 8;

}  // namespace

std::size_t PstClass::ForEachListedItem(std::size_t folderIndex, const ListedItemRow& row, unsigned threads) {
    if (folderIndex >= m_nodes.size()) return 0;
    if (threads == 0) threads = std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, kMaxThreads);

    // The chain's own guard against a loop: its cost follows the folder's
    // items, not the whole store, as a store may hold many folders.
    std::unordered_set<std::int64_t> taken;
    std::int64_t next = m_nodes[folderIndex].iFirstChild;
    std::vector<std::size_t> batch;
    std::vector<ItemSummary> summaries;
    // 1 where the summary was read while the busy flag was up.
    std::vector<unsigned char> read;
    std::size_t rows = 0;
    while (Running()) {
        batch.clear();
        while (batch.size() < kReadAhead && next >= 0 && static_cast<std::size_t>(next) < m_nodes.size() &&
               taken.insert(next).second) {
            batch.push_back(static_cast<std::size_t>(next));
            next = m_nodes[static_cast<std::size_t>(next)].iNextSibling;
        }
        if (batch.empty()) break;
        summaries.assign(batch.size(), ItemSummary());
        read.assign(batch.size(), 0);

        // Each thread takes the next unread item. Nothing of the reader is
        // changed by a summary read but its fault list, which is locked.
        std::atomic<std::size_t> cursor{0};
        std::exception_ptr failure;
        std::mutex failureLock;
        auto work = [&] {
            try {
                for (std::size_t i = cursor++; i < batch.size() && Running(); i = cursor++) {
                    ReadItemSummaryInto(m_nodes[batch[i]].nid, summaries[i]);
                    read[i] = 1;
                }
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
                cursor = batch.size();
            }
        };
        const std::size_t helpers = std::min<std::size_t>(threads - 1, batch.size() / kItemsPerThread);
        std::vector<std::thread> pool;
        pool.reserve(helpers);
        for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        if (failure) std::rethrow_exception(failure);

        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!read[i]) return rows;  // the walk was stopped here
            if (!IsListedItem(summaries[i])) continue;
            row(summaries[i], batch[i]);
            ++rows;
        }
    }
    return rows;
}
