// Distribution-list members from one-off entry ids ([MS-OXCDATA] One-Off
// EntryID) in a multi-valued binary property.
#include "platform/codepage.h"
#include "store/messaging/multi_value.h"
#include "store/ndb/byte_view.h"
#include "store/pst_class.h"

using store::ndb::ByteView;

namespace {

// Flags (4), provider UID (16), version (2), bit field (2).
constexpr std::size_t kOneOffHeader = 24;
constexpr std::uint16_t kUnicodeStrings = 0x8000;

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

}  // namespace

void PstClass::ParseOneOffMembers(std::span<const std::uint8_t> value, std::u16string_view tag,
                                  std::vector<OneOffMember>& members) {
    for (const auto element : MultiValueElements(value)) {
        const ByteView e(element);
        if (e.size() < kOneOffHeader) continue;
        const bool unicode = (e.U16(22) & kUnicodeStrings) != 0;
        std::size_t at = kOneOffHeader;
        OneOffMember m;
        m.displayName = TakeString(e, at, unicode);
        m.addressType = TakeString(e, at, unicode);
        m.emailAddress = TakeString(e, at, unicode);
        m.memberTag = std::u16string(tag);
        members.push_back(std::move(m));
    }
}
