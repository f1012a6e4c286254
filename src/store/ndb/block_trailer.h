#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/ndb/byte_view.h"
#include "store/ndb/page.h"

namespace store::ndb {

// The trailer of a block in the 4096-page format: 24 bytes at the end of the
// 512-byte unit in which the block (with its trailer) ends. Only the inflated
// size is used.
inline constexpr std::size_t kBlockTrailer4KSize = 24;
inline constexpr std::size_t kBlockTrailer4KInflatedSizeOffset = 18;

// Offset of the trailer from the block's start. When the stored bytes leave
// fewer than 24 bytes in their last unit, the trailer sits at the end of the
// next unit; both cases are "round cb + 24 up to 512, minus 24".
std::uint64_t BlockTrailer4KOffset(std::uint32_t cb);

std::uint16_t ParseInflatedSize(ByteView trailer);

// The most file space one block takes with its trailer, in any format: 8 KiB
// with 512-byte pages; with 4096-byte pages the mail client writes data
// blocks of up to 64 KiB (an attachment's data, a long body), stored as they
// are or deflated. A raw-file sweep that checks a block reads at most this.
inline constexpr std::size_t kMaxBlockFootprint = 64 * 1024;

// Where a block's trailer lies and what it holds ([MS-PST] BLOCKTRAILER): a
// block with its trailer fills whole units, and the trailer ends its last unit.
struct BlockTrailerLayout {
    std::size_t unit;       // 64, or 512 with 4096-byte pages
    std::size_t size;       // bytes of the trailer
    std::size_t cbOffset;   // within the trailer
    std::size_t sigOffset;
    std::size_t bidOffset;
    std::size_t crcOffset;  // the CRC of the block's stored bytes
    bool wideBid;
    // The largest cb a block of this format can have: what its largest
    // footprint holds beside the trailer.
    std::size_t maxData;

    // Bytes a block of cb data bytes takes with its trailer.
    std::uint64_t Footprint(std::uint64_t cb) const { return (cb + size + unit - 1) / unit * unit; }
    // The footprint of the largest block (at most kMaxBlockFootprint).
    std::uint64_t MaxFootprint() const { return Footprint(maxData); }
};
const BlockTrailerLayout& BlockTrailerLayoutOf(PageFormat format);

// The trailer's wSig for a block at store offset ib.
std::uint16_t BlockSignature(std::uint64_t ib, std::uint64_t bid);

// How the bytes stored at ib fit block `bid` of `cb` stored bytes: Sound when
// the trailer names the same id and size, its signature is 0 or fits the
// place, and its CRC is that of the stored bytes; DataChanged when all but the
// CRC fit (the block is there, its data changed); Foreign otherwise (too
// large for a block, cut short, or another block's trailer). `footprint`
// holds the block as stored: its data, padding and trailer (T.Footprint(cb)
// bytes).
enum class BlockFit { Foreign, DataChanged, Sound };
BlockFit FitOfBlock(const BlockTrailerLayout& T, ByteView footprint, std::uint64_t ib, std::uint64_t bid,
                    std::uint32_t cb);

// Why the bytes stored at ib are not block `bid` of `cb` stored bytes, for the
// log ("trailer names block 0x..", "CRC 0x.. of the data, trailer says 0x..");
// empty when the trailer names the same id and size, its signature is 0 or
// fits the place, and its CRC is that of the stored bytes. `footprint` holds
// the block as stored: its data, padding and trailer (T.Footprint(cb) bytes).
std::string BlockTrailerFault(const BlockTrailerLayout& T, ByteView footprint, std::uint64_t ib, std::uint64_t bid,
                              std::uint32_t cb);

}  // namespace store::ndb
