#include "platform/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool ReadAhead::Read(const StoreFile& file, std::uint64_t offset, void* buffer, std::size_t size) {
    if (size == 0) return true;
    for (Window& w : m_windows) {
        if (offset >= w.start && offset < w.End() && size <= w.End() - offset) {
            std::memcpy(buffer, w.bytes.get() + (offset - w.start), size);
            w.lastUse = ++m_clock;
            return true;
        }
    }
    if (size > kMaxWindow || offset > UINT64_MAX - kMaxWindow) return file.ReadAt(offset, buffer, size).complete(size);

    // A read that goes on where a window ends continues it with twice its
    // size; any other starts the least recently used window afresh.
    Window* w = nullptr;
    std::size_t length = kMinWindow;
    for (Window& c : m_windows) {
        if (c.size != 0 && offset >= c.End() && offset - c.End() < c.size) {
            w = &c;
            length = std::min(c.size * 2, kMaxWindow);
            break;
        }
    }
    if (!w) w = &LeastRecent();
    // A fresh window also covers what lies just past the read: the next block
    // of an item or the next page of a tree is usually there.
    const std::uint64_t start = offset - offset % kMinWindow;
    const std::size_t reach = static_cast<std::size_t>(offset - start) + size;
    length = std::max(length, reach - reach % kMinWindow + kMinWindow);
    if (!Fill(file, *w, start, length) || offset + size > w->End()) return false;
    std::memcpy(buffer, w->bytes.get() + (offset - start), size);
    return true;
}

void ReadAhead::Load(const StoreFile& file, std::uint64_t offset, std::size_t length) {
    if (length == 0 || length > kMaxWindow || offset > UINT64_MAX - kMaxWindow) return;
    Fill(file, LeastRecent(), offset, length);
}

ReadAhead::Window& ReadAhead::LeastRecent() {
    return *std::min_element(m_windows.begin(), m_windows.end(),
                             [](const Window& a, const Window& b) { return a.lastUse < b.lastUse; });
}

bool ReadAhead::Fill(const StoreFile& file, Window& w, std::uint64_t start, std::size_t length) {
    if (w.capacity < length) {
        w.bytes.reset(new std::uint8_t[length]);
        w.capacity = length;
    }
    const ReadResult r = file.ReadAt(start, w.bytes.get(), length);
    w.size = r.ok() ? r.bytes : 0;
    w.start = start;
    w.lastUse = ++m_clock;
    return r.ok();
}

void ReadAhead::Clear() {
    m_windows = {};
    m_clock = 0;
}

}  // namespace platform
