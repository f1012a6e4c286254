#pragma once
#include <cstddef>
#include <string>

#include "writers/writer_context.h"

class PstClass;
struct AttachmentRecord;
struct ItemRecord;

// Saves attachment `ordinal` (1 for the first) of an item to a new file at
// `path`: its data as it is, or, for an attached item, that item written by
// the writer for its type, with the writer's extension (".eml", ".vcf",
// ".ics") appended to the path. An existing file is never replaced, and the
// store itself is refused. The item is only read.
WriteResult ExtractAttachment(PstClass& reader, const ItemRecord& item, std::size_t ordinal, const std::string& path,
                              const WriterOptions& options = {});

// The extension, with its dot, of the file ExtractAttachment writes for the
// attached item that `attachment` holds (".eml", ".vcf", ".ics"): the item is
// read to learn its type. Null when the item cannot be read or no writer
// takes it.
const char* AttachedItemExtension(PstClass& reader, const AttachmentRecord& attachment);
