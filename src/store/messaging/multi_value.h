#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The elements of a multi-valued variable-size property as a context stores
// it ([MS-PST] PtypMultipleString, PtypMultipleBinary): a 32-bit count, one
// 32-bit offset per element from the value's start, then the elements, each
// up to the next one's offset (the last up to the value's end). An element
// whose offsets do not lie in order inside the value is left out; elements
// never overlap, so together they never span more than the value.
std::vector<std::span<const std::uint8_t>> MultiValueElements(std::span<const std::uint8_t> value);
