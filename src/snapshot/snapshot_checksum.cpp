/*
 * Checks the CRC-32 trailer of a snapshot file with zlib's crc32. SnapshotSum hands its bytes to
 * crc32 in pieces of at most kRun, which stay within crc32's uInt length. CheckSnapshotSum reads
 * the last kSnapshotSumSize bytes, needs the mark after the stored CRC, then sums everything
 * before the trailer run by run and compares.
 */
#include "snapshot/snapshot_checksum.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "platform/rw_file.h"

namespace {

// The file is read in runs of this size.
constexpr std::size_t kRun = 1 << 20;

}  // namespace

void SnapshotSum::Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong crc = m_crc;
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(size, kRun));
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    m_crc = static_cast<std::uint32_t>(crc);
}

SnapshotSumCheck CheckSnapshotSum(const platform::RwFile& file, std::uint64_t* contentLength) {
    const std::uint64_t size = file.Length();
    *contentLength = size;
    std::uint8_t tail[kSnapshotSumSize];
    // Too short, a short read, or no mark gives Absent, and the content length stays the whole
    // file size.
    if (size < kSnapshotSumSize ||
        file.ReadAt(size - kSnapshotSumSize, tail, kSnapshotSumSize).bytes != kSnapshotSumSize ||
        std::memcmp(tail + 4, kSnapshotSumMark, sizeof kSnapshotSumMark) != 0)
        return SnapshotSumCheck::Absent;
    const std::uint64_t content = size - kSnapshotSumSize;
    *contentLength = content;
    // The stored CRC is little-endian; tail[3] is widened before the 24-bit shift so its top bit
    // does not reach int's sign bit.
    const std::uint32_t kept = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (std::uint32_t(tail[3]) << 24);
    SnapshotSum sum;
    std::vector<std::uint8_t> run;
    for (std::uint64_t at = 0; at < content;) {
        run.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kRun, content - at)));
        // A short read in the middle counts as Fails, not Absent, because the trailer was already
        // found.
        if (file.ReadAt(at, run.data(), run.size()).bytes != run.size()) return SnapshotSumCheck::Fails;
        sum.Add(run.data(), run.size());
        at += run.size();
    }
    return sum.Value() == kept ? SnapshotSumCheck::Matches : SnapshotSumCheck::Fails;
}
