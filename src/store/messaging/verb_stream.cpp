// Voting options from a PidLidVerbStream value ([MS-OXOMSG] VerbStream): the
// display names of its extra part, which follows the last all-ones word and
// opens with Version2 0x0104.
#include "store/ndb/byte_view.h"
#include "store/pst_class.h"

using store::ndb::ByteView;

namespace {
constexpr std::uint16_t kVersion2 = 0x0104;
constexpr std::u16string_view kReplyToFolder = u"Reply to Folder";
}  // namespace

std::u16string PstClass::ParseVerbStream(std::span<const std::uint8_t> value) {
    const ByteView v(value);
    std::size_t p = 0;
    for (std::size_t at = 0; at + 4 <= value.size(); ++at)
        if (v.U32(at) == 0xFFFFFFFFu) p = at;
    if (!v.Has(p + 4, 2) || v.U16(p + 4) != kVersion2) return {};

    // The names after "Reply to Folder" (the last built-in option) are the
    // custom options, each stored twice.
    std::vector<std::u16string> names;
    bool collecting = false;
    for (std::size_t at = p + 6; at < value.size();) {
        const std::size_t chars = v.U8(at);
        ++at;
        std::u16string name;
        for (std::size_t k = 0; k < chars && v.Has(at + 2 * k, 2); ++k)
            name.push_back(static_cast<char16_t>(v.U16(at + 2 * k)));
        at += 2 * chars;
        if (name == kReplyToFolder) {
            collecting = true;
        } else if (collecting && !name.empty()) {
            names.push_back(std::move(name));
        }
    }
    std::u16string out;
    for (std::size_t k = 0; k + 1 < names.size();) {
        out += names[k];
        out += u',';
        k += names[k] == names[k + 1] ? 2 : 1;
    }
    while (!out.empty() && out.back() == u',') out.pop_back();
    return out;
}
