#include "platform/output_folder.h"

#include "platform/abrupt_end.h"
#include "platform/file_size_signal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// The reason a folder cannot be opened: where the name is a symbolic link,
// that it is one (the system's own "Not a directory" or "Too many levels of
// symbolic links" names the link's target, or nothing, not the link).
void SetFolderError(std::string* error, int dirFd, const std::string& name, const std::string& shown, int err) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        if (!error) return;
        if (dirFd != AT_FDCWD)
            *error = "cannot open the folder " + shown + ": it is a symbolic link, which a save does not follow";
        else if (err == ENOENT)
            *error = "cannot open the folder " + shown + ": it is a symbolic link to nothing that exists";
        else
            *error = "cannot open the folder " + shown + ": it is a symbolic link to something that is not a folder (" +
                     std::strerror(err) + ")";
        return;
    }
    SetError(error, "cannot open the folder " + shown, err);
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

// A file being written under its temporary name: closed, and removed unless
// it was given its final name, whatever ends the write (a failure, a stop,
// an exception); a process ended at once by a second stop signal removes it
// too (`armed`).
struct TemporaryFile {
    int dirFd = -1;
    int fd = -1;
    std::string name;
    RemovedAtAbruptEnd armed;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!name.empty()) ::unlinkat(dirFd, name.c_str(), 0);
    }
};

// Makes `path` with every missing folder above it (as mkdir -p); false with
// errno set when a level cannot be made.
bool MakeFolderWithParents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        if (!level.empty() && ::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// Whether `name` is a temporary name of ours (".ostr-PID-N-XXXXXXXX.part");
// *pid gets the process that made it.
bool IsTemporaryName(const char* name, long* pid) {
    unsigned counter = 0, random = 0;
    int end = 0;
    if (std::sscanf(name, ".ostr-%ld-%u-%8x.part%n", pid, &counter, &random, &end) != 3) return false;
    return end > 0 && name[end] == '\0' && std::strlen(name) == static_cast<std::size_t>(end) && *pid > 0;
}

// Removes what a run of ours that was killed outright (nothing could clean
// up after it) left in the folder: temporary files of our naming, owned by
// this user, whose process no longer exists. A live process's file and
// anything else are left alone.
void RemoveAbandonedFiles(int dirFd) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        if (!IsTemporaryName(entry->d_name, &pid)) continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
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

std::optional<OutputFolder> OutputFolder::Open(const std::string& path, std::string* error, bool makeParents) {
    IgnoreFileSizeSignal();
    if (path.empty()) {
        if (error) *error = "no output folder";
        return std::nullopt;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (makeParents && !MakeFolderWithParents(path)) {
            SetError(error, "cannot create the folder " + path, errno);
            return std::nullopt;
        }
        if (makeParents || ::mkdir(path.c_str(), 0777) == 0) fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        SetFolderError(error, AT_FDCWD, path, path, errno);
        return std::nullopt;
    }
    RemoveAbandonedFiles(fd);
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
        SetFolderError(error, m_fd, name, m_path + name, errno);
        return std::nullopt;
    }
    RemoveAbandonedFiles(fd);
    OutputFolder folder;
    folder.m_fd = fd;
    folder.m_path = m_path + name + "/";
    return folder;
}

bool OutputFolder::CheckWritable(std::string* error) const {
    const std::string name = TemporaryName();
    const RemovedAtAbruptEnd armed(m_fd, name);
    const int fd = ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, "cannot write in the folder " + m_path, errno);
        return false;
    }
    ::close(fd);
    ::unlinkat(m_fd, name.c_str(), 0);
    return true;
}

std::optional<std::string> OutputFolder::WriteUnderFreeName(const std::function<std::string(unsigned)>& names,
                                                            const FileContent& content, bool* taken,
                                                            std::string* error) const {
    *taken = false;
    unsigned n = 0;
    std::string name;
    // The next name of the list; false when there is none (*taken) or it is
    // not a name (the reason in *error).
    auto nextName = [&] {
        name = ++n <= kMaxCounter ? names(n) : std::string();
        if (name.empty()) {
            *taken = true;
            return false;
        }
        if (!IsOneLevelName(name)) {
            if (error) *error = "not a file name: " + name;
            return false;
        }
        return true;
    };
    // A name already taken is not worth writing the content for.
    struct stat st;
    do {
        if (!nextName()) return std::nullopt;
    } while (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);

    TemporaryFile temp;
    temp.dirFd = m_fd;
    for (int attempt = 0; attempt < 16 && temp.fd < 0; ++attempt) {
        temp.name = TemporaryName();
        // Kept before the file exists, so that no moment leaves it unkept;
        // a file of that name can only be ours (or one a killed run of ours
        // left).
        temp.armed.Arm(m_fd, temp.name);
        temp.fd = ::openat(m_fd, temp.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (temp.fd < 0 && errno != EEXIST) break;
    }
    if (temp.fd < 0) {
        const int err = errno;
        temp.name.clear();
        temp.armed.Disarm();
        SetError(error, "cannot create a file in " + m_path, err);
        return std::nullopt;
    }
    std::string why;
    bool written = content(temp.fd, &why);
    // A file system that reserves space late reports a full disk at the close.
    const int fd = std::exchange(temp.fd, -1);
    if (::close(fd) != 0 && written) {
        why = std::strerror(errno);
        written = false;
    }
    if (!written) {
        if (error) *error = "cannot write " + m_path + name + (why.empty() ? std::string() : ": " + why);
        return std::nullopt;
    }
    for (;;) {
        const int renamed = RenameNoReplace(m_fd, temp.name, name);
        if (renamed == 0) {
            temp.name.clear();
            temp.armed.Disarm();
            return name;
        }
        if (renamed != EEXIST) {
            SetError(error, "cannot name the file " + m_path + name, renamed);
            return std::nullopt;
        }
        // Taken while the content was written: the next free name.
        if (!nextName()) return std::nullopt;
    }
}

bool OutputFolder::WriteNewFileNamed(const std::string& name, const FileContent& content, std::string* error) const {
    if (!IsOneLevelName(name)) {
        if (error) *error = "not a file name: " + name;
        return false;
    }
    bool taken = false;
    const std::optional<std::string> written =
        WriteUnderFreeName([&](unsigned n) { return n == 1 ? name : std::string(); }, content, &taken, error);
    if (taken && error) *error = "a file named " + m_path + name + " exists already";
    return written.has_value();
}

bool OutputFolder::Exists(const std::string& name) const {
    struct stat st;
    return m_fd >= 0 && ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OutputFolder::RemoveFile(const std::string& name) const {
    return m_fd >= 0 && ::unlinkat(m_fd, name.c_str(), 0) == 0;
}

bool OutputFolder::WriteNewFileNamed(const std::string& name, std::string_view bytes, std::string* error) const {
    return WriteNewFileNamed(name, [bytes](int fd, std::string* why) { return WriteAllTo(fd, bytes, why); }, error);
}

std::optional<std::string> OutputFolder::WriteNewFile(std::string_view stem, std::string_view extension,
                                                      const FileContent& content, std::string* error) const {
    bool taken = false;
    auto names = [&](unsigned n) {
        std::string name(stem);
        if (n > 1) name += " (" + std::to_string(n) + ")";
        return name += extension;
    };
    std::optional<std::string> written = WriteUnderFreeName(names, content, &taken, error);
    if (taken && error)
        *error = "no free file name for " + std::string(stem) + std::string(extension) + " in " + m_path;
    return written;
}

std::optional<std::string> OutputFolder::WriteNewFile(std::string_view stem, std::string_view extension,
                                                      std::string_view bytes, std::string* error) const {
    return WriteNewFile(stem, extension, [bytes](int fd, std::string* why) { return WriteAllTo(fd, bytes, why); },
                        error);
}

bool WriteAllTo(int fd, std::string_view bytes, std::string* error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = std::strerror(n == 0 ? EIO : errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteNewFileAt(const std::string& path, const OutputFolder::FileContent& content, std::string* error) {
    const std::size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::optional<OutputFolder> folder = OutputFolder::Open(folderPath, error);
    return folder &&
           folder->WriteNewFileNamed(slash == std::string::npos ? path : path.substr(slash + 1), content, error);
}

bool WriteNewFileAt(const std::string& path, std::string_view bytes, std::string* error) {
    return WriteNewFileAt(path, [bytes](int fd, std::string* why) { return WriteAllTo(fd, bytes, why); }, error);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
