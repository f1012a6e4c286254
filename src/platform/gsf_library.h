// libgsf, started once for the process, and the messages it prints.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts libgsf (once) and routes GLib's messages that no other handler
// takes through a handler of ours, which keeps them for a scope below when
// one is open on the thread and otherwise does what GLib would have done.
void StartGsfLibrary();

// While it lives, what the library says on this thread (warnings, failed
// checks of its own) is kept here instead of going to standard error.
class LibraryMessageScope {
public:
    LibraryMessageScope();
    ~LibraryMessageScope();
    LibraryMessageScope(const LibraryMessageScope&) = delete;
    LibraryMessageScope& operator=(const LibraryMessageScope&) = delete;

    const std::vector<std::string>& Messages() const { return m_messages; }

private:
    std::vector<std::string> m_messages;
    std::vector<std::string>* m_outer;
};

}  // namespace platform
