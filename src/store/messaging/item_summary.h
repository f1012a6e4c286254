#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ustring.h"

// What a summary read found. The texts keep their traditional markers
// ("Unknown" in To, "unknown" elsewhere) for nodes that are no readable
// message, but callers decide by this status, so a message whose subject
// really is "unknown" is still listed.
enum class SummaryStatus : std::uint8_t {
    Message,     // a message's property context was read
    NotAMessage, // the node is of another type
    Unreadable,  // a message whose data block is missing or no usable context
};

// The short text summary of one message, as the grid and the search show it.
struct ItemSummary {
    CString To;
    CString From;
    CString Subject;
    std::uint8_t HasAttachment = 0;
    CString MessageClass;
    CString Importance;
    CString Created;
    CString LastModified;
    CString Delivered;
    CString Submitted;
    CString Flags;
    // PidTagDisplayName; empty when the item has none.
    CString DisplayName;
    // Whether From shows an address. Where it shows none, the represented
    // sender's entry id and search key as stored, which may still carry
    // one (the listing takes it from there, as the writers do).
    bool FromHasAddress = false;
    std::vector<std::uint8_t> SenderEntryId;
    std::vector<std::uint8_t> SenderSearchKey;
    SummaryStatus status = SummaryStatus::Message;
};

// Whether a folder listing shows the item: every message node, also one
// whose summary cannot be read (its texts say "unknown"), so that a folder's
// listing holds as many rows as its count of messages.
bool IsListedItem(const ItemSummary& summary);

struct PropertyValue;
// A text value: PtypString as UTF-16LE, PtypString8 in the ANSI code page;
// nothing for another type. The text ends at its first zero character.
std::optional<CString> PropertyText(const PropertyValue& value);
