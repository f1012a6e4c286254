/*
 * Finds an SMTP addr-spec in an entry id, a search key or a display name, and splits display lists
 * at semicolons. Each address source trims blanks and tabs and keeps its result only when
 * IsAddrSpec accepts it, so callers get a usable address or an empty string.
 */
#include "writers/address_sources.h"

#include "platform/codepage.h"
#include "store/messaging/one_off_members.h"
#include "writers/address_list.h"

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Only a-z on the UTF-16 side are upper-cased, so b must already be upper-case, as "SMTP" is.
bool EqualsNoCase(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<unsigned char>(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string OneOffSmtpAddress(std::span<const std::uint8_t> entryId) {
    const std::optional<OneOffMember> member = OneOffEntryIdMember(entryId);
    // An unreadable one-off member or any type other than SMTP gives an empty result.
    if (!member || !EqualsNoCase(member->addressType, "SMTP")) return {};
    const std::string address(Trim(platform::Utf16ToUtf8(member->emailAddress)));
    return IsAddrSpec(address) ? address : std::string();
}

std::string SearchKeySmtpAddress(std::span<const std::uint8_t> searchKey) {
    std::string key(searchKey.begin(), searchKey.end());
    // Bytes from the first NUL on are dropped, so a terminated key and an unterminated one read
    // alike.
    if (const std::size_t nul = key.find('\0'); nul != std::string::npos) key.resize(nul);
    const std::size_t colon = key.find(':');
    if (colon == std::string::npos) return {};
    // Each byte widens unchanged into a char16_t, so an 8-bit byte never matches an ASCII letter.
    const std::u16string type(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(colon));
    if (!EqualsNoCase(type, "SMTP")) return {};
    const std::string address(Trim(std::string_view(key).substr(colon + 1)));
    return IsAddrSpec(address) ? address : std::string();
}

std::string NameAsAddress(std::string_view name) {
    name = Trim(name);
    if (name.size() >= 2 && ((name.front() == '\'' && name.back() == '\'') ||
                             (name.front() == '"' && name.back() == '"') || (name.front() == '<' && name.back() == '>')))
        name = Trim(name.substr(1, name.size() - 2));
    return IsAddrSpec(name) ? std::string(name) : std::string();
}

std::vector<std::string> DisplayListNames(std::string_view names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= still yields a final empty name after a trailing ';' and for empty input: "a;" gives
    // "a" and "", and "" gives one "".
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string_view::npos) end = names.size();
        out.emplace_back(names.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
