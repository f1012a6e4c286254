#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "store/records.h"

// What a reader is restored from (PstClass::RestoreState).
struct ReaderState {
    std::int64_t baseOffset = 0;
    std::uint64_t fileSize = 0;
    std::uint8_t cryptMethod = 0;   // m_cryptMethod as the scan left it
    std::uint8_t b4KPages = 0;
    // The method data blocks are decoded with after inflation. Unset: for the
    // 4096-page format the store header's own byte, else cryptMethod.
    std::optional<std::uint8_t> blockMethod;
    // The results of the Advanced page sweep, which never reads the header:
    // when blockMethod is unset, a 4096-page store's block encoding is told
    // from the blocks of the restored nodes, as the sweep tells it, not from
    // the header (which may be what is damaged).
    bool sweptBlocks = false;
    std::vector<NodeRecord> nodes;          // empty for a Deep scan
    std::vector<BlockEntry> blockEntries;   // the spill entries; entry n is [n - 1]
    // Reduced block id to entry number; empty: built from blockEntries.
    std::map<std::uint64_t, std::uint64_t> blockIndexMap;
    std::vector<CarvedItemRef> carvedItems;
};
