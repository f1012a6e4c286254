// A folder's listing: the items below a folder node, their summaries read
// ahead by several threads and handed out in the order of the child chain.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <memory>
#include <thread>
#include <unordered_set>

#include "store/ltp/table_row_ids.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"

namespace {

// Items go out in chunks; the readers work at most kChunksAhead chunks ahead
// of the rows handed out, so memory stays small and rows flow while a large
// folder is still being read.
constexpr std::size_t kChunk = 1024;
constexpr std::size_t kChunksAhead = 4;
// Items each reading thread should have at least; a small folder is read on
// the calling thread alone.
constexpr std::size_t kItemsPerThread = 256;
constexpr unsigned kMaxThreads = 8;
// Node id types ([MS-PST] NID_TYPE): a message, and a folder's contents table.
constexpr std::uint32_t kNidTypeNormalMessage = 0x04;
constexpr std::uint64_t kNidTypeContentsTable = 0x0E;

// The summaries of items [0, count) read by `threads` threads, handed out in
// order on the thread that calls Next.
class ReadAheadPipeline {
public:
    using ReadOne = std::function<bool(std::size_t item, ItemSummary& out)>;

    ReadAheadPipeline(std::size_t count, unsigned threads, ReadOne read)
        : m_count(count), m_read(std::move(read)), m_slots(kChunk * kChunksAhead), m_done(kChunk * kChunksAhead) {
        for (std::size_t k = 0; k < kChunksAhead; ++k) m_left[k] = ChunkSize(k);
        for (unsigned t = 0; t < threads; ++t) m_threads.emplace_back([this] { Work(); });
    }
    ~ReadAheadPipeline() {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

    // The summary of the next item, or null when it was not read (the walk
    // was stopped there). Rethrows what a reading thread threw.
    const ItemSummary* Next() {
        const std::size_t chunk = m_next / kChunk;
        if (m_next % kChunk == 0 && chunk > 0) Release(chunk - 1);
        if (m_left[chunk % kChunksAhead] != 0) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [&] { return m_failure || m_left[chunk % kChunksAhead] == 0; });
        }
        if (m_failed) {
            const std::lock_guard<std::mutex> lock(m_lock);
            std::rethrow_exception(m_failure);
        }
        const std::size_t slot = m_next++ % m_slots.size();
        return m_done[slot] ? &m_slots[slot] : nullptr;
    }

private:
    std::size_t ChunkSize(std::size_t chunk) const {
        const std::size_t first = chunk * kChunk;
        return first >= m_count ? 0 : std::min(kChunk, m_count - first);
    }

    // Chunk `chunk` has gone out: its slots take the chunk kChunksAhead later.
    void Release(std::size_t chunk) {
        m_left[chunk % kChunksAhead] = ChunkSize(chunk + kChunksAhead);
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_released = chunk + 1;
        }
        m_wake.notify_all();
    }

    void Work() {
        for (;;) {
            const std::size_t item = m_cursor++;
            if (item >= m_count) return;
            const std::size_t chunk = item / kChunk;
            if (chunk >= m_released + kChunksAhead || m_stop) {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [&] { return m_stop || chunk < m_released + kChunksAhead; });
                if (m_stop) return;
            }
            const std::size_t slot = item % m_slots.size();
            try {
                m_done[slot] = m_read(item, m_slots[slot]) ? 1 : 0;
            } catch (...) {
                const std::lock_guard<std::mutex> lock(m_lock);
                if (!m_failure) m_failure = std::current_exception();
                m_failed = true;
                m_stop = true;
                m_wake.notify_all();
                return;
            }
            // The last item of a chunk wakes the thread that hands them out.
            if (--m_left[chunk % kChunksAhead] == 0) {
                const std::lock_guard<std::mutex> lock(m_lock);
                m_wake.notify_all();
            }
        }
    }

    const std::size_t m_count;
    const ReadOne m_read;
    std::vector<ItemSummary> m_slots;
    std::vector<unsigned char> m_done;          // 1 where the slot's summary was read
    std::atomic<std::size_t> m_cursor{0};       // the next item to read
    std::size_t m_next = 0;                     // the next item to hand out
    std::atomic<std::size_t> m_left[kChunksAhead];  // items of a chunk still being read
    std::atomic<std::size_t> m_released{0};     // chunks handed out
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_lock;                          // guards m_failure; waits and wake-ups
    std::condition_variable m_wake;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_threads;
};

}  // namespace

std::size_t PstClass::ForEachListedItem(std::size_t folderIndex, const ListedItemRow& row, unsigned threads) {
    bool ended = false;
    std::size_t rows = ForEachChildSummary(
        folderIndex, IsListedItem,
        [&](const ItemSummary& s, std::size_t node) {
            ended = !row(s, node);
            return !ended;
        },
        threads);
    if (ended || !m_nodeTreeFaulted || !Running()) return rows;
    const std::vector<std::size_t> lost = LostItemsOf(folderIndex);
    if (lost.empty()) return rows;
    // The item's node is lost with its entry: what is known of it is that the
    // folder holds it, as for a message whose summary cannot be read.
    ItemSummary unreadable;
    unreadable.To = u"Unknown";
    unreadable.From = unreadable.Subject = unreadable.MessageClass = u"unknown";
    unreadable.status = SummaryStatus::Unreadable;
    ItemSummary found;
    for (const std::size_t node : lost) {
        if (!Running()) break;
        const ItemSummary* s = &unreadable;
        if (node < m_nodes.size()) {
            // An orphan the node index still holds: read as any item.
            ReadItemSummaryInto(m_nodes[node].nid, found);
            if (!IsListedItem(found)) continue;
            s = &found;
        }
        ++rows;
        if (!row(*s, node)) break;
    }
    return rows;
}

std::vector<std::size_t> PstClass::LostItemsOf(std::size_t folderIndex) {
    std::vector<std::size_t> lost;
    if (folderIndex >= m_nodes.size()) return lost;
    {
        const std::lock_guard<std::mutex> lock(m_lostItemLock);
        if (const auto it = m_lostItemsOf.find(folderIndex); it != m_lostItemsOf.end()) return it->second;
    }
    const store::ndb::NodeId folder{m_nodes[folderIndex].nid};
    const std::uint64_t contentsNid = (folder.Index() << 5) | kNidTypeContentsTable;
    // A row id per key of the row index: bounded by the bytes of the index
    // and by what a row's data (an int) can name.
    const std::size_t room = m_nodes.size() < INT_MAX ? INT_MAX - m_nodes.size() : 0;
    std::vector<std::uint32_t> ids;
    WithNodeHeap(FindNodeDataBlock(contentsNid),
                 [&](const store::ltp::HeapSource& heap) { ids = store::ltp::TableRowIds(heap, room); });
    std::unordered_set<std::uint32_t> taken;
    const std::lock_guard<std::mutex> lock(m_lostItemLock);
    if (const auto it = m_lostItemsOf.find(folderIndex); it != m_lostItemsOf.end()) return it->second;
    for (const std::uint32_t id : ids) {
        if (store::ndb::NodeId{id}.Type() != kNidTypeNormalMessage || !taken.insert(id).second) continue;
        if (const std::int64_t at = FindNodeIndex(id); at >= 0) {
            // In the index, but its parent link names no node (damage to
            // its entry): no folder lists it unless this one does.
            const auto index = static_cast<std::size_t>(at);
            if (folderIndex != 0 && m_nodes[index].iParent == 0) lost.push_back(index);
            continue;
        }
        auto [slot, added] = m_lostItemSlots.emplace(id, m_lostItemNids.size());
        if (added) m_lostItemNids.push_back(id);
        if (slot->second >= room) continue;
        lost.push_back(m_nodes.size() + slot->second);
    }
    m_lostItemsOf.emplace(folderIndex, lost);
    return lost;
}

bool PstClass::NodeIndexIncomplete() const {
    if (m_nodeIndexIncomplete) return true;
    const std::lock_guard<std::mutex> lock(m_lostItemLock);
    return !m_lostItemNids.empty();
}

std::optional<std::uint64_t> PstClass::LostItemNid(std::size_t nodeIndex) const {
    if (nodeIndex < m_nodes.size()) return std::nullopt;
    const std::lock_guard<std::mutex> lock(m_lostItemLock);
    const std::size_t slot = nodeIndex - m_nodes.size();
    if (slot >= m_lostItemNids.size()) return std::nullopt;
    return m_lostItemNids[slot];
}

std::size_t PstClass::ForEachChildSummary(std::size_t folderIndex, SummaryFilter keep, const ListedItemRow& row,
                                          unsigned threads) {
    if (folderIndex >= m_nodes.size()) return 0;
    // The chain's own guard against a loop: its cost follows the folder's
    // items, not the whole store, as a store may hold many folders.
    std::vector<std::size_t> items;
    {
        std::unordered_set<std::int64_t> taken;
        for (std::int64_t c = m_nodes[folderIndex].iFirstChild;
             c >= 0 && static_cast<std::size_t>(c) < m_nodes.size() && taken.insert(c).second && Running();
             c = m_nodes[static_cast<std::size_t>(c)].iNextSibling)
            items.push_back(static_cast<std::size_t>(c));
    }

    // A summary read changes nothing of the reader but its fault list, which
    // is locked; the busy flag stays the cancel test of every read.
    auto read = [&](std::size_t i, ItemSummary& out) {
        if (!Running()) return false;
        ReadItemSummaryInto(m_nodes[items[i]].nid, out);
        return true;
    };
    if (threads == 0) threads = std::thread::hardware_concurrency();
    threads = static_cast<unsigned>(
        std::min<std::size_t>(std::clamp(threads, 1u, kMaxThreads), items.size() / kItemsPerThread));

    std::size_t rows = 0;
    if (threads <= 1) {
        ItemSummary s;
        for (std::size_t i = 0; i < items.size() && read(i, s); ++i) {
            if (!keep(s)) continue;
            ++rows;
            if (!row(s, items[i])) break;
        }
        return rows;
    }
    ReadAheadPipeline pipeline(items.size(), threads, read);
    for (std::size_t i = 0; i < items.size() && Running(); ++i) {
        const ItemSummary* s = pipeline.Next();
        if (!s) break;
        if (!keep(*s)) continue;
        ++rows;
        if (!row(*s, items[i])) break;
    }
    return rows;
}
