#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/compound_file.h"

// The properties of one object of a .msg file ([MS-OXMSG] "Property
// Stream"): a message, an attached message, a recipient or an attachment.
// Fixed-size values stand in the object's property stream; strings and
// binaries get a value stream of their own next to it, and an attached
// message its own storage.

// Property types as they stand in a property tag ([MS-OXCDATA]).
inline constexpr std::uint16_t kPtLong = 0x0003;
inline constexpr std::uint16_t kPtDouble = 0x0005;
inline constexpr std::uint16_t kPtBoolean = 0x000B;
inline constexpr std::uint16_t kPtObject = 0x000D;
inline constexpr std::uint16_t kPtUnicode = 0x001F;
inline constexpr std::uint16_t kPtSystime = 0x0040;
inline constexpr std::uint16_t kPtBinary = 0x0102;
inline constexpr std::uint16_t kPtMultipleBinary = 0x1102;

// Which object a property stream belongs to: its header differs.
enum class MsgObjectKind {
    Message,          // the file's own message: 32-byte header
    AttachedMessage,  // a message inside an attachment: 24-byte header
    Recipient,        // 8-byte header
    Attachment,       // 8-byte header
};

class MsgPropertySet {
public:
    // A property of the same id set again replaces the earlier value.
    void SetLong(std::uint16_t id, std::int32_t value);
    void SetBoolean(std::uint16_t id, bool value);
    void SetTime(std::uint16_t id, std::uint64_t fileTime);
    void SetString(std::uint16_t id, std::u16string_view text);
    void SetBinary(std::uint16_t id, std::span<const std::uint8_t> bytes);
    void SetDouble(std::uint16_t id, double value);
    // A multi-valued binary: a stream of the elements' lengths, and a stream
    // for each element ([MS-OXMSG] "Variable Length Multiple-Valued
    // Property").
    void SetMultipleBinary(std::uint16_t id, const std::vector<std::vector<std::uint8_t>>& elements);
    // A value as the store holds it ([MS-PST] forms), of a type a .msg file
    // can hold: fixed-size values, strings, binaries, GUIDs and their
    // multi-valued forms. False, and nothing set, for another type or bytes
    // that do not fit the type.
    bool SetStored(std::uint16_t id, std::uint16_t type, std::span<const std::uint8_t> bytes);
    // A binary value handed to `put` piece by piece while the file is
    // written, never held: its size goes into the property stream once it is
    // known. False, with the reason in *error, fails the file.
    using BinarySource = std::function<bool(const std::function<bool(std::span<const std::uint8_t>)>& put,
                                            std::string* error)>;
    void SetStreamedBinary(std::uint16_t id, BinarySource source);
    // An attached message: `storage` becomes the value's storage (its name
    // is set here).
    void SetObject(std::uint16_t id, platform::CompoundEntry storage);

    std::size_t Count() const { return m_values.size(); }
    bool Has(std::uint16_t id) const { return m_values.count(id) != 0; }

    // Adds the property stream and the value streams (and storages) to
    // `storage`. `recipients` and `attachments` are the counts of the
    // object's recipient and attachment storages (messages only). False, and
    // nothing added, when a value is too long for the stream's 32-bit size.
    bool WriteTo(platform::CompoundEntry& storage, MsgObjectKind kind, std::uint32_t recipients = 0,
                 std::uint32_t attachments = 0);

private:
    struct Value {
        std::uint16_t type = 0;
        std::uint64_t fixed = 0;         // a fixed-size value
        std::string bytes;               // a string's or binary's stream
        platform::CompoundEntry object;  // an attached message
        BinarySource source;             // a streamed binary
        std::vector<std::string> elements;  // a multi-valued binary's
    };
    std::map<std::uint16_t, Value> m_values;  // by property id: the stream lists them in order
};

// "__substg1.0_" and the property tag in eight upper-case hexadecimal digits.
std::string MsgValueStreamName(std::uint16_t id, std::uint16_t type);
