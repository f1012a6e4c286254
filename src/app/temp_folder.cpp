#include "app/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "platform/codepage.h"

namespace tempfolder {
namespace {

// A wipe that meets deeper nesting than this leaves the rest in place rather
// than running out of descriptors or stack.
constexpr int kMaxWipeDepth = 64;

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string ErrnoText(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

using FileId = std::pair<dev_t, ino_t>;

void WipeDir(int dirFd, const std::set<FileId>& keep, int depth) {
    if (depth > kMaxWipeDepth) return;
    int listFd = ::dup(dirFd);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);

    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: if the folder was swapped for a link since the stat,
            // the open fails and nothing outside is touched.
            int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            WipeDir(sub, keep, depth + 1);
            ::close(sub);
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            if (keep.count({st.st_dev, st.st_ino})) continue;
            // Links included: unlinkat removes the link, never its target.
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

std::string UserFolderName() { return std::string(kFolderName) + "-" + std::to_string(::geteuid()); }

std::string BaseFolder(const CString& tempPath, std::string* name) {
    if (!tempPath.empty()) {
        std::string base = platform::Utf16ToUtf8(tempPath);
        // A chosen folder that others may write to (the settings dialog offers
        // the system's /tmp) is shared like the system folder: the name gets
        // the user id, or one user's folder would lock every other user out.
        struct stat st {};
        const bool shared = ::stat(base.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
        *name = shared ? UserFolderName() : std::string(kFolderName);
        return base;
    }
    *name = UserFolderName();
    return SystemTempFolder();
}

}  // namespace

std::string SystemTempFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? std::string(tmpdir) : std::string("/tmp");
}

std::string TempFolderPath(const CString& tempPath) {
    std::string name;
    std::string path = BaseFolder(tempPath, &name);
    if (path.empty() || path.back() != '/') path += '/';
    return path + name + '/';
}

std::optional<std::string> GetTempFolder(const CString& tempPath, std::string* error) {
    std::string path = TempFolderPath(tempPath);
    path.pop_back();

    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, ErrnoText("cannot create", path, errno));
        return std::nullopt;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP/ENOTDIR: a link or a file sits where our folder should be.
        SetError(error, ErrnoText("not a private folder:", path, errno));
        return std::nullopt;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!ok) {
        SetError(error, "not a private folder of this user: " + path);
        return std::nullopt;
    }
    return path + '/';
}

void DeleteFolderContents(const std::string& folder, const std::vector<std::string>& keep) {
    std::set<FileId> keepIds;
    for (const auto& k : keep) {
        struct stat st {};
        if (::lstat(k.c_str(), &st) == 0) keepIds.insert({st.st_dev, st.st_ino});
    }
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    WipeDir(fd, keepIds, 0);
    ::close(fd);
}

void DeleteTempFolder(const CString& tempPath, const std::vector<std::string>& keep) {
    auto path = GetTempFolder(tempPath);
    if (!path) return;
    DeleteFolderContents(*path, keep);
    ::rmdir(path->c_str());  // fails, silently, when something stayed inside
}

CString MakeValidFileName(const CString& name) {
    CString out = name;
    for (auto& c : out) {
        switch (c) {
            case u'/': case u'\\': case u'*': case u'?': case u'<': case u'>':
            case u'|': case u'"': case u'\u2F3A':
                c = u'_';
                break;
            default:
                if (c < 0x20 || c == 0x7F) c = u'_';
        }
    }
    // "", "." and ".." name no file of their own.
    if (out.empty() || out == u"." || out == u"..") return CString(out.size() + 1, u'_');
    // Names from a store can be of any length: cut the part before the
    // extension until the name fits a file system's 255-byte limit with room
    // to spare, never splitting a surrogate pair.
    constexpr std::size_t kMaxNameBytes = 200;
    if (platform::Utf16ToUtf8(out).size() <= kMaxNameBytes) return out;
    std::size_t dot = out.rfind(u'.');
    if (dot == CString::npos || dot == 0 || out.size() - dot > 16) dot = out.size();
    CString base = out.substr(0, dot);
    const CString ext = out.substr(dot);
    while (!base.empty() && platform::Utf16ToUtf8(base + ext).size() > kMaxNameBytes) {
        base.pop_back();
        if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF) base.pop_back();
    }
    return base + ext;
}

std::optional<std::string> CreateBlankPreviewPage(const CString& tempPath, std::string* error) {
    auto folder = GetTempFolder(tempPath, error);
    if (!folder) return std::nullopt;
    std::string path = *folder + "TmpXXXXXX.html";
    // mkstemps opens with O_CREAT|O_EXCL: never an existing file or a link.
    int fd = ::mkstemps(path.data(), 5);
    if (fd < 0) {
        SetError(error, ErrnoText("cannot create a page in", *folder, errno));
        return std::nullopt;
    }
    static const char16_t kPage[] = u"<html><head><title></title></head><body></body></html>";
    std::string bytes = "\xFF\xFE";
    platform::AppendUtf16Le(bytes, kPage);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    int err = errno;
    bool ok = done == bytes.size() && ::close(fd) == 0;
    if (!ok) {
        if (done != bytes.size()) ::close(fd);
        ::unlink(path.c_str());
        SetError(error, ErrnoText("cannot write", path, err ? err : EIO));
        return std::nullopt;
    }
    return path;
}

}  // namespace tempfolder
