#pragma once
#include <string>
#include <string_view>

// The sender's address as the transport headers a received mail keeps
// (PidTagTransportMessageHeaders) name it: the address of the first mailbox
// of the first "From" field, as it stands there, for a sender whose stored
// address is no Internet one. Empty when the headers have no From field or
// it names no address.
//
// The headers come from the store: only the header block is read (up to its
// first empty line), and the field's value is bounded.
std::string TransportSenderAddress(std::string_view headers);
