#include "writers/address_list.h"

#include "mime/field_coder.h"
#include "writers/code_page_text.h"

namespace {

// RFC 5322 3.2.3 atext.
bool IsAtext(unsigned char c) {
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) return false;
    return std::string_view("()<>[]:;@\\,.\"").find(static_cast<char>(c)) == std::string_view::npos;
}

bool IsDotAtom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.') {
            if (s[i + 1] == '.') return false;
        } else if (!IsAtext(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Words of atext separated by single spaces: a phrase as it stands.
bool IsAtomPhrase(std::string_view s) {
    bool lastSpace = true;
    for (const char c : s) {
        if (c == ' ') {
            if (lastSpace) return false;
            lastSpace = true;
        } else if (!IsAtext(static_cast<unsigned char>(c))) {
            return false;
        } else {
            lastSpace = false;
        }
    }
    return !lastSpace;
}

// RFC 5322 3.2.4: a quoted string of printable ASCII and spaces, its quotes
// and backslashes escaped.
bool IsQuotedString(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (++i + 1 >= s.size()) return false;
            const auto escaped = static_cast<unsigned char>(s[i]);
            if (escaped < 0x20 || escaped > 0x7E) return false;
        } else if (c == '"' || c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsAddrSpec(std::string_view address) {
    // The 64-octet local part and 256-octet path of RFC 5321 4.5.3.1 bound
    // what a mail server must relay, not what an address may be; stores hold
    // longer ones (encapsulated directory names). The bound here only keeps
    // the address with its brackets on one header line of 998 octets.
    if (address.size() > kMaxAddressLength) return false;
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos) return false;
    const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
    return IsDotAtom(local) && IsDotAtom(domain);
}

std::string AddrSpecText(std::string_view stored) {
    const std::string_view address = Trim(stored);
    if (IsAddrSpec(address)) return std::string(address);
    const std::size_t at = address.rfind('@');
    // A leading dot marks no address at all: such a text stays a name.
    if (at == std::string_view::npos || at == 0 || address.front() == '.') return {};
    const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
    if (!IsDotAtom(domain)) return {};
    std::string out;
    if (IsQuotedString(local)) {
        out = address;
    } else {
        out = "\"";
        for (const char ch : local) {
            const auto c = static_cast<unsigned char>(ch);
            // Nothing in a header can carry a control or 8-bit byte here.
            if (c < 0x20 || c > 0x7E) return {};
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(ch);
        }
        out += "\"@";
        out += domain;
    }
    return out.size() <= kMaxAddressLength ? out : std::string();
}

std::string PhraseText(std::string_view name) {
    const std::string clean = HeaderText(name);
    const std::string_view text = Trim(clean);
    if (text.empty()) return {};
    if (mime::NeedsEncodedWords(text)) return mime::EncodedWords(text, "UTF-8");
    if (IsAtomPhrase(text)) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string AddressListText(const std::vector<MailAddress>& list) {
    std::string out;
    for (const MailAddress& entry : list) {
        const std::string address = AddrSpecText(entry.address);
        // Without a name, an address that cannot stand as one (an X.500
        // name, say) still names the recipient.
        std::string phrase = PhraseText(entry.name);
        if (phrase.empty() && address.empty()) phrase = PhraseText(entry.address);
        std::string item;
        if (!address.empty()) {
            item = phrase.empty() ? "<" + address + ">" : phrase + " <" + address + ">";
        } else if (!phrase.empty()) {
            // A space before the colon: some readers take an encoded word
            // directly followed by ":" for a malformed one.
            item = phrase + " :;";
        } else {
            continue;
        }
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}
