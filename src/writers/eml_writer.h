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
// in RFC 2047 encoded words of UTF-8 where they need it. Date is when the
// mail was sent (else when it arrived, else when it was made). Addresses are
// the Internet ones wherever the store holds them: the sender's stored
// address, else the SMTP addresses of who it was sent for and who sent it,
// else the From of the transport headers; a recipient's stored address, else
// its row's SMTP address. An address that is no dot-atom addr-spec but can
// be one with its local part quoted ("First Last/Unit/Org"@Org) is written
// so; a name stands alone only without any. Its parts, in order: the
// plain-text part when the options ask for it, the body part (the HTML body,
// its own charset declaration made UTF-8, else the text body, else for a mail
// whose only body is RTF the HTML or text that RTF carries or its text, else
// an empty text part); for
// a meeting request, response or cancellation, its event as a text/calendar
// part with the METHOD of its class; one part per attachment that could be
// read, typed by its stored MIME tag (else its name's extension; a delivery
// or read report keeps its message/ type and is written as "7bit"), inline
// when the HTML shows it by cid:, else an attachment (an attached item as
// message/rfc822, nested to a bounded depth); and the RTF body last as
// "rtf-body.rtf". Every text part is UTF-8 and says so.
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
