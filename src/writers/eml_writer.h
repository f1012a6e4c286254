#pragma once
#include <optional>
#include <string>

#include "writers/writer_context.h"

class PstClass;
struct ItemRecord;

// The EML writer: one item as an Internet message (RFC 5322, MIME), for
// items of Unicode and of ANSI stores alike.
//
// The message is multipart/mixed. Its header holds From, To, CC, BCC,
// Subject and Date where the item has them, then MIME-Version and
// Content-Type; every header line is 7-bit, display names and the subject
// in RFC 2047 encoded words of UTF-8 where they need it. Its parts, in
// order: the plain-text part when the options ask for it, the body part
// (the HTML body, else the text body, else an empty text part), one part per
// attachment that could be read (an attached item as message/rfc822, nested
// to a bounded depth), and the RTF body last as "rtf-body.rtf". Every text
// part is UTF-8 and says so.
//
// The item is only read; writing it twice gives the same file (the
// boundaries aside). What the file leaves out is listed in the notes.

// The message's bytes. `context` carries the reader that loads attachment
// data and attached items, and the bounds of the whole file.
std::optional<std::string> BuildEml(WriteContext& context, const ItemRecord& item, std::string* error);

// Writes the message into `fd`, a new empty file, as it is made: the data of
// attachments past kMaxHeldAttachmentBytes goes from the store to the file
// and is never held whole, whatever its size. False, with the reason, when
// the file cannot be completed (a write fails, the save is stopped).
bool StreamEml(WriteContext& context, const ItemRecord& item, int fd, std::string* error);

// Writes the message to `path`, which must not exist yet: an existing file is
// never replaced, and the store itself is refused. The file appears whole
// or not at all.
WriteResult WriteEml(PstClass& reader, const ItemRecord& item, const std::string& path,
                     const WriterOptions& options = {});
