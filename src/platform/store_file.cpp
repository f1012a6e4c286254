#include "platform/store_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Programs lock files in two ways that do not see each other: flock and
// record locks (fcntl, lockf). A store held either way is in use. A record
// lock held by anybody on any part of the file shows as a conflict with a
// write lock over the whole file; then this reader takes a read lock of its
// own (the descriptor is read-only), so that a program testing for record
// locks sees the store in use too. Open-file-description locks belong to
// this open, like flock's, and are released when it closes. False, with
// errno EWOULDBLOCK, when another holds a lock.
bool TakeRecordLock(int fd) {
    struct flock test {};
    test.l_type = F_WRLCK;
    test.l_whence = SEEK_SET;
    test.l_start = 0;
    test.l_len = 0;  // to the end, however long the file grows
    if (::fcntl(fd, F_OFD_GETLK, &test) == 0 && test.l_type != F_UNLCK) {
        errno = EWOULDBLOCK;
        return false;
    }
    struct flock hold {};
    hold.l_type = F_RDLCK;
    hold.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &hold) != 0) {
        if (errno == EAGAIN || errno == EACCES) {
            errno = EWOULDBLOCK;
            return false;
        }
        // A file system without record locks: flock alone guards the store.
    }
    return true;
}

}  // namespace

StoreFile::~StoreFile() { Close(); }

bool StoreFile::Open(const std::string& path) {
    Close();
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. It means
    // nothing for a regular file, and nothing else is kept.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_lastError = S_ISDIR(st.st_mode) ? EISDIR : st.st_mode ? EINVAL : errno;
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !TakeRecordLock(fd)) {
        m_lastError = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_length = static_cast<std::uint64_t>(st.st_size);
    m_mtimeSec = st.st_mtim.tv_sec;
    m_mtimeNsec = st.st_mtim.tv_nsec;
    m_path = path;
    m_lastError = 0;
    return true;
}

std::string StoreFile::OpenFailureText() const {
    switch (m_lastError) {
    case 0: return std::string();
    case EWOULDBLOCK: return "in use by another process";
    case EISDIR: return "a folder, not a regular file";
    case EINVAL: return "not a regular file";
    case EACCES:
    case EPERM: return "no permission to read it";
    case ENOENT:
    case ENOTDIR: return "it does not exist";
    default: return std::strerror(m_lastError);
    }
}

bool StoreFile::OpenShared(const StoreFile& holder, const std::string& path, bool asItIsNow) {
    Close();
    struct stat held {}, named {};
    if (holder.m_fd < 0 || ::fstat(holder.m_fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        m_lastError = holder.m_fd < 0 ? EBADF : EINVAL;
        return false;
    }
    // A descriptor of the same open file: the lock is the holder's, and it
    // stays with the holder when this one closes. Reads are positioned, so
    // the shared file offset is never used.
    int fd = ::fcntl(holder.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    m_fd = fd;
    m_length = asItIsNow ? static_cast<std::uint64_t>(held.st_size) : holder.m_length;
    m_mtimeSec = asItIsNow ? held.st_mtim.tv_sec : holder.m_mtimeSec;
    m_mtimeNsec = asItIsNow ? held.st_mtim.tv_nsec : holder.m_mtimeNsec;
    m_path = path;
    m_lastError = 0;
    return true;
}

std::string StoreFile::ChangeSinceOpen() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return std::string();
    const auto now = static_cast<std::uint64_t>(st.st_size);
    if (now != m_length)
        return "its size went from " + std::to_string(m_length) + " to " + std::to_string(now) + " bytes";
    if (st.st_mtim.tv_sec != m_mtimeSec || st.st_mtim.tv_nsec != m_mtimeNsec) return "it was written to";
    return std::string();
}

void StoreFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);  // closing the descriptor also drops the lock
        m_fd = -1;
    }
    m_length = 0;
}

ReadResult StoreFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    ReadResult r;
    if (m_fd < 0) {
        r.error = EBADF;
        return r;
    }
    if (offset >= m_length || size == 0) return r;
    // Clip to the end so that no caller ever sees bytes it did not ask for,
    // and so that the offset arithmetic cannot wrap.
    std::uint64_t avail = m_length - offset;
    if (size > avail) size = static_cast<std::size_t>(avail);
    auto* out = static_cast<unsigned char*>(buffer);
    while (r.bytes < size) {
        ssize_t n = ::pread(m_fd, out + r.bytes, size - r.bytes,
                            static_cast<off_t>(offset + r.bytes));
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = errno;
            break;
        }
        if (n == 0) break;  // the file shrank under us
        r.bytes += static_cast<std::size_t>(n);
    }
    return r;
}

}  // namespace platform
