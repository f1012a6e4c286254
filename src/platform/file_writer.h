#pragma once
#include <string>
#include <string_view>

#include "platform/output_folder.h"

namespace platform {

// Buffered writes to a file descriptor, for content written in many small
// pieces: one system call per 64 KiB. The first failure is kept (its reason
// in Error()) and every later write fails.
class FileWriter {
public:
    explicit FileWriter(int fd) : m_fd(fd) { m_buffer.reserve(kBufferSize); }

    bool Put(std::string_view bytes) {
        if (!m_error.empty()) return false;
        if (m_buffer.size() + bytes.size() > kBufferSize && !Flush()) return false;
        if (bytes.size() >= kBufferSize) return WriteAllTo(m_fd, bytes, &m_error);
        m_buffer.append(bytes);
        return true;
    }
    bool Flush() {
        if (!m_error.empty()) return false;
        const bool ok = WriteAllTo(m_fd, m_buffer, &m_error);
        m_buffer.clear();
        return ok;
    }
    const std::string& Error() const { return m_error; }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;
    int m_fd;
    std::string m_buffer;
    std::string m_error;
};

}  // namespace platform
