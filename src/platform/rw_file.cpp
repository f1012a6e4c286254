/*
 * Wraps a POSIX descriptor with a position of its own. Read and Write use pread and pwrite at
 * m_pos, so the kernel's file offset is never moved, and Seek only changes m_pos. Open closes any
 * earlier file first, and each failing call keeps its errno in m_lastError.
 */
#include "platform/rw_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

RwFile::~RwFile() { Close(); }

// The source is left closed at position 0, so its destructor closes nothing.
RwFile::RwFile(RwFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_pos(std::exchange(other.m_pos, 0)),
      m_path(std::move(other.m_path)),
      m_lastError(other.m_lastError) {}

RwFile& RwFile::operator=(RwFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_pos = std::exchange(other.m_pos, 0);
        m_path = std::move(other.m_path);
        m_lastError = other.m_lastError;
    }
    return *this;
}

bool RwFile::Open(const std::string& path, Mode mode) {
    Close();
    int flags = (mode == Mode::ReadOnly ? O_RDONLY | O_NONBLOCK : O_RDWR) | O_CLOEXEC;
    switch (mode) {
        case Mode::CreateTruncate: flags |= O_CREAT | O_TRUNC; break;
        // O_NOFOLLOW: a planted link must not redirect a new file elsewhere.
        case Mode::CreateExclusive: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
        case Mode::OpenExisting: break;
        case Mode::ReadOnly: break;
    }
    // The mode 0600 takes effect only when the call creates the file.
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    if (mode == Mode::ReadOnly) {
        // O_NONBLOCK kept a FIFO from waiting for a writer; only a regular
        // file is read, and then without it.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // When fstat fails, st stays zeroed, so S_ISDIR is false and the error is EINVAL.
            m_lastError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    m_fd = fd;
    m_pos = 0;
    m_path = path;
    m_lastError = 0;
    return true;
}

void RwFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_pos = 0;
}

bool RwFile::Seek(std::uint64_t offset) {
    // Positions past the end are allowed; the limit is there because the position becomes an off_t
    // in pread and pwrite.
    if (m_fd < 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    m_pos = offset;
    return true;
}

bool RwFile::SeekToEnd() {
    if (m_fd < 0) return false;
    m_pos = Length();
    return true;
}

ReadResult RwFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    ReadResult r;
    if (m_fd < 0) {
        r.error = EBADF;
        return r;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // pread may return fewer bytes than asked: the rest is asked for again, EINTR is retried, and
    // a 0 ends the loop at end of file with no error, e.g. 100 bytes at 950 of a 1000-byte file
    // give bytes 50, error 0.
    while (r.bytes < size) {
        ssize_t n = ::pread(m_fd, out + r.bytes, size - r.bytes,
                            static_cast<off_t>(offset + r.bytes));
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = m_lastError = errno;
            break;
        }
        if (n == 0) break;
        r.bytes += static_cast<std::size_t>(n);
    }
    return r;
}

ReadResult RwFile::Read(void* buffer, std::size_t size) {
    ReadResult r = ReadAt(m_pos, buffer, size);
    m_pos += r.bytes;
    return r;
}

bool RwFile::Write(const void* data, std::size_t size) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(m_fd, in + done, size - done, static_cast<off_t>(m_pos));
        if (n < 0) {
            if (errno == EINTR) continue;
            m_lastError = errno;
            return false;
        }
        // A write that makes no progress would loop forever; it is reported as a full disk.
        if (n == 0) {
            m_lastError = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
        // The position advances per chunk, so after a failure it already counts the bytes written.
        m_pos += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::uint64_t RwFile::Length() const {
    struct stat st {};
    // A closed file or a failed fstat reads as length 0, the same as an empty file.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace platform
