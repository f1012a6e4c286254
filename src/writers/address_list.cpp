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
        const std::string_view address = Trim(entry.address);
        // Without a name, an address that cannot stand as one (an X.500
        // name, say) still names the recipient.
        std::string phrase = PhraseText(entry.name);
        if (phrase.empty() && !IsAddrSpec(address)) phrase = PhraseText(address);
        std::string item;
        if (IsAddrSpec(address)) {
            item = phrase.empty() ? "<" + std::string(address) + ">" : phrase + " <" + std::string(address) + ">";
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
