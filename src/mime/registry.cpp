/*
 * Keeps three process-wide tables that map names to factories, one each for transfer coders, field
 * coders and media bodies, plus two library settings. Each table is a mutex-guarded vector,
 * searched linearly with a case-insensitive name match. The tables live in a function-local static
 * whose constructor registers the defaults, so every Register or Create call sees them in place.
 * The Create functions fall back to the base coder when a name is unknown or its factory returns
 * null. A media body gets no fallback.
 */
#include "mime/registry.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <strings.h>
#include <vector>

#include "mime/content_coder.h"
#include "mime/field_coder.h"
#include "mime/mime_part.h"

namespace mime {
namespace {

// Comparing sizes first turns the bounded strncasecmp into a whole-name comparison, so "To" does
// not match "To-X".
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

template <class Factory>
struct MimeFactoryEntry {
    std::string name;
    Factory factory;
};

template <class Factory>
class Registry {
public:
    void Register(std::string_view name, Factory factory) {
        std::lock_guard lock(m_mutex);
        // Every existing entry with the same name is removed first, so each name holds at most one
        // entry. A null factory therefore leaves the name unregistered.
        std::erase_if(m_entries, [&](const auto& e) { return SameName(e.name, name); });
        if (factory) m_entries.push_back({std::string(name), factory});
    }
    // Only the factory pointer is read under the lock; callers invoke it after the lock is
    // released.
    Factory Find(std::string_view name) const {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries)
            if (SameName(e.name, name)) return e.factory;
        return nullptr;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<MimeFactoryEntry<Factory>> m_entries;
};

struct Registries {
    Registries();
    Registry<TransferCoderFactory> transfer;
    Registry<FieldCoderFactory> field;
    Registry<MediaBodyFactory> media;
};

Registries& TheRegistries() {
    // Built on first use under the language's once-only guarantee, so a
    // lookup from any thread finds the defaults in place.
    static Registries registries;
    return registries;
}

// Register replaces by name, so a rerun restores these defaults over any overrides of the same
// names and leaves entries with other names untouched.
void RegisterDefaultsInto(Registries& r) {
    r.transfer.Register("quoted-printable", NewQPCoder);
    r.transfer.Register("base64", NewBase64Coder);
    for (const char* name : {"Subject", "Comments", "Content-Description"})
        r.field.Register(name, NewTextFieldCoder);
    for (const char* name : {"From", "To", "Resent-To", "Cc", "Resent-Cc", "Bcc", "Resent-Bcc",
                             "Reply-To", "Resent-Reply-To"})
        r.field.Register(name, NewAddressFieldCoder);
    for (const char* name : {"Content-Type", "Content-Disposition"})
        r.field.Register(name, NewParameterFieldCoder);
}

// Registers into *this rather than through TheRegistries(), which would re-enter the static that
// is still being initialised.
Registries::Registries() { RegisterDefaultsInto(*this); }

// The mutex guards only the charset string; the fold flag is atomic and needs no lock.
std::mutex g_settingsMutex;
std::string g_defaultCharset;
std::atomic<bool> g_autoFoldHeaders {false};

}  // namespace

void RegisterTransferCoder(std::string_view name, TransferCoderFactory factory) {
    TheRegistries().transfer.Register(name, factory);
}
void RegisterFieldCoder(std::string_view name, FieldCoderFactory factory) {
    TheRegistries().field.Register(name, factory);
}
void RegisterMediaBody(std::string_view mediaType, MediaBodyFactory factory) {
    TheRegistries().media.Register(mediaType, factory);
}

std::unique_ptr<ContentCoder> CreateTransferCoder(const char* name) {
    // The defaults register no "7bit", so unless a caller registers one, a null or empty name ends
    // at the copying coder below.
    const std::string_view n = (name && *name) ? std::string_view(name) : "7bit";
    if (auto factory = TheRegistries().transfer.Find(n))
        if (auto coder = factory()) return coder;
    // This also covers a registered factory that returns null.
    return std::make_unique<ContentCoder>();
}

std::unique_ptr<FieldCoder> CreateFieldCoder(std::string_view fieldName) {
    if (auto factory = TheRegistries().field.Find(fieldName))
        if (auto coder = factory()) return coder;
    return std::make_unique<FieldCoder>();
}

std::unique_ptr<MimePart> CreateRegisteredMediaBody(std::string_view mediaType) {
    // Unlike the coders, a factory's null result is passed on unchanged.
    if (auto factory = TheRegistries().media.Find(mediaType)) return factory();
    return nullptr;
}

void RegisterDefaultCoders() { RegisterDefaultsInto(TheRegistries()); }

std::unique_ptr<ContentCoder> NewQPCoder() { return std::make_unique<QuotedPrintableCoder>(); }
std::unique_ptr<ContentCoder> NewBase64Coder() { return std::make_unique<Base64Coder>(); }
std::unique_ptr<FieldCoder> NewTextFieldCoder() { return std::make_unique<TextFieldCoder>(); }
std::unique_ptr<FieldCoder> NewAddressFieldCoder() { return std::make_unique<AddressFieldCoder>(); }
std::unique_ptr<FieldCoder> NewParameterFieldCoder() {
    return std::make_unique<ParameterFieldCoder>();
}

std::string DefaultCharset() {
    std::lock_guard lock(g_settingsMutex);
    // Returns a copy, so the caller keeps a stable value after the lock is released.
    return g_defaultCharset;
}
void SetDefaultCharset(std::string charset) {
    std::lock_guard lock(g_settingsMutex);
    g_defaultCharset = std::move(charset);
}
bool AutoFoldHeaders() { return g_autoFoldHeaders.load(); }
void SetAutoFoldHeaders(bool on) { g_autoFoldHeaders.store(on); }

}  // namespace mime
