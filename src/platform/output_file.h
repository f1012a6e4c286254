#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/abrupt_end.h"

namespace platform {

// A file the user named for an output (a snapshot, a report, a log). It is
// written under a temporary name in the same folder and renamed over the
// chosen name only once every byte is on disk, so a failed write (a full file
// system) leaves the chosen name as it was and no partial file anywhere.
class OutputFile {
public:
    OutputFile() = default;
    // An output that was not committed is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside `path`. False (reason in LastError)
    // when the folder cannot be opened or the file cannot be made.
    bool Create(const std::string& path);
    // Checked writes. Once one has failed, every later one fails and Commit
    // removes the file.
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Writes what is buffered, syncs, closes and renames over the chosen
    // name. False, with nothing left behind, when any step fails.
    bool Commit();
    // Removes the temporary file; the chosen name is not touched.
    void Abandon();

    const std::string& Path() const { return m_path; }
    int LastError() const { return m_lastError; }
    // The reason of the last failure, for the log.
    std::string ErrorText() const;

private:
    bool Flush();
    void CloseFds();

    int m_dirFd = -1;
    int m_fd = -1;
    std::string m_path;
    std::string m_name;      // the chosen name, inside the folder
    std::string m_tempName;  // the name while being written
    RemovedAtAbruptEnd m_armed;  // m_tempName, for a process ended at once
    std::vector<unsigned char> m_buffer;
    int m_lastError = 0;
};

// True when `a` and `b` name the same existing file, links followed: an
// output that would replace the store is refused with it.
bool NamesSameFile(const std::string& a, const std::string& b);

// Writes `bytes` to `path` through an OutputFile. False, with the reason in
// *why, when `path` names the file `refused` (the store) or the write fails;
// the chosen name is then as it was.
bool WriteOutputFile(const std::string& path, std::string_view bytes, const std::string& refused, std::string* why);

}  // namespace platform
