#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A folder that output files go into, held open by its descriptor so that
// every name below it is resolved inside it: a folder swapped for a link
// after it was chosen, or a link planted under a name we write, cannot send
// a write elsewhere.
//
// Files are never replaced. Each is written in full under a temporary name
// of its own, then renamed to its final name only when that name is free; a
// file that could not be written completely (a full disk, the file-size
// limit, a stop, any failure of its content) leaves nothing behind.
class OutputFolder {
public:
    // Writes a file's content into `fd`, a new empty file open for reading
    // and writing (a compound file reads back the directory it wrote).
    // False, with the reason in *error, when it could not be written whole.
    using FileContent = std::function<bool(int fd, std::string* error)>;

    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;

    // Opens an existing folder (a link to one is followed: the user chose it),
    // or creates it when only its last level is missing, or with every
    // missing folder above it when `makeParents` (an output folder the user
    // named for a save). Temporary files that a killed run of ours left there
    // are removed (as by Subfolder).
    static std::optional<OutputFolder> Open(const std::string& path, std::string* error, bool makeParents = false);

    // The folder `name` inside this one, created when missing. `name` is one
    // level (no '/', not "." or ".."); an existing link of that name is
    // refused, not followed.
    std::optional<OutputFolder> Subfolder(const std::string& name, std::string* error) const;

    // Writes `bytes` to a new file named `stem` + `extension`; when that name
    // is taken, `stem` + " (2)" + `extension`, " (3)" and so on. Returns the
    // name taken, or nothing (reason in *error). `stem` and `extension` must
    // hold no '/'.
    std::optional<std::string> WriteNewFile(std::string_view stem, std::string_view extension,
                                            std::string_view bytes, std::string* error) const;
    // The same with the content written by `content`, called once: large
    // content goes to the file as it is made, never held whole.
    std::optional<std::string> WriteNewFile(std::string_view stem, std::string_view extension,
                                            const FileContent& content, std::string* error) const;
    // The same for one exact name: fails when it is taken.
    bool WriteNewFileNamed(const std::string& name, std::string_view bytes, std::string* error) const;
    bool WriteNewFileNamed(const std::string& name, const FileContent& content, std::string* error) const;

    // Whether a file can be made here: one is made under a temporary name and
    // removed. False, with the reason, when not (no permission, read-only).
    bool CheckWritable(std::string* error) const;

    // Whether the folder holds an entry `name` (a file, a folder, a link).
    bool Exists(const std::string& name) const;
    // Removes a file this program wrote here moments before (a part of an
    // output that could not be finished). False when it cannot.
    bool RemoveFile(const std::string& name) const;

    // The folder's path as it was opened, ending with '/'.
    const std::string& Path() const { return m_path; }
    bool IsOpen() const { return m_fd >= 0; }

    // Highest counter tried before WriteNewFile gives up.
    static constexpr unsigned kMaxCounter = 9999;

private:
    // Writes the content once under a temporary name, then gives it the
    // first free name of `names` (called with 1, 2, ... up to kMaxCounter;
    // an empty name ends the list). The name taken, or nothing (reason in
    // *error; *taken set when every name was taken).
    std::optional<std::string> WriteUnderFreeName(const std::function<std::string(unsigned)>& names,
                                                  const FileContent& content, bool* taken,
                                                  std::string* error) const;

    int m_fd = -1;
    std::string m_path;
};

// Writes a new file at `path` (its folder is opened as OutputFolder::Open
// does). False, with the reason, when the name is taken or the write fails.
bool WriteNewFileAt(const std::string& path, std::string_view bytes, std::string* error);
bool WriteNewFileAt(const std::string& path, const OutputFolder::FileContent& content, std::string* error);

// Writes all of `bytes` to `fd`. False, with the system's reason in *error,
// when a write fails (EFBIG past the file-size limit, ENOSPC, ...).
bool WriteAllTo(int fd, std::string_view bytes, std::string* error);

// True when `a` and `b` name the same existing file (also through links).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
