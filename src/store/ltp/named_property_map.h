#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/ndb/byte_view.h"

// One named property of the store's name-to-id map.
struct NamedPropEntry {
    std::uint32_t nGuidWord = 0;  // the record's N bit and wGuid, zero-extended
    std::int32_t nKind = 0;       // 1 numeric name, 2 string name
    std::int32_t nMappedId = 0;   // 0x8000 + wPropIdx: the id the store's contexts use
    std::uint32_t nLid = 0;       // numeric names: the LID
    // String names: the name as UTF-8 text, or none when it could not be taken.
    std::optional<std::string> name;
};

namespace store::ltp {

// The store's named properties, sorted by mapped id; of two entries with one
// id the one read later comes first and is the one found. Lookups are by
// index: the parsers translate every id of 0x8000 and above.
class NamedPropMap {
public:
    NamedPropMap() = default;
    explicit NamedPropMap(std::vector<NamedPropEntry> entriesInStreamOrder);

    bool empty() const { return m_entries.empty(); }
    const std::vector<NamedPropEntry>& Entries() const { return m_entries; }
    // The entry the contexts mean by this 16-bit id, or null.
    const NamedPropEntry* Find(std::uint32_t propId) const;

    using Guid = std::array<std::uint8_t, 16>;  // in its stored byte order
    // The map's GUID stream: the property sets its entries name from index 3 on.
    void SetGuids(std::vector<Guid> guids) { m_guids = std::move(guids); }
    // The property set of an entry: PS_MAPI, PS_PUBLIC_STRINGS or one of
    // the GUID stream; null when the entry names none the map holds.
    const Guid* GuidOf(const NamedPropEntry& e) const;

private:
    std::vector<NamedPropEntry> m_entries;
    std::vector<Guid> m_guids;
    // Index into m_entries for ids 0x8000..0xFFFF, -1 for none.
    std::vector<std::int32_t> m_byId;
};

// The GUIDs of a name-to-id map's GUID stream, 16 bytes each; a short piece
// at its end is none.
std::vector<NamedPropMap::Guid> ParseNameIdGuids(store::ndb::ByteView guids);

// The entries of a name-to-id map's entry and string streams. `wideIds`
// false (ANSI stores) uses only the low 16 bits of each record's first word.
std::vector<NamedPropEntry> ParseNameIdStreams(store::ndb::ByteView entries,
                                               store::ndb::ByteView strings, bool wideIds);

// UTF-16LE text as UTF-8, up to its first zero unit: a string name as the
// map holds it, every character kept (a name is no 8-bit text).
std::string NameText(const std::uint8_t* text, std::size_t byteCount);

}  // namespace store::ltp
