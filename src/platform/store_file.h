#pragma once
#include <cstdint>
#include <string>

#include "platform/read_result.h"

namespace platform {

// The store being recovered. It is opened read-only and never written. An
// exclusive advisory lock stands for "not shared": while one StoreFile holds
// the store, a second Open of the same file fails, in this process or another.
class StoreFile {
public:
    StoreFile() = default;
    ~StoreFile();
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    // Opens `path` for reading and takes the lock. On failure nothing stays
    // open and LastError() tells why (EWOULDBLOCK when another holder has it,
    // EINVAL for anything but a regular file). Never blocks: a FIFO or a
    // device is refused without waiting for a writer.
    bool Open(const std::string& path);
    // Reads the file `holder` has open, under holder's lock: for a probe of
    // this program that looks at the store its current reader holds. False
    // when holder is not open or `path` names another file. `asItIsNow`: the
    // length and time are the file's now, as Open takes them (a store looked
    // at anew, which may have changed since the holder opened it); else the
    // holder's, so that a second reader of one scan sees what the first saw.
    bool OpenShared(const StoreFile& holder, const std::string& path, bool asItIsNow = false);
    // Safe to call any number of times.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Reads up to `size` bytes at absolute `offset`. Never reads past the end;
    // an offset at or beyond the end gives 0 bytes and no error.
    ReadResult ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Length at open time; 0 when closed.
    std::uint64_t Length() const { return m_length; }
    // What another program did to the file since it was opened: "" when its
    // size and modification time are those it had, else what differs. A scan
    // of a file that was cut or rewritten while it was read saw a mix.
    std::string ChangeSinceOpen() const;
    const std::string& Path() const { return m_path; }
    int LastError() const { return m_lastError; }
    // Why Open failed, in a few words for the user ("in use by another
    // process", "not a regular file", ...).
    std::string OpenFailureText() const;

private:
    int m_fd = -1;
    std::uint64_t m_length = 0;
    std::int64_t m_mtimeSec = 0;  // modification time at open time
    long m_mtimeNsec = 0;
    std::string m_path;
    int m_lastError = 0;
};

}  // namespace platform
