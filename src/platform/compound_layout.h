#pragma once
#include <cstddef>
#include <cstdint>

// The fixed numbers of a compound file ([MS-CFB]) that the directory's
// reader and the writer's ordering of siblings both go by.
namespace platform::cfb {

inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kHeaderFatSectors = 109;  // the allocation table's sectors the header lists
inline constexpr std::size_t kEntrySize = 128;           // one directory entry

enum : std::uint8_t { kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };

}  // namespace platform::cfb
