/*
 * Starts libgsf once and installs a GLib default log handler. The handler keeps up to 16 messages
 * in the innermost LibraryMessageScope open on the calling thread, and otherwise passes each
 * message to the handler it replaced. Scopes nest: each saves the thread's previous pointer and
 * restores it when destroyed.
 */
#include "platform/gsf_library.h"

#include <glib.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace platform {
namespace {

thread_local std::vector<std::string>* t_messages = nullptr;
GLogFunc g_previousHandler = nullptr;
gpointer g_previousData = nullptr;

void KeepMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (t_messages) {
        // A hostile file can make the library repeat itself without end.
        if (t_messages->size() < 16) t_messages->emplace_back(message ? message : "");
        return;
    }
    if (g_previousHandler) g_previousHandler(domain, level, message, g_previousData);
}

}  // namespace

void StartGsfLibrary() {
    static std::once_flag started;
    std::call_once(started, [] {
        gsf_init();
        g_previousHandler = g_log_set_default_handler(&KeepMessage, nullptr);
        // Forwarding falls back to GLib's own handler if the replaced one is ours, so KeepMessage
        // never calls itself.
        if (g_previousHandler == &KeepMessage) g_previousHandler = &g_log_default_handler;
    });
}

LibraryMessageScope::LibraryMessageScope() : m_outer(t_messages) { t_messages = &m_messages; }

LibraryMessageScope::~LibraryMessageScope() { t_messages = m_outer; }

}  // namespace platform
