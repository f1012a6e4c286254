#pragma once
#include <cstdint>

namespace store::ndb {

// A node id. The low five bits are the node's type; the rest its index.
struct NodeId {
    std::uint64_t value = 0;

    constexpr std::uint32_t Type() const { return static_cast<std::uint32_t>(value & 0x1F); }
    constexpr std::uint64_t Index() const { return value >> 5; }
    // Subnode lists keep only the low 32 bits; an id above them matches no subnode.
    constexpr bool FitsSubnodeId() const { return (value >> 32) == 0; }
    constexpr std::uint32_t Low32() const { return static_cast<std::uint32_t>(value); }
};

// A block id. Bit 1 marks an internal block (a data-tree or subnode page);
// bit 0 is reserved and ignored when the id is looked up.
struct BlockId {
    std::uint64_t value = 0;

    constexpr bool IsInternal() const { return (value & 0x2) != 0; }
    // The block index key: low 32 bits with bit 0 cleared.
    constexpr std::uint64_t Reduced() const { return value & 0xFFFFFFFEull; }
    // The key of the cyclic encoding.
    constexpr std::uint32_t CryptKey() const { return static_cast<std::uint32_t>(value); }
};

// Well-known node ids used by the readers.
inline constexpr std::uint64_t kNidNameToIdMap = 0x61;

}  // namespace store::ndb
