#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "platform/store_file.h"

namespace platform {

// Small reads that tend to follow one another through a file (the pages of a
// B-tree walk), served from a few windows that are each read in one go. A
// window read on from its end grows, so a run of adjacent pages costs a
// handful of large reads, while scattered pages cost one small read each.
class ReadAhead {
public:
    static constexpr std::size_t kMinWindow = 4096;
    static constexpr std::size_t kMaxWindow = 256 * 1024;

    // Exactly `size` bytes of `file` at `offset`; false on a short read or an
    // error. Bytes already read are served again as they were read.
    bool Read(const StoreFile& file, std::uint64_t offset, void* buffer, std::size_t size);
    // Reads [offset, offset + length) into a window now, for a caller that
    // knows which bytes its next reads want (at most kMaxWindow).
    void Load(const StoreFile& file, std::uint64_t offset, std::size_t length);
    // Drops the windows and their memory.
    void Clear();

private:
    struct Window {
        std::uint64_t start = 0;
        // Not zeroed before each read: the read fills what is used.
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t size = 0;
        std::uint64_t lastUse = 0;
        std::uint64_t End() const { return start + size; }
    };
    Window& LeastRecent();
    bool Fill(const StoreFile& file, Window& w, std::uint64_t start, std::size_t length);

    std::array<Window, 4> m_windows;
    std::uint64_t m_clock = 0;
};

}  // namespace platform
