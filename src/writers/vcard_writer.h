#pragma once
#include <optional>
#include <string>

#include "writers/writer_context.h"

class PstClass;
struct ItemRecord;

// The vCard writer: a contact as a vCard 3.0 text (RFC 2426), for items of
// Unicode and of ANSI stores alike (the record knows how its texts are
// stored).
//
// UTF-8 throughout, CR LF line ends, lines folded at 75 octets, every text
// value escaped so that no value can end its line or its card. The card holds
// N and FN always (FN falls back to the contact's subject, then its file-as
// name, when it has no name parts), then its organisation, e-mail addresses,
// postal addresses and labels, telephone numbers, titles, birthday and
// anniversary (ISO dates), free/busy address, note and picture.
//
// The item is only read; what the card leaves out is listed in the notes.

// The card's bytes; nothing, with the reason in *error, for an item that
// holds neither contact nor message properties. `context` carries the reader
// that loads the picture's data and the bounds of the whole file.
std::optional<std::string> BuildVCard(WriteContext& context, const ItemRecord& item, std::string* error);

// Writes the card to `path`, which must not exist yet: an existing file is
// never replaced, and the store itself is refused. The file appears whole or
// not at all.
WriteResult WriteVCard(PstClass& reader, const ItemRecord& item, const std::string& path,
                       const WriterOptions& options = {});
