#pragma once
#include <string>

#include "writers/writer_context.h"

class PstClass;
struct ItemRecord;

// Writes an item's body to a new file at `path` as UTF-16 (little-endian,
// with its byte-order mark), for items of either store format: the text
// body, or, without one, the HTML body converted from its code page, or,
// without either, the HTML or text an RTF body carries or its text
// (RtfOnlyBody). An item with none gives a file holding only the mark. An existing file is never
// replaced, and the store itself is refused.
WriteResult WriteBodyText(PstClass& reader, const ItemRecord& item, const std::string& path);
