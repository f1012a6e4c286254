#pragma once
#include <string>
#include <string_view>

#include "writers/write_result.h"

namespace writers {

// Writes `bytes` as a new file at `path`. The bytes go to a temporary file
// beside it (created exclusively, never through a link), every write is
// checked, and the finished file is then moved to `path` without replacing
// anything already there. On any failure nothing is left behind and the
// result carries no path; a file already at `path` is never touched.
WriteResult WriteNewFile(const std::string& path, std::string_view bytes);

}  // namespace writers
