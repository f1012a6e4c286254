#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
class RwFile;
}

// A snapshot saved by this system ends in a checksum over everything before
// it, so that a snapshot damaged after it was saved (a flipped bit, a few
// overwritten bytes) is refused instead of loading with other contents:
//   checksum u32   CRC-32 (as zip computes it) of every byte before it
//   mark           the 8 bytes of kSnapshotSumMark
// A snapshot without them (the older format) is read as it stands. No valid
// snapshot of the older format ends in the mark: its last field is a count,
// a setting or an offset that such bytes put out of range.
inline constexpr char kSnapshotSumMark[8] = {'O', 'S', 'T', 'Q', 'S', 'U', 'M', '1'};
inline constexpr std::size_t kSnapshotSumSize = 4 + sizeof kSnapshotSumMark;

// The running CRC-32 of the bytes handed to it.
class SnapshotSum {
public:
    void Add(const void* data, std::size_t size);
    std::uint32_t Value() const { return m_crc; }

private:
    std::uint32_t m_crc = 0;
};

enum class SnapshotSumCheck {
    Absent,   // the file keeps no checksum (the older format)
    Matches,  // the file's contents are those saved
    Fails,    // the file was damaged after it was saved, or cannot be read
};

// Reads `file` whole and compares it with the checksum at its end.
// *contentLength gets the length of what precedes the checksum (the whole
// file when there is none).
SnapshotSumCheck CheckSnapshotSum(const platform::RwFile& file, std::uint64_t* contentLength);
