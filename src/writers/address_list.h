#pragma once
#include <string>
#include <string_view>
#include <vector>

// Address header values (From, To, CC, BCC) as RFC 5322 address lists, in
// 7-bit text: display names that need it become RFC 2047 encoded words in
// UTF-8 or quoted strings; addresses are never encoded.

// A name and an address as the store holds them (UTF-8). Either may be empty.
struct MailAddress {
    std::string name;
    std::string address;
};

// The longest address written as one: it and its brackets, the field name
// and a comma stay within one header line.
inline constexpr std::size_t kMaxAddressLength = 900;

// True for an ASCII addr-spec of the dot-atom form ("local@domain") that can
// stand between angle brackets as it is, of any local-part length up to
// kMaxAddressLength in all.
bool IsAddrSpec(std::string_view address);

// The address as it stands in a header: an addr-spec as IsAddrSpec takes
// it, else one whose local part is a quoted string (RFC 5322 3.4.1), kept
// as it is when the store quoted it ("Undisclosed"@host) and quoted here
// when it holds blanks or specials ("First Last/Unit/Org"@Org). Empty when
// the text cannot be one: no "@", a domain that is not a dot-atom, a
// control or 8-bit byte, a leading dot, or longer than kMaxAddressLength.
std::string AddrSpecText(std::string_view address);

// A display name as an RFC 5322 phrase: atoms when it is plain words, a
// quoted string when it holds specials (so "Mueller, Juergen" stays one
// name), encoded words when it holds non-ASCII text. Control characters
// become spaces; leading and trailing blanks go.
std::string PhraseText(std::string_view name);

// The value of an address header. An entry with a usable address (see
// AddrSpecText) is a mailbox ("name <address>", or "<address>" without a
// name); a name without
// one becomes an empty group ("name:;"), so no recipient is lost and no
// parser finds a mailbox without its address. Entries with neither are left
// out; empty when none is left.
std::string AddressListText(const std::vector<MailAddress>& list);
