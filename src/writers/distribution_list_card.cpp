/*
 * Builds a vCard 3.0 document for a distribution list held in the store: one group card for the
 * list, followed by one card per member, all collected in a single ContentLines and returned as
 * one string. CardUid derives every UID from a seed (the list's entry id in hex, else its name)
 * and a place. Place 0 is the list and places 1 to n are the members, so each MEMBER line in the
 * group card names exactly the UID that member's own card carries later. The group card must come
 * first and the member cards in the same order as `members`.
 */
#include "writers/distribution_list_card.h"

#include <cstdio>

#include "platform/codepage.h"
#include "store/messaging/item_record.h"
#include "store/messaging/one_off_members.h"
#include "writers/content_lines.h"

namespace {

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// A UUID-shaped text (RFC 9562 version 8, made from the item's own bytes):
// two FNV-1a hashes of `seed` and the member's place, each mixed through
// the splitmix64 finaliser so that neighbouring places differ throughout.
std::string CardUid(const std::string& seed, std::size_t place) {
    // The NUL between seed and place keeps keys apart: seed "a1" at place 2 and seed "a" at place
    // 12 give "a1\0" "2" and "a\0" "12", which without it would both read "a12".
    const std::string key = seed + '\0' + std::to_string(place);
    auto fnv = [&](std::uint64_t hash) {
        for (const char c : key) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001B3ull;
        }
        hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ull;
        hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBull;
        return hash ^ (hash >> 31);
    };
    // The second offset basis is the FNV one with its 32-bit halves swapped, so the same key
    // yields a second, different 64-bit hash for the low half.
    const std::uint64_t hi = fnv(0xCBF29CE484222325ull);
    const std::uint64_t lo = fnv(0x84222325CBF29CE4ull);
    char text[40];
    // The third group's leading "8" is the version digit, leaving 12 bits of `hi`; 0x8000 with 14
    // bits of `lo` sets the variant bits to 10. The 36 characters plus NUL fit in 40.
    std::snprintf(text, sizeof text, "%08x-%04x-8%03x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0x0FFF),
                  static_cast<unsigned>(0x8000 | ((lo >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

bool IsInternetType(std::u16string_view type) {
    // OR-ing 0x20 folds ASCII upper case to lower, so "SMTP", "smtp" and "Smtp" all match.
    return type.size() == 4 && (type[0] | 0x20) == u's' && (type[1] | 0x20) == u'm' && (type[2] | 0x20) == u't' &&
           (type[3] | 0x20) == u'p';
}

// The EMAIL line's type: INTERNET for SMTP, else the address type as an
// extension value (letters, digits and "-" of it only).
std::string EmailType(std::u16string_view type) {
    // A member with no address type is taken as an Internet address; a type "EX" becomes "X-EX".
    if (IsInternetType(type) || type.empty()) return "INTERNET";
    std::string out = "X-";
    for (const char16_t c : type)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
            out.push_back(static_cast<char>(c));
    return out;
}

}  // namespace

std::optional<std::string> BuildDistributionListCards(WriteContext&, const ItemRecord& item, std::string* error) {
    return BuildWithinMemory(error, [&]() -> std::optional<std::string> {
        CString name;
        if (item.pContact && item.pContact->PidLidDistributionListName)
            name = item.Text16(item.pContact->PidLidDistributionListName);
        // The subject names the list only when it has no list name of its own.
        if (name.empty() && item.pEnvelope && item.pEnvelope->PidTagSubject)
            name = item.Text16(item.pEnvelope->PidTagSubject->text);
        const std::string seed = item.entryIdHex ? Utf8(*item.entryIdHex) : Utf8(name);
        const std::vector<OneOffMember> members = DistributionListMembers(item);

        ContentLines lines;
        lines.Add("BEGIN", "VCARD");
        lines.Add("VERSION", "3.0");
        lines.Add("UID", CardUid(seed, 0));
        // N has five components: the whole name goes in the family-name field and the other four
        // stay empty.
        lines.Add("N", EscapeText(Utf8(name)) + ";;;;");
        lines.Add("FN", EscapeText(Utf8(name)));
        lines.Add("X-ADDRESSBOOKSERVER-KIND", "group");
        for (std::size_t i = 0; i < members.size(); ++i)
            lines.Add("X-ADDRESSBOOKSERVER-MEMBER", "urn:uuid:" + CardUid(seed, i + 1));
        if (item.pEnvelope && item.pEnvelope->PidTagBody) {
            const std::string note = EscapeText(Utf8(item.Text16(item.pEnvelope->PidTagBody)));
            // NOTE is left out when the body is empty.
            if (!note.empty()) lines.Add("NOTE", note);
        }
        lines.Add("END", "VCARD");

        for (std::size_t i = 0; i < members.size(); ++i) {
            const OneOffMember& m = members[i];
            // A member without a name is shown by its address.
            const std::string shown = EscapeText(Utf8(m.displayName.empty() ? m.emailAddress : m.displayName));
            lines.Add("BEGIN", "VCARD");
            lines.Add("VERSION", "3.0");
            lines.Add("UID", CardUid(seed, i + 1));
            lines.Add("N", shown + ";;;;");
            lines.Add("FN", shown);
            if (!m.emailAddress.empty())
                lines.Add("EMAIL;TYPE=" + EmailType(m.addressType), EscapeText(Utf8(m.emailAddress)));
            lines.Add("END", "VCARD");
        }
        return lines.Take();
    });
}
