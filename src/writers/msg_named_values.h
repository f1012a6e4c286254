#pragma once
#include "writers/msg_named_properties.h"
#include "writers/msg_property_set.h"

struct ItemRecord;

// Every named value of an item as the message's properties of a .msg file,
// under its own property set and number or string name (`names` gives each
// its id in the file) and with its stored type, zero and false values too.
// The record's named fields (an appointment's times, a list's members, ...)
// add the values only they hold: what the item could not keep as stored, or
// what a store read without its name map gave; of those, a number or flag
// that holds 0 is left out, as the record holds 0 also where none was stored.
void SetNamedValues(const ItemRecord& item, MsgNamedPropertyMap& names, MsgPropertySet& p);
