#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace mime {

class ContentCoder;
class FieldCoder;
class MimePart;

using TransferCoderFactory = std::unique_ptr<ContentCoder> (*)();
using FieldCoderFactory = std::unique_ptr<FieldCoder> (*)();
using MediaBodyFactory = std::unique_ptr<MimePart> (*)();

// The name-to-factory registries. Names match case-insensitively. Registering
// removes every entry of that name first, and a null factory only removes.
// The defaults are registered once, on first use of any registry, however
// many threads get there at the same time.
void RegisterTransferCoder(std::string_view name, TransferCoderFactory factory);
void RegisterFieldCoder(std::string_view name, FieldCoderFactory factory);
void RegisterMediaBody(std::string_view mediaType, MediaBodyFactory factory);

// A null or empty name counts as "7bit"; an unregistered name gets the
// copying coder.
std::unique_ptr<ContentCoder> CreateTransferCoder(const char* name);
// The registered coder for a field name, else the plain field coder.
std::unique_ptr<FieldCoder> CreateFieldCoder(std::string_view fieldName);
// The registered body factory's product, or null when none is registered.
std::unique_ptr<MimePart> CreateRegisteredMediaBody(std::string_view mediaType);

// Registers the coders of quoted-printable, base64, and of the text, address
// and parameter fields. Runs by itself before the first lookup; calling it
// again puts the defaults back.
void RegisterDefaultCoders();

std::unique_ptr<ContentCoder> NewQPCoder();
std::unique_ptr<ContentCoder> NewBase64Coder();
std::unique_ptr<FieldCoder> NewTextFieldCoder();
std::unique_ptr<FieldCoder> NewAddressFieldCoder();
std::unique_ptr<FieldCoder> NewParameterFieldCoder();

// Library-wide settings. DefaultCharset is the charset of a field coder that
// has none of its own (empty: none). AutoFoldHeaders on also folds a value
// without charset after each delimiter (as a charset does) and reads values
// back unfolded; folding by length is done either way.
std::string DefaultCharset();
void SetDefaultCharset(std::string charset);
bool AutoFoldHeaders();
void SetAutoFoldHeaders(bool on);

}  // namespace mime
