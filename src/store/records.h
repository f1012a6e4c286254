#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "store/ndb/byte_view.h"

// The records the store reader hands out and keeps.

// One node of the node B-tree. The snapshot file stores it as 52 bytes.
struct NodeRecord {
    std::uint64_t nid = 0;
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;          // 0 for none
    std::uint32_t nidParent = 0;
    // Indices into the reader's node vector, -1 for none; filled when the
    // folder hierarchy is linked.
    std::int64_t iFirstChild = -1;
    std::int64_t iParent = -1;
    std::int64_t iNextSibling = -1;

    // The snapshot form: each index in 8 bytes of which the low 5 hold a
    // signed 40-bit value; the upper 3 are written as 0 and ignored on reading.
    static constexpr std::size_t kSize = 52;
    void ToBytes(std::uint8_t out[kSize]) const;
    static NodeRecord FromBytes(store::ndb::ByteView bytes);  // missing bytes read as 0
    bool operator==(const NodeRecord&) const = default;
};

// One entry of the block B-tree as kept in the spill file: 24 bytes,
// little-endian. ib is store-relative.
struct BlockEntry {
    static constexpr std::size_t kSize = 24;

    std::uint64_t bid = 0;
    std::uint64_t ib = 0;
    std::uint16_t cb = 0;
    std::uint16_t cRef = 0;
    std::uint32_t padding = 0;

    void ToBytes(std::uint8_t out[kSize]) const;
    static BlockEntry FromBytes(store::ndb::ByteView bytes);  // missing bytes read as 0
    bool operator==(const BlockEntry&) const = default;
};

// The result of a block lookup; `found` is 0 when the block is not indexed
// and then no other field means anything.
struct BlockRef {
    std::uint64_t nid = 0;
    std::uint64_t bid = 0;
    std::uint64_t ib = 0;
    std::uint16_t cb = 0;
    std::uint16_t cRef = 0;
    std::uint8_t found = 0;
};

// One subnode of a node: its id (low 32 bits), its data block, and the id of
// its own subnode block (0 for none).
struct SubnodeLink {
    std::uint32_t nid = 0;
    BlockRef ref;
    std::uint64_t bidSub = 0;
};
// A node's subnodes in tree order; nested subnode trees follow their parent.
using SubnodeList = std::vector<SubnodeLink>;

// What a caller wants from a data read. With `out` null the bytes are read and
// dropped (they still reach the scratch buffer when the raw-copy switch is on),
// and only the count is returned.
struct DataSink {
    DataSink() = default;
    explicit DataSink(std::vector<std::uint8_t>* bytes) : out(bytes) {}

    std::vector<std::uint8_t>* out = nullptr;
    // Set by the read when a block could not be read: the count then covers
    // only the bytes before it.
    bool failed = false;
    // The caller wants no more bytes than this; reading stops there.
    std::uint64_t maxBytes = UINT64_MAX;
    // Set by the read when it stopped at maxBytes with more data to come.
    bool atLimit = false;
    // Set by the read when the data grew past what may be held in memory
    // (`out` holds that much): not damage, a size limit.
    bool tooLarge = false;
    // When set, the bytes go here one block at a time instead of to `out`,
    // and no size limit applies: nothing is held. A false return ends the
    // read (`refused` is set).
    std::function<bool(std::span<const std::uint8_t>)> consume;
    bool refused = false;
};

// A heap found by the Deep scan: its file offset and length.
struct CarvedItemRef {
    std::uint64_t fileOffset = 0;
    std::uint64_t length = 0;

    // The snapshot form: the offset in 8 bytes, the length in 4.
    static constexpr std::size_t kSize = 12;
    void ToBytes(std::uint8_t out[kSize]) const;
    static CarvedItemRef FromBytes(store::ndb::ByteView bytes);  // missing bytes read as 0
    bool operator==(const CarvedItemRef&) const = default;
};
