#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/compound_file.h"

// The named-property mapping of a .msg file ([MS-OXMSG] "Named Property
// Mapping Storage"): the names of the properties numbered 0x8000 and up,
// shared by the message and every message attached inside it.

// A GUID in its stored byte order (Data1, Data2, Data3 little-endian).
using MsgGuid = std::array<std::uint8_t, 16>;

// The property sets {000620xx-0000-0000-C000-000000000046} of [MS-OXPROPS]:
// they differ in their first byte only.
constexpr MsgGuid OutlookPropertySet(std::uint8_t first) {
    return {first, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
}
inline constexpr MsgGuid kPsetidAppointment = OutlookPropertySet(0x02);
inline constexpr MsgGuid kPsetidTask = OutlookPropertySet(0x03);
inline constexpr MsgGuid kPsetidAddress = OutlookPropertySet(0x04);
inline constexpr MsgGuid kPsetidCommon = OutlookPropertySet(0x08);
inline constexpr MsgGuid kPsetidLog = OutlookPropertySet(0x0A);
inline constexpr MsgGuid kPsetidNote = OutlookPropertySet(0x0E);
// PSETID_PostRss {00062041-0000-0000-C000-000000000046}.
inline constexpr MsgGuid kPsetidPostRss = {0x41, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// PSETID_Meeting {6ED8DA90-450B-101B-98DA-00AA003F1305}.
inline constexpr MsgGuid kPsetidMeeting = {0x90, 0xDA, 0xD8, 0x6E, 0x0B, 0x45, 0x1B, 0x10,
                                           0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05};

class MsgNamedPropertyMap {
public:
    // The property id that stands for the numerically named property
    // (`guid`, `lid`) in this file: the same id for the same name.
    std::uint16_t IdOf(const MsgGuid& guid, std::uint32_t lid);
    // The same for a property named by a string (`guid`, `name`); names
    // are told apart case by case, as they are stored.
    std::uint16_t IdOfName(const MsgGuid& guid, std::u16string_view name);
    // Names taken so far; ids run from 0x8000 up to 0xFFFE, so at most
    // kMostNames can be.
    std::size_t Count() const { return m_names.size(); }
    static constexpr std::size_t kMostNames = 0x7FFF;

    // The "__nameid_version1.0" storage: the GUID, entry and string streams
    // and the name-to-id lookup streams. Valid also when no name was taken.
    platform::CompoundEntry Storage() const;

private:
    struct Name {
        std::uint16_t guidIndex;  // 1 PS_MAPI, 2 PS_PUBLIC_STRINGS, 3 + n the GUID stream's nth
        std::uint32_t lid;        // a numbered name's number
        bool byString;
        std::u16string text;      // a string name
    };
    std::uint16_t GuidIndex(const MsgGuid& guid);
    std::uint16_t Take(Name name);
    std::vector<MsgGuid> m_guids;  // the GUID stream, in order
    std::vector<Name> m_names;     // the entry stream: the nth names id 0x8000 + n
    std::map<MsgGuid, std::uint16_t> m_guidIndex;  // each GUID's index
    // Each name's place in m_names: an item may name thousands.
    std::map<std::tuple<std::uint16_t, bool, std::uint32_t, std::u16string>, std::size_t> m_index;
};
