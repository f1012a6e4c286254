// The compound file is put together by libgsf's OLE2 writer into memory; this
// is the only place that knows libgsf and its GObject types.
#include "platform/compound_file.h"
#include "platform/compound_directory.h"
#include "platform/compound_sibling_tree.h"
#include "platform/gobject_ref.h"
#include "platform/gsf_library.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>

namespace platform {
namespace {

bool WriteBytes(GsfOutput* out, std::string_view bytes) {
    // gsf_output_write takes a size_t count, but writes in pieces keep each
    // call small.
    constexpr std::size_t kPiece = 1u << 20;
    for (std::size_t done = 0; done < bytes.size(); done += kPiece) {
        const std::size_t n = std::min(kPiece, bytes.size() - done);
        if (!gsf_output_write(out, n, reinterpret_cast<const guint8*>(bytes.data() + done))) return false;
    }
    return true;
}

bool WriteStream(GsfOutput* out, const CompoundEntry& stream, std::string* error) {
    if (!stream.produce) {
        if (WriteBytes(out, stream.bytes)) return true;
    } else {
        std::string why;
        if (stream.produce([out](std::string_view piece) { return WriteBytes(out, piece); }, &why)) return true;
        if (!why.empty()) {
            if (error) *error = why;
            return false;
        }
    }
    if (error) *error = "the compound file stream " + stream.name + " could not be written";
    return false;
}

// Writes the children of `entry` into the open storage `parent`. Depth-first
// with the caller's stack: a compound file's tree is as deep as the item
// nesting that built it, which its builder bounds.
bool WriteChildren(GsfOutfile* parent, const CompoundEntry& entry, std::string* error) {
    // Two siblings of one name (to the format, case aside) make a file whose
    // readers find only one of them.
    std::vector<std::u16string> keys;
    keys.reserve(entry.children.size());
    for (const CompoundEntry& child : entry.children) keys.push_back(CompoundNameKey(child.name));
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
        if (error) *error = "two compound file entries of one storage with the same name";
        return false;
    }
    for (const CompoundEntry& child : entry.children) {
        if (!IsStorableCompoundName(child.name)) {
            if (error) *error = "a compound file entry name that cannot be stored: " + child.name;
            return false;
        }
        GsfOutput* out = gsf_outfile_new_child(parent, child.name.c_str(), child.isStorage);
        if (!out) {
            if (error) *error = "the compound file refused the entry " + child.name;
            return false;
        }
        ObjectRef hold(out);
        bool ok = true;
        if (child.isStorage) {
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out), child.classId.data());
            ok = WriteChildren(GSF_OUTFILE(out), child, error);
        } else {
            ok = WriteStream(out, child, error);
        }
        if (!gsf_output_close(out) && ok) {
            if (error) *error = "the compound file entry " + child.name + " could not be closed";
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

// Writes the tree into `sink`, which the compound file's close also closes.
bool WriteInto(GsfOutput* sink, const CompoundEntry& root, std::string* error) {
    StartGsfLibrary();
    // What the library says goes nowhere near standard error; a write it
    // could not do fails on its own.
    LibraryMessageScope messages;

    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    if (!ole) {
        if (error) *error = "the compound file could not be started";
        return false;
    }
    ObjectRef holdOle(ole);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), root.classId.data());
    const bool written = WriteChildren(ole, root, error);
    // The directory and allocation tables go out on close, which closes the
    // sink too.
    const bool closed = gsf_output_close(GSF_OUTPUT(ole));
    if (!written) return false;
    if (!closed || (!gsf_output_is_closed(sink) && !gsf_output_close(sink))) {
        if (error) *error = "the compound file could not be completed";
        return false;
    }
    return true;
}

// Whole reads and writes at an offset of `fd`, through interruptions and
// short counts; false with errno set (0 for a file that ends first).
bool ReadAllAt(int fd, std::uint64_t at, std::string& out) {
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, std::uint64_t at, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> CompoundFileBytes(const CompoundEntry& root, std::string* error) {
    GsfOutput* sink = gsf_output_memory_new();
    if (!sink) {
        if (error) *error = "no memory for the compound file";
        return std::nullopt;
    }
    ObjectRef holdSink(sink);
    if (!WriteInto(sink, root, error)) return std::nullopt;
    const gsf_off_t size = gsf_output_size(sink);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
    if (size < 0 || (size > 0 && !bytes)) {
        if (error) *error = "the compound file could not be completed";
        return std::nullopt;
    }
    std::string file(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    const CompoundFileAccess access{
        [&file](std::uint64_t at, std::size_t length, std::string& out) {
            if (at > file.size() || length > file.size() - at) return false;
            out.assign(file, static_cast<std::size_t>(at), length);
            return true;
        },
        [&file](std::uint64_t at, std::string_view piece) {
            if (at > file.size() || piece.size() > file.size() - at) return false;
            file.replace(static_cast<std::size_t>(at), piece.size(), piece);
            return true;
        }};
    if (!BalanceSiblingTrees(access, error)) return std::nullopt;
    return file;
}

bool WriteCompoundFile(const CompoundEntry& root, int fd, std::string* error) {
    // The file's header and tables are written last, at the front: the
    // writer seeks, so it gets a stdio stream of its own on the descriptor.
    const int own = ::dup(fd);
    FILE* file = own >= 0 ? ::fdopen(own, "wb") : nullptr;
    if (!file) {
        if (error) *error = std::strerror(errno);
        if (own >= 0) ::close(own);
        return false;
    }
    bool ok = false;
    {
        GsfOutput* sink = gsf_output_stdio_new_FILE("", file, TRUE);
        if (sink) {
            ObjectRef holdSink(sink);
            ok = WriteInto(sink, root, error);
        } else if (error) {
            *error = "the compound file could not be started";
        }
    }
    // The stream's own errors (EFBIG, ENOSPC) are the reason to tell.
    const int writeError = std::ferror(file) ? errno : 0;
    if (std::fflush(file) != 0 && ok) {
        if (error) *error = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        if (error) *error = std::strerror(errno);
        ok = false;
    }
    if (!ok && writeError && error) *error = std::strerror(writeError);
    if (!ok) return false;
    // The directory went out last; its sibling links are ordered in place.
    int failure = 0;
    const CompoundFileAccess access{
        [fd, &failure](std::uint64_t at, std::size_t length, std::string& out) {
            out.assign(length, '\0');
            if (ReadAllAt(fd, at, out)) return true;
            failure = errno;
            return false;
        },
        [fd, &failure](std::uint64_t at, std::string_view piece) {
            if (WriteAllAt(fd, at, piece)) return true;
            failure = errno;
            return false;
        }};
    if (BalanceSiblingTrees(access, error)) return true;
    if (failure && error) *error += std::string(": ") + std::strerror(failure);
    return false;
}

}  // namespace platform
