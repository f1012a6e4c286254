#pragma once
#include <optional>
#include <string>

#include "writers/write_result.h"

class PstClass;
struct ItemRecord;

namespace writers {

// The vCard 3.0 text (RFC 2426, UTF-8, CR LF line ends, folded lines) of a
// contact: its names, organisation, e-mail addresses, postal addresses and
// labels, telephone numbers, titles, dates, free/busy address, note and
// picture. Serves the records of both reader classes: the record knows how its
// texts are stored. N and FN are always present. Nothing when the item holds
// neither contact nor message properties.
//
// The reader reads the picture's data when the record does not hold it; the
// record's attachment then keeps the size that was read.
std::optional<std::string> VCardText(PstClass& reader, ItemRecord& record);

// Writes that text as a new file at `path` (see WriteNewFile).
WriteResult WriteVCard(PstClass& reader, ItemRecord& record, const std::string& path);

}  // namespace writers
