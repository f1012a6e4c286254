#pragma once
#include <cstdint>
#include <string>

#include "store/pst_class.h"

// What the reader loads of one item, one line a field, for scripts to compare:
//   field<TAB>NAME<TAB>VALUE
// NAME is class, type, subject, sender_name, sender_address, entry_id, then
// one line per recipient named by its kind (to, cc, bcc, or recipient for
// another kind; VALUE "NAME <ADDRESS>"), then delivered, submitted, created,
// modified (UTC, YYYY-MM-DDTHH:MM:SSZ), then body_length, html_length,
// rtf_length (the bytes as stored) and rtf_raw_length (the size the
// compressed RTF's header gives). Fields the item does not have are left out.
// Then one line per attachment (AttachmentLines). Texts are UTF-8; tabs and
// line breaks in them become blanks. Empty when the item cannot be loaded.
std::string DumpItem(PstClass& reader, std::uint64_t nid);
// The same lines for a record already loaded (a carved item's).
std::string DumpRecord(PstClass& reader, ItemRecord& record);

// One line per attachment of the record, in attachment order (INDEX from 1):
//   attachment<TAB>INDEX<TAB>FILENAME<TAB>SIZE<TAB>METHOD
// FILENAME is the long file name, else the short one, else the display name
// (an attached item has only that); SIZE the bytes LoadAttachmentData delivers (0 when it
// delivers none); METHOD the attach method (1 data, 5 an attached item).
std::string AttachmentLines(PstClass& reader, ItemRecord& record);
