/*
 * Writes a user-named output without ever showing a partial file. Create opens the parent folder
 * and makes a hidden, uniquely named file in it with O_EXCL. Write fills a 64 KiB buffer and
 * flushes it when full, and Commit flushes, fsyncs, closes and renames the file over the chosen
 * name. The first failure's errno stays in m_lastError and makes later writes fail. Abandon, which
 * the destructor and a failing Commit both run, unlinks the temporary name.
 */
#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "platform/file_size_signal.h"

namespace platform {
namespace {

// Writes go out in runs of this size rather than one system call per field.
constexpr std::size_t kBufferSize = 1 << 16;

// Hidden, and unlikely to be anybody's; O_EXCL makes sure it is ours.
std::string TemporaryName(const std::string& name) {
    // The pid, a process-wide counter and a per-thread random number keep names apart across
    // processes and threads, and Create still retries on EEXIST.
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u-%08x.part", static_cast<long>(::getpid()), counter++,
                  static_cast<unsigned>(random()));
    // The chosen name's start keeps the temporary file recognisable; cut so
    // that the whole stays within a name's limit.
    return "." + name.substr(0, 180) + suffix;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Create(const std::string& path) {
    IgnoreFileSizeSignal();
    Abandon();
    m_lastError = 0;
    m_path = path;
    const std::size_t slash = path.rfind('/');
    // The folder is the text before the last slash: "a/b.txt" gives "a", "/b.txt" gives "/" and
    // "b.txt" gives ".". A path ending in '/' leaves an empty name, which is refused as EISDIR.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (m_name.empty() || m_name == "." || m_name == "..") {
        m_lastError = EISDIR;
        return false;
    }
    m_dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0) {
        m_lastError = errno;
        return false;
    }
    // Up to 16 names are tried. Only EEXIST moves on to another name, and any other error stops at
    // once. Each name is armed before its file can exist.
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_tempName = TemporaryName(m_name);
        m_armed.Arm(m_dirFd, m_tempName);
        m_fd = ::openat(m_dirFd, m_tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    // Clearing m_tempName keeps Abandon, here or in the destructor, from unlinking a file this
    // object did not create.
    if (m_fd < 0) {
        m_lastError = errno;
        m_tempName.clear();
        CloseFds();
        return false;
    }
    m_buffer.reserve(kBufferSize);
    return true;
}

bool OutputFile::Flush() {
    if (m_fd < 0 || m_lastError) return false;
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        // EINTR repeats the same write. A write of zero bytes sets no errno, so it is recorded as
        // ENOSPC.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_lastError = n == 0 ? ENOSPC : errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (m_fd < 0) {
        if (!m_lastError) m_lastError = EBADF;
        return false;
    }
    if (m_lastError) return false;
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // Copies up to the buffer's free room on each pass, so 150000 bytes into an empty buffer
        // make two 65536-byte flushes and leave 18928 bytes buffered.
        const std::size_t room = kBufferSize - m_buffer.size();
        const std::size_t n = size < room ? size : room;
        m_buffer.insert(m_buffer.end(), in, in + n);
        in += n;
        size -= n;
        if (m_buffer.size() == kBufferSize && !Flush()) return false;
    }
    return true;
}

bool OutputFile::Commit() {
    if (m_fd < 0) {
        if (!m_lastError) m_lastError = EBADF;
        return false;
    }
    // A file system that reserves space late reports a full disk at the
    // sync or the close, not at the write.
    bool ok = Flush();
    if (ok && ::fsync(m_fd) != 0) {
        m_lastError = errno;
        ok = false;
    }
    // The descriptor is always closed, but a close error becomes the reason only when no earlier
    // step failed.
    if (::close(m_fd) != 0 && ok) {
        m_lastError = errno;
        ok = false;
    }
    m_fd = -1;
    // Both names resolve through m_dirFd, so the rename lands in the folder that Create opened
    // even if that folder has moved since.
    if (ok && ::renameat(m_dirFd, m_tempName.c_str(), m_dirFd, m_name.c_str()) != 0) {
        m_lastError = errno;
        ok = false;
    }
    if (ok) {
        m_tempName.clear();
        m_armed.Disarm();
        CloseFds();
        return true;
    }
    Abandon();
    return false;
}

void OutputFile::Abandon() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_dirFd >= 0 && !m_tempName.empty()) ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
    m_tempName.clear();
    m_armed.Disarm();
    m_buffer.clear();
    CloseFds();
}

void OutputFile::CloseFds() {
    m_armed.Disarm();  // the name goes with the folder it is resolved in
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_dirFd >= 0) ::close(m_dirFd);
    m_dirFd = -1;
}

std::string OutputFile::ErrorText() const { return m_lastError ? std::strerror(m_lastError) : std::string(); }

bool NamesSameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // stat follows links, so a link to the store matches it. If either name does not exist, the
    // answer is false.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool WriteOutputFile(const std::string& path, std::string_view bytes, const std::string& refused, std::string* why) {
    if (!refused.empty() && NamesSameFile(path, refused)) {
        if (why) *why = path + " is the store file; it is never written.";
        return false;
    }
    OutputFile out;
    if (out.Create(path) && out.Write(bytes) && out.Commit()) return true;
    if (why) *why = "cannot write " + path + ": " + out.ErrorText();
    return false;
}

}  // namespace platform
