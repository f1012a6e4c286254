#pragma once
// The members of a distribution list, with the name and address of each.
#include <optional>
#include <span>
#include <vector>

#include "store/messaging/item_record.h"

// A one-off entry id ([MS-OXCDATA] One-Off EntryID): the name, address type
// and address it carries; nothing when the bytes are no one-off entry id.
// A wrapped entry id ([MS-OXCDATA] WrappedEntryId) around a one-off one
// gives the one-off's member.
std::optional<OneOffMember> OneOffEntryIdMember(std::span<const std::uint8_t> entryId);

// The list's members in their stored order. A member is named by
// PidLidDistributionListMembers (a one-off entry id, or the wrapped entry id
// of a contact in the store) and, at the same place,
// PidLidDistributionListOneOffMembers (always a one-off entry id, which
// gives a contact member its name and address too). The one-off of the
// second list is taken where there is one, else the first list's entry when
// it is a one-off; a member neither gives is left out. A record with
// neither list has the members the reader parsed from the other one-off
// lists.
std::vector<OneOffMember> DistributionListMembers(const ItemRecord& item);
