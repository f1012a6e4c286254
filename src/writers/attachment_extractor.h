#pragma once
#include <cstddef>
#include <string>

#include "writers/writer_context.h"

class PstClass;
struct ItemRecord;

// Saves attachment `ordinal` (1 for the first) of an item to a new file at
// `path`: its data as it is, or, for an attached item, that item written by
// the writer for its type, with the writer's extension (".eml") appended to
// the path. An existing file is never replaced, and the store itself is
// refused. The item is only read.
WriteResult ExtractAttachment(PstClass& reader, const ItemRecord& item, std::size_t ordinal, const std::string& path,
                              const WriterOptions& options = {});
