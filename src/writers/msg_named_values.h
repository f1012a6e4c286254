#pragma once
#include "writers/msg_named_properties.h"
#include "writers/msg_property_set.h"

struct ItemRecord;

// The named properties an item record holds (an appointment's times,
// location, recurrence and time zone; a contact's addresses; a list's
// members; a task's, note's, journal entry's and feed item's own values),
// each under its property set and LID of [MS-OXPROPS], as the message's
// properties of a .msg file: `names` gives each its id in the file. A field
// the store did not fill is left out, and so is a number or flag that holds
// 0, which is what the record holds when none was stored.
void SetNamedValues(const ItemRecord& item, MsgNamedPropertyMap& names, MsgPropertySet& p);
