#pragma once
#include <string>
#include <string_view>

// The ids that tie a mail to its thread (Message-ID, In-Reply-To,
// References) as header values. The store keeps them as the mail carried
// them: "<left@right>", a list of them for the references. A value taken
// into a header must be a msg-id of RFC 5322 3.6.4 as it stands, or a reader
// refuses the field (or the mail is threaded under an id it never had):
// each id is kept with its angle brackets exactly as stored, and an id that
// is not of that form is left out rather than mended.

// The longest id kept: it and the field name stay within one header line.
inline constexpr std::size_t kMaxMessageIdLength = 900;

// True for "<id-left@id-right>": id-left a dot-atom, id-right a dot-atom or
// a domain literal ("[...]"), printable ASCII only, at most
// kMaxMessageIdLength characters.
bool IsMsgId(std::string_view id);

// The stored list's msg-ids, in their order, joined by single spaces;
// blanks and line breaks between them go, and so does any piece that is not
// a msg-id. With `firstOnly` only the first msg-id (a Message-ID names one
// mail). Empty when the list holds none.
std::string MsgIdListText(std::string_view stored, bool firstOnly);
