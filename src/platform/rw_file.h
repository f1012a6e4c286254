#pragma once
#include <cstdint>
#include <string>

#include "platform/read_result.h"

namespace platform {

// A read-write file for the spill file and for outputs, or a read-only one for
// inputs other than the store (snapshots). Every write is checked: a partial
// write is retried, and a write that cannot complete returns false.
class RwFile {
public:
    enum class Mode {
        CreateTruncate,   // create or truncate, read-write
        CreateExclusive,  // create only when no file of that name exists
        OpenExisting,     // open an existing file read-write
        // Open an existing regular file read-only. A FIFO, a device or a
        // folder is refused without waiting (LastError EINVAL or EISDIR).
        ReadOnly,
    };

    RwFile() = default;
    ~RwFile();
    RwFile(const RwFile&) = delete;
    RwFile& operator=(const RwFile&) = delete;
    RwFile(RwFile&& other) noexcept;
    RwFile& operator=(RwFile&& other) noexcept;

    bool Open(const std::string& path, Mode mode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    bool Seek(std::uint64_t offset);
    bool SeekToEnd();
    std::uint64_t Position() const { return m_pos; }
    // Reads at the current position and advances it by what was read.
    ReadResult Read(void* buffer, std::size_t size);
    ReadResult ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Writes all bytes at the current position or fails.
    bool Write(const void* data, std::size_t size);
    bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
    std::uint64_t Length() const;
    const std::string& Path() const { return m_path; }
    int LastError() const { return m_lastError; }

private:
    int m_fd = -1;
    std::uint64_t m_pos = 0;
    std::string m_path;
    mutable int m_lastError = 0;
};

}  // namespace platform
