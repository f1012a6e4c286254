#include "writers/msg_named_properties.h"

#include <algorithm>
#include <map>

#include "store/ndb/crc.h"
#include "writers/msg_property_set.h"

namespace {

// PS_MAPI and PS_PUBLIC_STRINGS are not kept in the GUID stream: their
// indexes are fixed.
constexpr MsgGuid kPsMapi = {0x28, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr MsgGuid kPsPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint16_t kFirstNamedId = 0x8000;
// The lookup streams a name hashes into: 0x1000 up to 0x101E.
constexpr std::uint32_t kLookupStreams = 0x1F;

void PutLe32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::uint16_t MsgNamedPropertyMap::GuidIndex(const MsgGuid& guid) {
    if (guid == kPsMapi) return 1;
    if (guid == kPsPublicStrings) return 2;
    const auto [at, added] = m_guidIndex.try_emplace(guid, static_cast<std::uint16_t>(3 + m_guids.size()));
    if (added) m_guids.push_back(guid);
    return at->second;
}

std::uint16_t MsgNamedPropertyMap::Take(Name name) {
    const auto [at, added] =
        m_index.try_emplace(std::make_tuple(name.guidIndex, name.byString, name.lid, name.text), m_names.size());
    if (added) m_names.push_back(std::move(name));
    return static_cast<std::uint16_t>(kFirstNamedId + at->second);
}

std::uint16_t MsgNamedPropertyMap::IdOf(const MsgGuid& guid, std::uint32_t lid) {
    return Take({GuidIndex(guid), lid, false, {}});
}

std::uint16_t MsgNamedPropertyMap::IdOfName(const MsgGuid& guid, std::u16string_view name) {
    return Take({GuidIndex(guid), 0, true, std::u16string(name)});
}

platform::CompoundEntry MsgNamedPropertyMap::Storage() const {
    platform::CompoundEntry storage = platform::CompoundEntry::Storage("__nameid_version1.0");
    std::string guids;
    for (const MsgGuid& g : m_guids) guids.append(reinterpret_cast<const char*>(g.data()), g.size());
    std::string entries;
    std::string strings;
    std::map<std::uint32_t, std::string> lookup;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        const Name& n = m_names[i];
        // Index and kind: the property's index, the GUID's index, and the
        // kind (0 a number, 1 a string).
        const std::uint32_t indexAndKind = (static_cast<std::uint32_t>(i) << 16) |
                                           (static_cast<std::uint32_t>(n.guidIndex) << 1) | (n.byString ? 1u : 0u);
        // A numbered name is found by its number; a string name by the
        // CRC-32 of its UTF-16LE text, and its entry points at the text in
        // the string stream (its length in bytes, the text, padded to four).
        std::uint32_t ident = n.lid;
        if (n.byString) {
            std::string text;
            for (const char16_t c : n.text) {
                text.push_back(static_cast<char>(c & 0xFF));
                text.push_back(static_cast<char>(c >> 8));
            }
            ident = store::ndb::StoreCrc(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            PutLe32(entries, static_cast<std::uint32_t>(strings.size()));
            PutLe32(strings, static_cast<std::uint32_t>(text.size()));
            strings += text;
            strings.append((4 - strings.size() % 4) % 4, '\0');
        } else {
            PutLe32(entries, ident);
        }
        PutLe32(entries, indexAndKind);
        const std::uint32_t stream = 0x1000 + ((ident ^ ((std::uint32_t{n.guidIndex} << 1) | (n.byString ? 1u : 0u))) %
                                               kLookupStreams);
        PutLe32(lookup[stream], ident);
        PutLe32(lookup[stream], indexAndKind);
    }
    storage.children.push_back(platform::CompoundEntry::Stream(MsgValueStreamName(0x0002, kPtBinary), std::move(guids)));
    storage.children.push_back(
        platform::CompoundEntry::Stream(MsgValueStreamName(0x0003, kPtBinary), std::move(entries)));
    storage.children.push_back(
        platform::CompoundEntry::Stream(MsgValueStreamName(0x0004, kPtBinary), std::move(strings)));
    for (auto& [id, bytes] : lookup)
        storage.children.push_back(
            platform::CompoundEntry::Stream(MsgValueStreamName(static_cast<std::uint16_t>(id), kPtBinary), std::move(bytes)));
    return storage;
}
