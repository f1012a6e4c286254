#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where a sender's or recipient's Internet address can be found when the
// store kept none in its address properties: in an entry id that carries
// the address itself, in a search key, or in a display name that is itself
// an address. Each gives an addr-spec (see IsAddrSpec) or "".

// The SMTP address of a one-off entry id ([MS-OXCDATA] One-Off EntryID),
// also one wrapped in a wrapped entry id.
std::string OneOffSmtpAddress(std::span<const std::uint8_t> entryId);

// The address of a search key of the form "SMTP:address" ([MS-OXCDATA]
// PidTagSearchKey: the address type, a colon, the address, upper-cased, and
// a terminating zero).
std::string SearchKeySmtpAddress(std::span<const std::uint8_t> searchKey);

// A display name that is an address ("bob@example.com", also between single
// or double quotes or angle brackets, as clients show an address without a
// name), UTF-8.
std::string NameAsAddress(std::string_view name);

// The names of a display list (PidTagDisplayTo and the like: ";" between
// them), each as it stands, blank ones too.
std::vector<std::string> DisplayListNames(std::string_view names);
