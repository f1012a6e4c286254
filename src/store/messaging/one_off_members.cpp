// Distribution-list members from one-off entry ids ([MS-OXCDATA] One-Off
// EntryID) in a multi-valued binary property.
#include "store/messaging/one_off_members.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "store/messaging/multi_value.h"
#include "store/ndb/byte_view.h"
#include "store/pst_class.h"

using store::ndb::ByteView;

namespace {

// Flags (4), provider UID (16), version (2), bit field (2).
constexpr std::size_t kOneOffHeader = 24;
constexpr std::uint16_t kUnicodeStrings = 0x8000;
constexpr std::uint8_t kOneOffProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                              0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
// The provider of a wrapped entry id; its type byte follows the UID, then
// the wrapped entry id itself. A type whose low four bits are 0 wraps a
// one-off entry id.
constexpr std::uint8_t kWrappedProvider[16] = {0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11,
                                               0xA4, 0xA9, 0x00, 0xAA, 0x00, 0x47, 0xFA, 0xA4};
constexpr std::size_t kWrappedHeader = 21;

bool HasProvider(std::span<const std::uint8_t> id, const std::uint8_t (&uid)[16]) {
    return id.size() >= 20 && std::memcmp(id.data() + 4, uid, 16) == 0;
}

// One zero-terminated string at `at`, never past the element's end; `at`
// moves past its terminator (or to the end).
std::u16string TakeString(ByteView e, std::size_t& at, bool unicode) {
    std::u16string out;
    if (unicode) {
        while (e.Has(at, 2)) {
            const char16_t c = e.U16(at);
            at += 2;
            if (c == 0) return out;
            out.push_back(c);
        }
        at = e.size();
        return out;
    }
    std::string narrow;
    while (at < e.size()) {
        const char c = static_cast<char>(e.U8(at++));
        if (c == 0) break;
        narrow.push_back(c);
    }
    return platform::MultiByteToUtf16(platform::CP_ACP, narrow).value_or(std::u16string());
}

OneOffMember OneOffStrings(ByteView e, std::u16string_view tag) {
    const bool unicode = (e.U16(22) & kUnicodeStrings) != 0;
    std::size_t at = kOneOffHeader;
    OneOffMember m;
    m.displayName = TakeString(e, at, unicode);
    m.addressType = TakeString(e, at, unicode);
    m.emailAddress = TakeString(e, at, unicode);
    m.memberTag = std::u16string(tag);
    return m;
}

}  // namespace

std::optional<OneOffMember> OneOffEntryIdMember(std::span<const std::uint8_t> entryId) {
    if (HasProvider(entryId, kWrappedProvider) && entryId.size() > kWrappedHeader &&
        (entryId[20] & 0x0F) == 0)
        entryId = entryId.subspan(kWrappedHeader);
    if (entryId.size() < kOneOffHeader || !HasProvider(entryId, kOneOffProvider)) return std::nullopt;
    return OneOffStrings(ByteView(entryId), u"Incoming Member");
}

std::vector<OneOffMember> DistributionListMembers(const ItemRecord& item) {
    const auto& ids = item.distributionListMemberIds;
    const auto& oneOffs = item.distributionListOneOffIds;
    if (ids.empty() && oneOffs.empty()) return item.PidLidDistributionListOneOffMembers;
    std::vector<OneOffMember> members;
    for (std::size_t i = 0; i < std::max(ids.size(), oneOffs.size()); ++i) {
        std::optional<OneOffMember> m;
        if (i < oneOffs.size()) m = OneOffEntryIdMember(oneOffs[i]);
        if (!m && i < ids.size()) m = OneOffEntryIdMember(ids[i]);
        if (m) members.push_back(std::move(*m));
    }
    return members;
}

void PstClass::ParseOneOffMembers(std::span<const std::uint8_t> value, std::u16string_view tag,
                                  std::vector<OneOffMember>& members) {
    for (const auto element : MultiValueElements(value)) {
        const ByteView e(element);
        if (e.size() < kOneOffHeader) continue;
        members.push_back(OneOffStrings(e, tag));
    }
}
