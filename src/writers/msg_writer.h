#pragma once
#include <optional>
#include <string>

#include "writers/writer_context.h"

class PstClass;
struct ItemRecord;

// The MSG writer: one item as an Outlook message file ([MS-OXMSG]), an OLE2
// compound file, for items of Unicode and of ANSI stores alike (every string
// is written as UTF-16).
//
// The root storage holds the message's property stream, a value stream per
// string and binary property (subject, the sender's and the represented
// sender's names and addresses, bodies as text, HTML and compressed RTF as
// stored, addresses, times and flags, and every named value of the item under
// its own property set and number or name, with its stored type), one recipient
// storage per recipient, one attachment storage per attachment that could be
// read (its data, or an attached item as a message storage of its own,
// nested to a bounded depth), and the named-property mapping of every named
// property in the file.
//
// The item is only read. What the file leaves out is listed in the notes.

// The file's bytes. `context` carries the reader that loads attachment data
// and attached items, and the bounds of the whole file.
std::optional<std::string> BuildMsg(WriteContext& context, const ItemRecord& item, std::string* error);

// Writes the file into `fd`, a new empty file, as it is made: the data of
// attachments past kMaxHeldAttachmentBytes goes from the store to the file
// and is never held whole, whatever its size. False, with the reason, when
// the file cannot be completed (a write fails, the save is stopped).
bool StreamMsg(WriteContext& context, const ItemRecord& item, int fd, std::string* error);

// Writes the file to `path`, which must not exist yet: an existing file is
// never replaced, and the store itself is refused. The file appears whole or
// not at all.
WriteResult WriteMsg(PstClass& reader, const ItemRecord& item, const std::string& path,
                     const WriterOptions& options = {});
