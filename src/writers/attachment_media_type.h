#pragma once
#include <string>
#include <string_view>

#include "platform/ustring.h"

// The media type of an attachment part: what the store says it is when that
// is a media type a MIME reader can take, else what its file name's
// extension says, else application/octet-stream. Clients pick the viewer of
// a part (and whether they show an inline image at all) by this type.

// `text` as a "type/subtype" of RFC 2045 tokens, in lower case, blanks at the
// ends removed; empty when it is no such media type (parameters, spaces or
// 8-bit bytes inside, a missing half, or a multipart or message type, which
// would make a reader parse the data as MIME structure).
std::string ValidMediaType(std::string_view text);

// The type by the extension after the name's last dot (ASCII
// case-insensitive); empty for an extension not in the table.
std::string MediaTypeOfFileName(const CString& fileName);

// PidTagAttachMimeTag when valid and more than "application/octet-stream",
// else by the file name, else "application/octet-stream".
std::string AttachmentMediaType(const CString& mimeTag, const CString& fileName);

// For a stored tag that names one of the report types of a multipart/report
// (RFC 6522: message/delivery-status, message/disposition-notification and
// their "global" forms of RFC 6533), that type in lower case; else empty.
// Their data is blocks of header fields that a reader parses as such, so a
// part of such a type can only be written as it is ("7bit"): a caller keeps
// the type only for data that can.
std::string ReportMediaType(const CString& mimeTag);
