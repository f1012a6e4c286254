#pragma once
#include <optional>
#include <string>

#include "writers/writer_context.h"

struct ItemRecord;

// A distribution list as vCard 3.0 text (RFC 2426) in the form contact
// programs read lists in: the list's own card, marked as a group the way
// address books that keep groups in vCards mark one
// (X-ADDRESSBOOKSERVER-KIND:group, a X-ADDRESSBOOKSERVER-MEMBER line naming
// each member's card by its UID), then one card per member with its name
// (FN) and address (EMAIL; TYPE=INTERNET for an Internet address, else the
// address type). A program that keeps no groups still takes every member as
// a contact. UTF-8, CR LF, lines folded at 75 octets, values escaped.
//
// The UIDs are made from the list's entry id, or its name, and the member's
// place, so saving the same list again gives the same cards.
std::optional<std::string> BuildDistributionListCards(WriteContext& context, const ItemRecord& item,
                                                      std::string* error);
