#include "writers/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rw_file.h"

namespace writers {
namespace {

// Tries a few random names; another writer in the same folder may hold one.
constexpr int kTemporaryNameTries = 16;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name of fixed length, whatever the length of the final name.
std::string TemporaryName(const std::string& folder, std::mt19937_64& random) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = "/.ostr-";
    for (int i = 0; i < 12; ++i) name.push_back(digits[random() % 36]);
    return folder + name + ".part";
}

WriteStatus CreateStatus(int error) {
    return error == EEXIST ? WriteStatus::Exists : WriteStatus::CannotCreate;
}

// Moves the finished file into place unless something already holds the
// name. Filesystems without the no-replace rename take a hard link instead,
// which fails the same way when the name is taken.
WriteStatus MoveIntoPlace(const std::string& temporary, const std::string& path) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return WriteStatus::Written;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return CreateStatus(error);
    if (::link(temporary.c_str(), path.c_str()) != 0) return CreateStatus(errno);
    ::unlink(temporary.c_str());
    return WriteStatus::Written;
}

}  // namespace

WriteResult WriteNewFile(const std::string& path, std::string_view bytes) {
    WriteResult result;
    if (path.empty() || path.back() == '/') {
        result.status = WriteStatus::CannotCreate;
        return result;
    }
    // Refuse early when the name is taken, so no temporary file is made for
    // nothing; the move below checks again without a gap.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        result.status = WriteStatus::Exists;
        return result;
    }
    const std::string folder = FolderOf(path);
    std::mt19937_64 random(std::random_device{}());
    platform::RwFile file;
    std::string temporary;
    for (int i = 0; i < kTemporaryNameTries && !file.IsOpen(); ++i) {
        temporary = TemporaryName(folder, random);
        if (!file.Open(temporary, platform::RwFile::Mode::CreateExclusive) && file.LastError() != EEXIST) break;
    }
    if (!file.IsOpen()) {
        result.status = WriteStatus::CannotCreate;
        return result;
    }
    const bool written = file.Write(bytes.data(), bytes.size());
    file.Close();
    if (!written) {
        ::unlink(temporary.c_str());
        result.status = WriteStatus::WriteFailed;
        return result;
    }
    result.status = MoveIntoPlace(temporary, path);
    if (result.Written())
        result.path = path;
    else
        ::unlink(temporary.c_str());
    return result;
}

}  // namespace writers
