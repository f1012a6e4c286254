#include "store/ltp/named_property_map.h"

#include <algorithm>

#include "platform/codepage.h"

namespace store::ltp {

using store::ndb::ByteView;

namespace {
constexpr std::int32_t kFirstNamedId = 0x8000;
constexpr std::size_t kNamedIdSpan = 0x8000;
}  // namespace

NamedPropMap::NamedPropMap(std::vector<NamedPropEntry> entries) : m_entries(std::move(entries)) {
    // Later records first among equal ids: reverse, then a stable sort.
    std::reverse(m_entries.begin(), m_entries.end());
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const NamedPropEntry& a, const NamedPropEntry& b) { return a.nMappedId < b.nMappedId; });
    m_byId.assign(kNamedIdSpan, -1);
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        const std::int32_t id = m_entries[i].nMappedId;
        if (id >= kFirstNamedId && id < kFirstNamedId + static_cast<std::int32_t>(kNamedIdSpan))
            m_byId[static_cast<std::size_t>(id - kFirstNamedId)] = static_cast<std::int32_t>(i);
    }
}

const NamedPropEntry* NamedPropMap::Find(std::uint32_t propId) const {
    if (propId < static_cast<std::uint32_t>(kFirstNamedId) || m_byId.empty()) return nullptr;
    const std::size_t k = propId - kFirstNamedId;
    if (k >= m_byId.size() || m_byId[k] < 0) return nullptr;
    return &m_entries[static_cast<std::size_t>(m_byId[k])];
}

const NamedPropMap::Guid* NamedPropMap::GuidOf(const NamedPropEntry& e) const {
    static constexpr Guid kPsMapi = {0x28, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    static constexpr Guid kPsPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    const std::uint32_t index = e.nGuidWord >> 1;
    if (index == 1) return &kPsMapi;
    if (index == 2) return &kPsPublicStrings;
    if (index < 3 || index - 3 >= m_guids.size()) return nullptr;
    return &m_guids[index - 3];
}

std::vector<NamedPropMap::Guid> ParseNameIdGuids(ByteView guids) {
    // The index that names a GUID is 15 bits wide: no more can be named.
    constexpr std::size_t kMostGuids = 0x7FFF;
    std::vector<NamedPropMap::Guid> out;
    for (std::size_t at = 0; guids.Has(at, 16) && out.size() < kMostGuids; at += 16) {
        NamedPropMap::Guid g;
        for (std::size_t i = 0; i < 16; ++i) g[i] = guids.U8(at + i);
        out.push_back(g);
    }
    return out;
}

std::string NameText(const std::uint8_t* text, std::size_t byteCount) {
    std::u16string units;
    units.reserve(byteCount / 2);
    for (std::size_t i = 0; i + 2 <= byteCount; i += 2) {
        const auto unit = static_cast<char16_t>(text[i] | (text[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return platform::Utf16ToUtf8(units);
}

std::vector<NamedPropEntry> ParseNameIdStreams(ByteView entries, ByteView strings, bool wideIds) {
    std::vector<NamedPropEntry> out;
    // A record's 16-bit index names its id, and a later record of one id
    // replaces the earlier: the map holds at most one entry per index, however
    // long the entry stream.
    std::vector<std::int32_t> slotOfIndex(0x10000, -1);
    // Each record carries its own copy of its name, and every record may name
    // the same long string: the copies together may not outgrow the stream,
    // or a small map could fill memory.
    std::size_t nameBudget = strings.size();
    for (std::size_t at = 0; entries.Has(at, 8); at += 8) {
        const std::uint32_t word = entries.U16(at + 4);
        if (word == 0) break;
        std::uint32_t id = entries.U32(at);
        if (!wideIds) id &= 0xFFFF;
        NamedPropEntry e;
        e.nGuidWord = word;
        e.nMappedId = kFirstNamedId + entries.U16(at + 6);
        if ((word & 1) == 0) {
            e.nKind = 1;
            e.nLid = id;
        } else {
            e.nKind = 2;
            if (strings.Has(id, 4)) {
                const auto length = static_cast<std::int32_t>(strings.U32(id));
                // A name is at least a byte a unit: one the budget cannot
                // hold is not made.
                const std::size_t least = static_cast<std::size_t>(length) / 2;
                if (length >= 1 && strings.Has(static_cast<std::size_t>(id) + 4, static_cast<std::size_t>(length)) &&
                    least <= nameBudget) {
                    std::string name = NameText(strings.data() + id + 4, static_cast<std::size_t>(length));
                    if (name.size() <= nameBudget) e.name = name;
                    nameBudget -= std::min(nameBudget, name.size());
                }
            }
        }
        std::int32_t& slot = slotOfIndex[entries.U16(at + 6)];
        if (slot >= 0) {
            out[static_cast<std::size_t>(slot)] = std::move(e);
        } else {
            slot = static_cast<std::int32_t>(out.size());
            out.push_back(std::move(e));
        }
    }
    return out;
}

}  // namespace store::ltp
