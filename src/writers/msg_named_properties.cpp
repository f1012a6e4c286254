#include "writers/msg_named_properties.h"

#include <algorithm>
#include <map>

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

std::uint16_t MsgNamedPropertyMap::IdOf(const MsgGuid& guid, std::uint32_t lid) {
    std::uint16_t guidIndex;
    if (guid == kPsMapi) {
        guidIndex = 1;
    } else if (guid == kPsPublicStrings) {
        guidIndex = 2;
    } else {
        const auto at = std::find(m_guids.begin(), m_guids.end(), guid);
        guidIndex = static_cast<std::uint16_t>(3 + (at - m_guids.begin()));
        if (at == m_guids.end()) m_guids.push_back(guid);
    }
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].guidIndex == guidIndex && m_names[i].lid == lid)
            return static_cast<std::uint16_t>(kFirstNamedId + i);
    m_names.push_back({guidIndex, lid});
    return static_cast<std::uint16_t>(kFirstNamedId + m_names.size() - 1);
}

platform::CompoundEntry MsgNamedPropertyMap::Storage() const {
    platform::CompoundEntry storage = platform::CompoundEntry::Storage("__nameid_version1.0");
    std::string guids;
    for (const MsgGuid& g : m_guids) guids.append(reinterpret_cast<const char*>(g.data()), g.size());
    std::string entries;
    std::map<std::uint32_t, std::string> lookup;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        // Index and kind: the property's index, the GUID's index, and 0 for a
        // numeric name.
        const std::uint32_t indexAndKind =
            (static_cast<std::uint32_t>(i) << 16) | (static_cast<std::uint32_t>(m_names[i].guidIndex) << 1);
        PutLe32(entries, m_names[i].lid);
        PutLe32(entries, indexAndKind);
        const std::uint32_t stream = 0x1000 + ((m_names[i].lid ^ (std::uint32_t{m_names[i].guidIndex} << 1)) % kLookupStreams);
        PutLe32(lookup[stream], m_names[i].lid);
        PutLe32(lookup[stream], indexAndKind);
    }
    storage.children.push_back(platform::CompoundEntry::Stream(MsgValueStreamName(0x0002, kPtBinary), std::move(guids)));
    storage.children.push_back(
        platform::CompoundEntry::Stream(MsgValueStreamName(0x0003, kPtBinary), std::move(entries)));
    // No property here is named by a string: the string stream is empty.
    storage.children.push_back(platform::CompoundEntry::Stream(MsgValueStreamName(0x0004, kPtBinary), {}));
    for (auto& [id, bytes] : lookup)
        storage.children.push_back(
            platform::CompoundEntry::Stream(MsgValueStreamName(static_cast<std::uint16_t>(id), kPtBinary), std::move(bytes)));
    return storage;
}
