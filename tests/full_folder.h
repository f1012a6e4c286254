#pragma once
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// A folder whose file system is full: a small tmpfs (of `room` bytes)
// mounted on it and filled up, when this process may mount (as root in CI).
// Elsewhere writes are made to fail the same way by a limit on the size of
// any file this process writes, held only while the scope that Full()
// returns lives. Either way a write into the folder fails once it starts;
// not filled, a file larger than `room` fails, smaller ones fit.
class FullFolder {
public:
    explicit FullFolder(const std::string& folder, std::size_t room = 64 << 10) : m_folder(folder), m_room(room) {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(room) + ",mode=0777";
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~FullFolder() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool Mounted() const { return m_mounted; }

    // Fills what room is left; call once the files that should be there are.
    void Fill() {
        m_filled = true;
        if (!m_mounted) return;
        std::ofstream filler(m_folder + "/.filler", std::ios::binary);
        const std::vector<char> chunk(4096, 'f');
        while (filler.write(chunk.data(), chunk.size())) filler.flush();
    }

    class Scope {
    public:
        Scope(bool limit, rlim_t bytes) : m_limit(limit) {
            if (!m_limit) return;
            ::getrlimit(RLIMIT_FSIZE, &m_old);
            m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = m_old;
            small.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Scope() {
            if (!m_limit) return;
            ::setrlimit(RLIMIT_FSIZE, &m_old);
            std::signal(SIGXFSZ, m_oldHandler);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_limit;
        rlimit m_old{};
        void (*m_oldHandler)(int) = nullptr;
    };
    // Writes fail while this lives.
    Scope Full() const { return Scope(!m_mounted, m_filled ? 16 : m_room); }

    const std::string& Path() const { return m_folder; }

    // The names in the folder, the filler aside.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_folder))
            if (e.path().filename() != ".filler") names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::string m_folder;
    std::size_t m_room;
    bool m_mounted = false;
    bool m_filled = false;
};

}  // namespace testsupport
