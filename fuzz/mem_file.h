#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "store/pst_class.h"

// The input lives in an anonymous memory file: the reader opens a path, and
// this one costs no disk traffic and no clean-up.
struct MemFile {
    int fd = -1;
    std::string path;
    explicit MemFile(const char* name) {
        fd = memfd_create(name, 0);
        if (fd < 0) std::abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Fill(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
};

// A reader of the class the last byte of an input picks (bit 0: ANSI), as the
// modes that read no header take it from the settings.
inline std::unique_ptr<PstClass> ReaderPickedBy(std::uint8_t pick) {
    if (pick & 1) return std::make_unique<Pst32Class>();
    return std::make_unique<PstClass>();
}
