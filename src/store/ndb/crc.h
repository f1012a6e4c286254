#pragma once
#include <cstddef>
#include <cstdint>

namespace store::ndb {

// The store's CRC-32 ([MS-PST] "CRC Calculation"): the reflected 0xEDB88320
// polynomial, started at 0 and not inverted at the end, unlike the zip CRC.
// Compressed RTF ([MS-OXRTFCP]) checks its data with the same sum.
std::uint32_t StoreCrc(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace store::ndb
