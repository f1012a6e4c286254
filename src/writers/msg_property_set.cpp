/*
 * Collects a .msg object's properties by id and writes them into a compound-file storage. Each
 * setter replaces whatever its id held with a Value: a type, the bits of a fixed value, a byte
 * string, a sub-storage, element strings, or a source streamed at write time. SetStored decodes a
 * store's raw bytes by type and refuses ones that do not fit. WriteTo emits
 * "__properties_version1.0": a header sized by object kind, then one 16-byte entry per value.
 * Fixed values go inline; variable ones go in their own "__substg1.0_" streams. WriteTo then
 * empties the set.
 */
#include "writers/msg_property_set.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "store/messaging/multi_value.h"

namespace {

// Bytes of a fixed-size value of this type, 0 for a type that is not one.
std::size_t FixedWidth(std::uint16_t type) {
    // For example 0x0040 gives 8 and 0x000B gives 1. Strings, binary and GUIDs give 0 and are
    // handled by SetStored's own cases.
    switch (type) {
    case 0x0002: return 2;                    // PtypInteger16
    case 0x000B: return 1;                    // PtypBoolean
    case 0x0003: case 0x0004: case 0x000A:    // PtypInteger32, PtypFloating32, PtypErrorCode
        return 4;
    case 0x0005: case 0x0006: case 0x0007: case 0x0014: case 0x0040:  // double, currency, app time, int64, time
        return 8;
    default: return 0;
    }
}

constexpr std::uint16_t kPtString8 = 0x001E;
constexpr std::uint16_t kPtGuid = 0x0048;
constexpr std::uint16_t kMultiValued = 0x1000;

// Property entries are readable and writable ([MS-OXMSG] "Fixed Length
// Property Entry": PROPATTR_READABLE | PROPATTR_WRITABLE).
constexpr std::uint32_t kEntryFlags = 0x00000006;
// A value's size field is 32 bits wide and counts a string's terminator.
constexpr std::size_t kMaxValueBytes = 0xFFFFFFFFu - 2;

// Little-endian, low byte first: PutLe(out, 0x1234, 2) appends 0x34 0x12; widths up to 8 are
// meaningful.
void PutLe(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

// Four uppercase hex digits each: id 0x8005 with type 0x001F gives "__substg1.0_8005001F".
std::string MsgValueStreamName(std::uint16_t id, std::uint16_t type) {
    char name[32];
    std::snprintf(name, sizeof name, "__substg1.0_%04X%04X", id, type);
    return name;
}

void MsgPropertySet::SetLong(std::uint16_t id, std::int32_t value) {
    // A negative value keeps its 32-bit two's-complement bits: -1 becomes 0xFFFFFFFF, and the
    // upper four of the eight written bytes stay zero.
    m_values[id] = Value{kPtLong, static_cast<std::uint32_t>(value), {}, {}, {}, {}};
}

void MsgPropertySet::SetBoolean(std::uint16_t id, bool value) { m_values[id] = Value{kPtBoolean, value ? 1u : 0u, {}, {}, {}, {}}; }

void MsgPropertySet::SetTime(std::uint16_t id, std::uint64_t fileTime) { m_values[id] = Value{kPtSystime, fileTime, {}, {}, {}, {}}; }

// Each UTF-16 unit is written little-endian with no terminator; WriteTo adds it to the size only.
void MsgPropertySet::SetString(std::uint16_t id, std::u16string_view text) {
    Value v{kPtUnicode, 0, {}, {}, {}, {}};
    v.bytes.reserve(text.size() * 2);
    for (const char16_t c : text) PutLe(v.bytes, c, 2);
    m_values[id] = std::move(v);
}

void MsgPropertySet::SetBinary(std::uint16_t id, std::span<const std::uint8_t> bytes) {
    m_values[id] = Value{kPtBinary, 0, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), {}, {}, {}};
}

// The double's bit pattern is copied unchanged and later written as eight little-endian bytes.
void MsgPropertySet::SetDouble(std::uint16_t id, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    m_values[id] = Value{kPtDouble, bits, {}, {}, {}, {}};
}

// `bytes` becomes the lengths stream, eight bytes per element (its length, then a zero), while
// each element keeps its own bytes.
void MsgPropertySet::SetMultipleBinary(std::uint16_t id, const std::vector<std::vector<std::uint8_t>>& elements) {
    Value v{kPtMultipleBinary, 0, {}, {}, {}, {}};
    for (const auto& e : elements) {
        PutLe(v.bytes, e.size(), 4);
        PutLe(v.bytes, 0, 4);  // reserved
        v.elements.emplace_back(reinterpret_cast<const char*>(e.data()), e.size());
    }
    m_values[id] = std::move(v);
}

// Returns false and leaves the set unchanged when the bytes do not fit the type.
bool MsgPropertySet::SetStored(std::uint16_t id, std::uint16_t type, std::span<const std::uint8_t> bytes) {
    auto asText = [](std::span<const std::uint8_t> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); };
    if (const std::size_t width = FixedWidth(type)) {
        // Too few bytes are refused; extra bytes past the width are ignored. A Boolean reads one
        // byte, an int64 eight.
        if (bytes.size() < width) return false;
        std::uint64_t value = 0;
        // Assembled little-endian: bytes 01 02 as PtypInteger16 give 0x0201.
        for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
        m_values[id] = Value{type, value, {}, {}, {}, {}};
        return true;
    }
    switch (type) {
    case kPtUnicode:
    case kPtString8: {
        // A text ends at its first zero character; the stream holds no
        // terminator.
        const std::size_t unit = type == kPtUnicode ? 2 : 1;
        // The scan stops at the first zero unit on a unit boundary. For Unicode, bytes 41 00 42 00
        // 00 00 43 00 keep "AB" (end 4), and an odd trailing byte is dropped.
        std::size_t end = 0;
        while (end + unit <= bytes.size() && (bytes[end] != 0 || (unit == 2 && bytes[end + 1] != 0))) end += unit;
        m_values[id] = Value{type, 0, asText(bytes.first(end)), {}, {}, {}};
        return true;
    }
    case kPtBinary:
        m_values[id] = Value{type, 0, asText(bytes), {}, {}, {}};
        return true;
    case kPtGuid:
        // Sixteen bytes: too long for the property stream, so a stream of
        // its own ([MS-OXMSG] "Variable Length Properties").
        if (bytes.size() != 16) return false;
        m_values[id] = Value{type, 0, asText(bytes), {}, {}, {}};
        return true;
    default:
        break;
    }
    // Any single-valued type not handled above is refused.
    if ((type & kMultiValued) == 0) return false;
    const auto single = static_cast<std::uint16_t>(type & ~kMultiValued);
    // width > 1 leaves out multi-valued Boolean (width 1) and unknown types (0), which fall
    // through and are refused below. For example, 0x1003 with 10 bytes fails 10 % 4.
    if (const std::size_t width = single == kPtGuid ? 16 : FixedWidth(single); width > 1) {
        // The values one after another, in both forms ([MS-OXMSG] "Fixed
        // Length Multiple-Valued Property").
        if (bytes.size() % width != 0) return false;
        m_values[id] = Value{type, 0, asText(bytes), {}, {}, {}};
        return true;
    }
    if (single != kPtUnicode && single != kPtString8 && single != kPtBinary) return false;
    const auto pieces = MultiValueElements(bytes);
    // An empty split from non-empty bytes counts as malformed; empty bytes give a property with no
    // elements.
    if (pieces.empty() && !bytes.empty()) return false;
    Value v{type, 0, {}, {}, {}, {}};
    for (const auto piece : pieces) {
        std::string element = asText(piece);
        // A string element's stream holds its terminator, and its length counts it.
        if (single == kPtUnicode) element.append(2, '\0');
        if (single == kPtString8) element.push_back('\0');
        // A string element's lengths entry is 4 bytes; a binary element's is 8, with the reserved
        // zero.
        PutLe(v.bytes, element.size(), 4);
        if (single == kPtBinary) PutLe(v.bytes, 0, 4);  // reserved
        v.elements.push_back(std::move(element));
    }
    m_values[id] = std::move(v);
    return true;
}

// Nothing is held now; the bytes come from `source` while the storage is written, and WriteTo
// patches their size afterwards.
void MsgPropertySet::SetStreamedBinary(std::uint16_t id, BinarySource source) {
    Value v{kPtBinary, 0, {}, {}, {}, {}};
    v.source = std::move(source);
    m_values[id] = std::move(v);
}

// The sub-storage is renamed after the property id and marked as a storage, whatever name it came
// with.
void MsgPropertySet::SetObject(std::uint16_t id, platform::CompoundEntry storage) {
    Value v{kPtObject, 0, {}, std::move(storage), {}, {}};
    v.object.name = MsgValueStreamName(id, kPtObject);
    v.object.isStorage = true;
    m_values[id] = std::move(v);
}

// The size check runs before anything is written, so on false neither the storage nor the set has
// been changed.
bool MsgPropertySet::WriteTo(platform::CompoundEntry& storage, MsgObjectKind kind, std::uint32_t recipients,
                             std::uint32_t attachments) {
    for (const auto& [id, value] : m_values) {
        if (value.bytes.size() > kMaxValueBytes) return false;
        for (const std::string& e : value.elements)
            if (e.size() > kMaxValueBytes) return false;
    }
    std::string stream;
    // 32 bytes covers the largest header, plus 16 per entry.
    stream.reserve(32 + 16 * m_values.size());
    // Where the sizes of streamed values go in the stream.
    std::vector<std::pair<std::size_t, std::shared_ptr<std::uint64_t>>> sizes;
    PutLe(stream, 0, 8);  // reserved
    // The header is 32 bytes for a top-level message, 24 for an attached message, and only the 8
    // reserved bytes for other objects.
    if (kind == MsgObjectKind::Message || kind == MsgObjectKind::AttachedMessage) {
        // The next ids are those after the storages written (numbered from 0).
        PutLe(stream, recipients, 4);
        PutLe(stream, attachments, 4);
        // Then the counts, which equal the next ids because the storages are numbered from 0
        // without gaps.
        PutLe(stream, recipients, 4);
        PutLe(stream, attachments, 4);
        if (kind == MsgObjectKind::Message) PutLe(stream, 0, 8);  // reserved
    }
    for (auto& [id, value] : m_values) {
        // The tag has the id in its high half and the type in its low half: 0x8005 with 0x001F
        // gives 0x8005001F.
        PutLe(stream, (std::uint32_t{id} << 16) | value.type, 4);
        PutLe(stream, kEntryFlags, 4);
        switch (value.type) {
        case kPtGuid:
            // Always 16, as SetStored accepts only sixteen-byte GUIDs.
            PutLe(stream, value.bytes.size(), 4);
            PutLe(stream, 0, 4);
            storage.children.push_back(platform::CompoundEntry::Stream(MsgValueStreamName(id, value.type),
                                                                       std::move(value.bytes)));
            break;
        case kPtUnicode:
        case kPtString8:
            // The size counts the terminating zero character, which the
            // stream leaves out.
            PutLe(stream, value.bytes.size() + (value.type == kPtUnicode ? 2 : 1), 4);
            // For example, "AB" in Unicode is 4 bytes in the stream and 6 in the size field.
            PutLe(stream, 0, 4);
            storage.children.push_back(platform::CompoundEntry::Stream(MsgValueStreamName(id, value.type),
                                                                       std::move(value.bytes)));
            break;
        case kPtBinary: {
            platform::CompoundEntry entry =
                platform::CompoundEntry::Stream(MsgValueStreamName(id, value.type), std::move(value.bytes));
            if (value.source) {
                // The size is known once the value is written, which is
                // before the property stream: it is the storage's last entry.
                auto size = std::make_shared<std::uint64_t>(0);
                // Records where this entry's size field is about to go, because stream.size() is
                // read before the size is written below.
                sizes.emplace_back(stream.size(), size);
                entry.produce = [source = std::move(value.source), size](const auto& put, std::string* error) {
                    bool tooLong = false;
                    const bool ok = source(
                        [&](std::span<const std::uint8_t> piece) {
                            // Checks the piece against the room left before adding, so the count
                            // never passes kMaxValueBytes; returning false stops the source.
                            if (piece.size() > kMaxValueBytes - *size) return !(tooLong = true);
                            *size += piece.size();
                            return put(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
                        },
                        error);
                    // The message is set only when the caller passes an error string.
                    if (tooLong && error) *error = "an attachment's value is too long for a .msg file";
                    return ok && !tooLong;
                };
            }
            // For a streamed value the bytes are empty, so 0 goes here until the patch below.
            PutLe(stream, entry.bytes.size(), 4);
            PutLe(stream, 0, 4);
            storage.children.push_back(std::move(entry));
            break;
        }
        case kPtMultipleBinary:
        case kMultiValued | kPtUnicode:
        case kMultiValued | kPtString8: {
            // The size is that of the lengths stream; element n has a stream
            // named after the property with "-" and n in eight hexadecimal
            // digits.
            PutLe(stream, value.bytes.size(), 4);
            PutLe(stream, 0, 4);
            const std::string name = MsgValueStreamName(id, value.type);
            // Element 2 of a property gets its name plus "-00000002"; the lengths stream keeps the
            // bare name.
            for (std::size_t n = 0; n < value.elements.size(); ++n) {
                char suffix[24];
                std::snprintf(suffix, sizeof suffix, "-%08zX", n);
                storage.children.push_back(platform::CompoundEntry::Stream(name + suffix, std::move(value.elements[n])));
            }
            storage.children.push_back(platform::CompoundEntry::Stream(name, std::move(value.bytes)));
            break;
        }
        case kPtObject:
            // An attached message's size is not known up front.
            PutLe(stream, 0xFFFFFFFFu, 4);
            PutLe(stream, 0, 4);
            storage.children.push_back(std::move(value.object));
            break;
        default:
            // The size is the total byte count, for example 12 for three int32 values.
            if ((value.type & kMultiValued) != 0) {
                // Fixed-size values, one after another in one stream.
                PutLe(stream, value.bytes.size(), 4);
                PutLe(stream, 0, 4);
                storage.children.push_back(platform::CompoundEntry::Stream(MsgValueStreamName(id, value.type),
                                                                           std::move(value.bytes)));
                break;
            }
            // Narrower types are zero-padded, so Boolean true is written as 01 followed by seven
            // zero bytes.
            PutLe(stream, value.fixed, 8);
            break;
        }
    }
    // The values were moved out above, so the set is emptied; a second call would write no
    // properties.
    m_values.clear();
    platform::CompoundEntry properties = platform::CompoundEntry::Stream("__properties_version1.0", std::move(stream));
    if (!sizes.empty()) {
        // Copies the fixed bytes on each run and overwrites each recorded offset with the count
        // its producer reached, four bytes little-endian.
        properties.produce = [bytes = std::move(properties.bytes), sizes = std::move(sizes)](const auto& put,
                                                                                              std::string*) {
            std::string out = bytes;
            for (const auto& [at, size] : sizes)
                for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((*size >> (8 * i)) & 0xFF);
            return put(out);
        };
    }
    storage.children.push_back(std::move(properties));
    return true;
}
