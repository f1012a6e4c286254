#pragma once
#include <cstdint>
#include <vector>

#include "store/ltp/context_walk.h"

namespace store::ltp {

// The row ids of a table context, from the keys of its row index ([MS-PST]
// TCINFO hidRowIndex, a BTH with 4-byte keys), in key order. For a folder's
// contents table these are the node ids of the folder's messages. At most
// `maxRows` ids; index levels are followed to a bounded depth, each
// allocation once. Empty when the heap holds no table context.
std::vector<std::uint32_t> TableRowIds(const HeapSource& heap, std::size_t maxRows);

}  // namespace store::ltp
