#include "platform/output_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace platform {
namespace {

void SetError(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
}

bool IsOneLevelName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A name for the file while it is being written: hidden, and unlikely to be
// anybody's; O_EXCL makes sure it is ours.
std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    char name[64];
    std::snprintf(name, sizeof name, ".ostr-%ld-%u-%08x.part", static_cast<long>(::getpid()), counter++,
                  static_cast<unsigned>(random()));
    return name;
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames without ever replacing: 0 done, else the errno (EEXIST: taken).
int RenameNoReplace(int dirFd, const std::string& from, const std::string& to) {
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without that rename: a hard link also fails on a taken name.
    if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return errno;
    ::unlinkat(dirFd, from.c_str(), 0);
    return 0;
}

}  // namespace

OutputFolder::~OutputFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

std::optional<OutputFolder> OutputFolder::Open(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error) *error = "no output folder";
        return std::nullopt;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && ::mkdir(path.c_str(), 0777) == 0)
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open the folder " + path, errno);
        return std::nullopt;
    }
    OutputFolder folder;
    folder.m_fd = fd;
    folder.m_path = path.back() == '/' ? path : path + "/";
    return folder;
}

std::optional<OutputFolder> OutputFolder::Subfolder(const std::string& name, std::string* error) const {
    if (!IsOneLevelName(name)) {
        if (error) *error = "not a folder name: " + name;
        return std::nullopt;
    }
    if (::mkdirat(m_fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
        SetError(error, "cannot create the folder " + m_path + name, errno);
        return std::nullopt;
    }
    const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open the folder " + m_path + name, errno);
        return std::nullopt;
    }
    OutputFolder folder;
    folder.m_fd = fd;
    folder.m_path = m_path + name + "/";
    return folder;
}

int OutputFolder::TryWrite(const std::string& name, std::string_view bytes, std::string* error) const {
    // A name already taken is not worth writing the bytes for.
    struct stat st;
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = TemporaryName();
        fd = ::openat(m_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        SetError(error, "cannot create a file in " + m_path, errno);
        return -1;
    }
    const bool written = WriteAll(fd, bytes);
    int err = errno;
    const bool closed = ::close(fd) == 0;
    if (!closed && written) err = errno;
    if (!written || !closed) {
        ::unlinkat(m_fd, temp.c_str(), 0);
        SetError(error, "cannot write " + m_path + name, err);
        return -1;
    }
    const int renamed = RenameNoReplace(m_fd, temp, name);
    if (renamed == 0) return 1;
    ::unlinkat(m_fd, temp.c_str(), 0);
    if (renamed == EEXIST) return 0;
    SetError(error, "cannot name the file " + m_path + name, renamed);
    return -1;
}

bool OutputFolder::WriteNewFileNamed(const std::string& name, std::string_view bytes, std::string* error) const {
    if (!IsOneLevelName(name)) {
        if (error) *error = "not a file name: " + name;
        return false;
    }
    const int r = TryWrite(name, bytes, error);
    if (r == 0 && error) *error = "a file named " + m_path + name + " exists already";
    return r == 1;
}

std::optional<std::string> OutputFolder::WriteNewFile(std::string_view stem, std::string_view extension,
                                                      std::string_view bytes, std::string* error) const {
    for (unsigned n = 1; n <= kMaxCounter; ++n) {
        std::string name(stem);
        if (n > 1) name += " (" + std::to_string(n) + ")";
        name += extension;
        if (!IsOneLevelName(name)) {
            if (error) *error = "not a file name: " + name;
            return std::nullopt;
        }
        const int r = TryWrite(name, bytes, error);
        if (r == 1) return name;
        if (r < 0) return std::nullopt;
    }
    if (error) *error = "no free file name for " + std::string(stem) + std::string(extension) + " in " + m_path;
    return std::nullopt;
}

bool WriteNewFileAt(const std::string& path, std::string_view bytes, std::string* error) {
    const std::size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::optional<OutputFolder> folder = OutputFolder::Open(folderPath, error);
    return folder && folder->WriteNewFileNamed(slash == std::string::npos ? path : path.substr(slash + 1), bytes, error);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
