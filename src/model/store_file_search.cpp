/*
 * Walks a folder tree depth first without recursion, using a stack of Levels that each hold one
 * folder's sorted names and a cursor to the next. Each entry is passed to onEntry and checked with
 * lstat. A folder is entered, and a regular file whose name ends in the extension goes to onFound.
 * A set of device and inode pairs keeps any folder from being walked twice, and the busy flag is
 * read before each entry.
 */
#include "model/store_file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "app/busy_flag.h"

namespace {

// The names in a folder, sorted; false when it cannot be read.
bool ReadFolder(const std::string& folder, std::vector<std::string>& names) {
    // Names are appended, so callers pass an empty vector; "." and ".." are left out so the walk
    // never re-enters the folder or its parent.
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

std::string Join(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash: "/" and "a" give "/a".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

void FindStoreFiles(const std::string& folder, const std::string& extension, const BusyFlag* busy,
                    const std::function<void(const std::string&)>& onEntry,
                    const std::function<void(const std::string&)>& onFound) {
    // A null busy flag means the walk only ends when the tree is exhausted.
    auto running = [busy] { return !busy || busy->IsProcessRunning() != 0; };
    struct Level {
        std::string path;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    // A folder reached twice (a bind mount of an ancestor) is walked once.
    std::set<std::pair<dev_t, ino_t>> walked;
    std::vector<Level> stack;
    auto enter = [&](const std::string& path) {
        struct stat st {};
        // stat follows links, so the starting folder may itself be a link; entries below reach
        // here only after lstat found a real folder.
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        // Marked before reading, so an unreadable folder is not tried again either.
        if (!walked.insert({st.st_dev, st.st_ino}).second) return;
        Level level{path, {}, 0};
        if (ReadFolder(path, level.names)) stack.push_back(std::move(level));
    };
    enter(folder);
    while (!stack.empty() && running()) {
        Level& top = stack.back();
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        // Copied, since enter may grow the stack and move the names that top refers to.
        const std::string name = top.names[top.next++];
        const std::string path = Join(top.path, name);
        if (onEntry) onEntry(path);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            enter(path);  // `top` is not used after this
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        // The last dot decides: "a.tar.gz" is tested with "gz".
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        if (name.compare(dot + 1, std::string::npos, extension) == 0 && onFound) onFound(path);
    }
}
