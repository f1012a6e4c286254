// Block bytes: encodings, 4096-page inflation, data trees and subnode trees.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "store/ndb/block.h"
#include "store/ndb/block_places.h"
#include "store/ndb/block_trailer.h"
#include "store/ndb/data_tree.h"
#include "store/ndb/encoding.h"
#include "store/ndb/hex_text.h"
#include "store/ndb/ids.h"
#include "store/ndb/subnode_block.h"
#include "store/item_damage.h"
#include "store/pst_class.h"

using namespace store::ndb;

namespace {

// A data stream gathered in memory stops at this size: no mail item's property
// comes near it, and a tree that claims more is damaged or built to exhaust
// memory. A stream handed on block by block (DataSink::consume) holds nothing
// and has no such limit; its blocks are each read once, so the file's size
// bounds it.
constexpr std::uint64_t kMaxStreamBytes = 1ull << 30;
// Subnode trees nest (a subnode has subnodes of its own); real ones are a few deep.
constexpr int kMaxSubnodeDepth = 16;
// What a block can inflate to: its trailer keeps the size in 16 bits.
constexpr std::size_t kMaxInflatedBlock = 0xFFFF;
// Subnodes one tree walk may list. Real nodes have a few dozen; the cap holds
// for the whole walk, however many blocks the tree spreads them over.
constexpr std::size_t kMaxSubnodes = 1u << 18;

// What a subnode of a message or attachment holds, by its id, for the
// damage text of a subnode whose block is lost.
std::string SubnodeHolds(std::uint32_t nid) {
    if (nid == 0x671) return "the attachment table";
    if (nid == 0x692) return "the recipient table";
    switch (nid & 0x1F) {
        case 0x05: return "an attachment";
        case 0x1F: return "a property value too large for the context, such as a body";
        default: return "subnode data";
    }
}

}  // namespace

struct PstClass::Stream {
    std::vector<std::uint8_t>* out = nullptr;
    const std::function<bool(std::span<const std::uint8_t>)>* consume = nullptr;
    bool refused = false;   // the consumer ended the read
    bool tooLarge = false;  // the stream passed kMaxStreamBytes
    std::uint64_t offset = 0;
    std::uint64_t limit = UINT64_MAX;  // the caller wants no bytes beyond this offset
    bool atLimit = false;              // reading stopped there, not at damage
    std::unordered_set<std::uint64_t> seen;    // reduced ids of the blocks used
    // The data blocks' bytes: every block of one stream must lie in a place
    // of its own (BlockPlaces).
    BlockPlaces places;
    bool failed = false;  // a block could not be read: the stream is cut short

    bool TakePlace(std::uint64_t bid, const BlockRef& ref, PstClass& reader) {
        if (places.Take(ref.ib, ref.cb)) return true;
        reader.AddFault("block " + Hex(bid) + " overlaps another block of the same data tree");
        return false;
    }
};

struct PstClass::SubnodeWalk {
    BlockPlaces places;
    bool nested = true;      // false: nested subnode trees are not followed
    std::uint32_t only = 0;  // other than 0: the search for the first subnode of this id
};

std::uint16_t PstClass::ReadPageTail(std::uint32_t cb, std::uint64_t fileOffset) {
    std::uint8_t trailer[kBlockTrailer4KSize];
    const std::uint64_t rel = BlockTrailer4KOffset(cb);
    if (fileOffset > UINT64_MAX - rel) return 0;
    if (!ReadStoreAt(fileOffset + rel, trailer, sizeof trailer)) return 0;
    return ParseInflatedSize(ByteView(trailer, sizeof trailer));
}

bool PstClass::ReadRawBlock(std::uint64_t ib, std::uint32_t cb, std::vector<std::uint8_t>& out) {
    out.clear();
    std::uint64_t at;
    if (!StoreRange(ib, cb, at)) {
        AddFault("block at ib " + Hex(ib) + " of " + std::to_string(cb) + " bytes lies beyond the file");
        return false;
    }
    out.resize(cb);
    if (cb && !ReadStoreAt(at, out.data(), cb)) {
        out.clear();
        AddFault("short read of block at " + Hex(at));
        return false;
    }
    return true;
}

bool PstClass::ReadCheckedBlock(const BlockRef& ref, std::vector<std::uint8_t>& out, std::uint16_t* inflated) {
    if (inflated) *inflated = 0;
    const BlockTrailerLayout& layout = BlockTrailerLayoutOf(CurrentFormat());
    const std::uint64_t footprint = layout.Footprint(ref.cb);
    std::uint64_t at = 0;
    if (!StoreRange(ref.ib, footprint, at)) {
        // The trailer is not there (a cut file): the stored bytes that are
        // there still serve, and cannot be vouched for.
        if (!ReadRawBlock(ref.ib, ref.cb, out)) {
            ItemDamage::Note(this, "block " + Hex(ref.bid) + " lies beyond the end of the file");
            return false;
        }
        ItemDamage::Note(this, "block " + Hex(ref.bid) + ": its trailer lies beyond the end of the file");
        return true;
    }
    // The block and its trailer in one read: its footprint is at most one
    // unit more than its data.
    out.resize(static_cast<std::size_t>(footprint));
    if (!ReadStoreAt(at, out.data(), out.size())) {
        out.clear();
        AddFault("short read of block at " + Hex(at));
        ItemDamage::Note(this, "block " + Hex(ref.bid) + " is cut short: the file now ends before it does");
        return false;
    }
    const ByteView stored(out.data(), out.size());
    if (inflated) {
        *inflated = ParseInflatedSize(stored.Sub(out.size() - kBlockTrailer4KSize, kBlockTrailer4KSize));
        if (*inflated == 0) ItemDamage::Note(this, "block " + Hex(ref.bid) + ": its trailer names no size");
    }
    // The CRC is the cost: a listing reads the first block of every item,
    // and its rows are no item's data, so it is only run while an item is
    // read (loaded, previewed, saved).
    if (ItemDamage::Watching(this)) {
        const std::string fault = BlockTrailerFault(layout, stored, ref.ib, ref.bid, ref.cb);
        if (!fault.empty()) {
            ItemDamage::Note(this, fault);
            // An entry from a page that fails its check is only suspect: a
            // block whose own trailer vouches for its id, size and bytes is
            // the block asked for, whatever else on that page is noise.
            NoteUnsoundBlockEntry(ref.bid);
        }
    }
    out.resize(ref.cb);
    return true;
}

bool PstClass::ReadDataBlock(const BlockRef& ref, std::vector<std::uint8_t>& out) {
    std::uint16_t size = 0;
    if (!ReadCheckedBlock(ref, out, m_blockCoding.deflated ? &size : nullptr)) return false;
    if (m_blockCoding.deflated) {
        if (size == 0) {
            // No size to go by (the trailer is cut off with the file, or
            // names none): a whole deflate stream is inflated, anything else
            // taken as stored. The block is marked damaged either way.
            std::vector<std::uint8_t> inflated;
            if (InflateBlock(out, kMaxInflatedBlock, inflated)) out.swap(inflated);
        } else if (size != ref.cb) {
            std::vector<std::uint8_t> inflated;
            if (!InflateBlock(out, size, inflated)) {
                std::uint64_t at = 0;
                StoreRange(ref.ib, ref.cb, at);
                AddFault("block " + Hex(ref.bid) + " at " + Hex(at) + " does not inflate to " +
                         std::to_string(size) + " bytes");
                out.clear();
                return false;
            }
            out.swap(inflated);
        }
    }
    DecodeBlock(ref.bid, out.data(), out.size(), m_blockCoding.method);
    return true;
}

bool PstClass::ReadInternalBlock(const BlockRef& ref, std::vector<std::uint8_t>& out) {
    std::uint16_t size = 0;
    if (!ReadCheckedBlock(ref, out, m_blockCoding.deflated ? &size : nullptr)) return false;
    if (!m_blockCoding.deflated) return true;
    // Writers of this format deflate any block that gains from it, tree and
    // subnode blocks too; such a block's trailer names a larger size. Tree
    // blocks are never encoded, so the inflated bytes are the block.
    if (size <= ref.cb) return true;
    std::uint64_t at = 0;
    StoreRange(ref.ib, ref.cb, at);
    std::vector<std::uint8_t> inflated;
    if (!InflateBlock(out, size, inflated)) {
        AddFault("internal block " + Hex(ref.bid) + " at " + Hex(at) + " does not inflate to " +
                 std::to_string(size) + " bytes");
        out.clear();
        return false;
    }
    out.swap(inflated);
    return true;
}

std::uint64_t PstClass::ReadBlockByBid(std::uint64_t bid, std::vector<std::uint8_t>& out) {
    out.clear();
    const BlockRef ref = LookupBlock(bid);
    if (!ref.found || !ReadDataBlock(ref, out)) return 0;
    return out.size();
}

void PstClass::CopyToScratch(const std::uint8_t* data, std::size_t size, bool fromStart) {
    if (!m_bCopyRawToScratch || m_pScratchBuffer.empty()) return;
    std::uint8_t* const begin = m_pScratchBuffer.data();
    std::uint8_t* const end = begin + m_pScratchBuffer.size();
    if (fromStart || !m_pScratchCursor || m_pScratchCursor < begin || m_pScratchCursor > end)
        m_pScratchCursor = begin;
    const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(end - m_pScratchCursor));
    if (n) std::memcpy(m_pScratchCursor, data, n);
    m_pScratchCursor += n;
}

std::int64_t PstClass::ReadNodeData(BlockRef ref, DataSink* sink) {
    if (BlockId{ref.bid}.IsInternal()) {
        m_pScratchCursor = m_pScratchBuffer.data();
        return static_cast<std::int64_t>(ReadDataStream(ref.bid, sink, 0));
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadDataBlock(ref, bytes)) {
        if (sink) sink->failed = true;
        return 0;
    }
    if (sink && bytes.size() > sink->maxBytes) {
        bytes.resize(static_cast<std::size_t>(sink->maxBytes));
        sink->atLimit = true;
    }
    CopyToScratch(bytes.data(), bytes.size(), true);
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (sink && sink->consume) {
        if (!bytes.empty() && !sink->consume(bytes)) {
            sink->refused = true;
            return 0;
        }
    } else if (sink && sink->out) {
        *sink->out = std::move(bytes);
    }
    return size;
}

bool PstClass::Emit(const std::vector<std::uint8_t>& bytes, Stream& s) {
    if (!s.consume && bytes.size() > kMaxStreamBytes - std::min(s.offset, kMaxStreamBytes)) {
        AddFault("data stream grows beyond " + std::to_string(kMaxStreamBytes) + " bytes");
        s.tooLarge = true;
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes.size(), s.offset < s.limit ? s.limit - s.offset : 0));
    CopyToScratch(bytes.data(), n, false);
    if (s.consume) {
        if (n > 0 && !(*s.consume)(std::span<const std::uint8_t>(bytes.data(), n))) {
            s.refused = true;
            return false;
        }
    } else if (s.out) {
        s.out->insert(s.out->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }
    s.offset += n;
    if (n < bytes.size()) s.atLimit = true;
    return n == bytes.size();
}

// expectedLevel: 0 when any block may start the stream, else the level the
// data-tree block must have (an XXBLOCK's children are XBLOCKs).
bool PstClass::AppendStream(std::uint64_t bid, int depth, int expectedLevel, Stream& s) {
    if (!s.seen.insert(BlockId{bid}.Reduced()).second) {
        AddFault("block " + Hex(bid) + " occurs twice in one data tree");
        return false;
    }
    const BlockRef ref = LookupBlock(bid);
    if (!ref.found) {
        AddFault("block " + Hex(bid) + " is not in the block index");
        NoteMissingBlock(bid, "a part of a data tree");
        return false;
    }
    std::vector<std::uint8_t> raw;
    // A tree block is never encoded, but may be deflated like a data block.
    if (!BlockId{bid}.IsInternal() || depth > 2 ||
        !ReadInternalBlock(ref, raw) || raw.empty() || raw[0] != kBlockTypeDataTree) {
        if (expectedLevel != 0) {
            AddFault("block " + Hex(bid) + " is no data tree block");
            return false;
        }
        std::vector<std::uint8_t> data;
        if (!s.TakePlace(bid, ref, *this) || !ReadDataBlock(ref, data)) return false;
        return Emit(data, s);
    }
    const DataTreeBlock tree = ParseDataTreeBlock(ByteView(raw.data(), raw.size()), WideIds());
    if (!tree.valid || (expectedLevel != 0 && tree.cLevel != expectedLevel)) {
        AddFault("block " + Hex(bid) + ": " + (tree.valid ? "unexpected level" : tree.fault));
        return false;
    }
    const std::uint64_t start = s.offset;
    for (const std::uint64_t child : tree.children) {
        if (tree.cLevel == 2) {
            if (!AppendStream(child, depth + 1, 1, s)) return false;
            continue;
        }
        if (!s.seen.insert(BlockId{child}.Reduced()).second) {
            AddFault("block " + Hex(child) + " occurs twice in one data tree");
            return false;
        }
        const BlockRef cref = LookupBlock(child);
        std::vector<std::uint8_t> data;
        if (!cref.found) {
            AddFault("data block " + Hex(child) + " is not in the block index");
            NoteMissingBlock(child, "a part of the data in data tree " + Hex(bid));
            return false;
        }
        if (!s.TakePlace(child, cref, *this) || !ReadDataBlock(cref, data) || data.empty()) return false;
        if (!Emit(data, s)) return false;
    }
    // The tree's children are all there and read, yet their bytes are not
    // the size the tree was written with: some of its data is not what the
    // item held.
    if (!s.atLimit && s.offset - start != tree.lcbTotal)
        ItemDamage::Note(this, "data tree " + Hex(bid) + " declares " + std::to_string(tree.lcbTotal) +
                                   " bytes, its blocks hold " + std::to_string(s.offset - start));
    return true;
}

std::uint64_t PstClass::ReadDataStream(std::uint64_t bid, DataSink* sink, std::uint64_t offset) {
    Stream s;
    s.out = sink ? sink->out : nullptr;
    s.consume = sink && sink->consume ? &sink->consume : nullptr;
    s.offset = offset;
    if (sink) s.limit = sink->maxBytes > UINT64_MAX - offset ? UINT64_MAX : offset + sink->maxBytes;
    if (s.out && !s.consume) {
        if (offset > kMaxStreamBytes) return offset;
        s.out->resize(offset);
    }
    if (offset == 0) m_pScratchCursor = m_pScratchBuffer.data();
    // Whatever was gathered before a damaged block stands, but it is not all
    // the item held.
    if (!AppendStream(bid, 0, 0, s) && !s.atLimit && !s.refused) {
        if (sink) sink->failed = true;
        if (s.offset > offset && !s.tooLarge)
            ItemDamage::Note(this, "the data of block " + Hex(bid) + " is cut short after " +
                                       std::to_string(s.offset - offset) + " bytes");
    }
    if (sink) {
        sink->atLimit = s.atLimit;
        sink->tooLarge = s.tooLarge;
        sink->refused = s.refused;
    }
    return s.offset;
}

bool PstClass::AppendSubnodes(const BlockRef& ref, int depth, SubnodeWalk& walk, SubnodeList& list) {
    if (depth > kMaxSubnodeDepth) {
        AddFault("subnode tree deeper than " + std::to_string(kMaxSubnodeDepth) + " levels");
        return false;
    }
    // Keyed by place, not id: two ids aliasing one block, or blocks that
    // overlap, would otherwise let a small file repeat its subnodes without end.
    if (!walk.places.Take(ref.ib, ref.cb)) {
        AddFault("subnode block " + Hex(ref.bid) + " overlaps a subnode block read before");
        return false;
    }
    std::vector<std::uint8_t> raw;
    if (!ReadInternalBlock(ref, raw)) return false;
    const SubnodeBlock block = ParseSubnodeBlock(ByteView(raw.data(), raw.size()), WideIds());
    if (!block.valid) {
        AddFault("block " + Hex(ref.bid) + ": " + block.fault);
        return false;
    }
    // A search for one id ends where it is found.
    auto found = [&] { return walk.only != 0 && !list.empty(); };
    for (const auto& e : block.intermediates) {
        if (found()) return true;
        const BlockRef child = LookupBlock(e.bid);
        if (!child.found) NoteMissingBlock(e.bid, "a part of subnode tree " + Hex(ref.bid));
        if (child.found && !AppendSubnodes(child, depth + 1, walk, list) && list.size() >= kMaxSubnodes) return false;
    }
    for (const auto& e : block.leaves) {
        if (found()) return true;
        if (list.size() >= kMaxSubnodes) {
            AddFault("subnode tree lists more than " + std::to_string(kMaxSubnodes) + " subnodes");
            return false;
        }
        const auto nid = static_cast<std::uint32_t>(e.nid);
        const bool wanted = walk.only == 0 || nid == walk.only;
        const bool nested = e.bidSub != 0 && walk.nested;
        if (!wanted && !nested) continue;
        // A leaf whose data block is missing is passed over with its subnodes.
        const BlockRef data = LookupBlock(e.bidData);
        if (!data.found) {
            NoteMissingBlock(e.bidData, "subnode " + Hex(nid) + ": " + SubnodeHolds(nid));
            continue;
        }
        if (wanted) list.push_back({nid, data, e.bidSub});
        if (!nested) continue;
        const BlockRef sub = LookupBlock(e.bidSub);
        if (!sub.found) NoteMissingBlock(e.bidSub, "the subnode tree of subnode " + Hex(nid) + ": " + SubnodeHolds(nid));
        if (sub.found && !AppendSubnodes(sub, depth + 1, walk, list) && list.size() >= kMaxSubnodes) return false;
    }
    return true;
}

bool PstClass::ReadSubnodeTree(const BlockRef& ref, SubnodeList& appendTo) {
    SubnodeWalk walk;
    SubnodeList list;
    const bool ok = AppendSubnodes(ref, 0, walk, list);
    appendTo.insert(appendTo.end(), list.begin(), list.end());
    return ok;
}

bool PstClass::ReadSubnodeLevel(const BlockRef& ref, SubnodeList& appendTo) {
    SubnodeWalk walk;
    walk.nested = false;
    SubnodeList list;
    const bool ok = AppendSubnodes(ref, 0, walk, list);
    appendTo.insert(appendTo.end(), list.begin(), list.end());
    return ok;
}

BlockRef PstClass::FindSubnodeInTree(const BlockRef& ref, std::uint64_t nid) {
    if (!NodeId{nid}.FitsSubnodeId() || NodeId{nid}.Low32() == 0) return {};
    SubnodeWalk walk;
    walk.only = NodeId{nid}.Low32();
    SubnodeList list;
    AppendSubnodes(ref, 0, walk, list);
    return list.empty() ? BlockRef{} : list.front().ref;
}

const BlockRef* PstClass::FindSubnode(const SubnodeList& list, std::uint64_t nid) {
    if (!NodeId{nid}.FitsSubnodeId()) return nullptr;
    for (const auto& link : list)
        if (link.nid == static_cast<std::uint32_t>(nid)) return &link.ref;
    return nullptr;
}

std::uint32_t PstClass::ReadSubnodeData(std::uint64_t nid, const SubnodeList& list,
                                        std::vector<std::uint8_t>& out) {
    out.clear();
    const BlockRef* ref = FindSubnode(list, nid);
    if (!ref) return 0;
    DataSink sink{&out};
    return static_cast<std::uint32_t>(ReadNodeData(*ref, &sink));
}

BlockRef PstClass::LookupItemBlock(std::uint64_t bid, const char* what) {
    if (bid == 0) return {};
    const BlockRef ref = LookupBlock(bid);
    if (!ref.found) NoteMissingBlock(bid, what);
    return ref;
}

void PstClass::NoteMissingBlock(std::uint64_t bid, const std::string& what) {
    if (bid != 0) ItemDamage::Note(this, "block " + Hex(bid) + " (" + what + ") is not in the block index");
}

BlockRef PstClass::FindNodeDataBlock(std::uint64_t nid) {
    const std::int64_t i = FindNodeIndex(nid);
    if (i < 0 || !Running()) return {};
    BlockRef ref = LookupBlock(m_nodes[static_cast<std::size_t>(i)].bidData);
    if (ref.found) ref.nid = nid;
    return ref;
}

BlockRef PstClass::FindNodeSubnodeBlock(std::uint64_t nid) {
    const std::int64_t i = FindNodeIndex(nid);
    if (i < 0 || !Running()) return {};
    const std::uint64_t bidSub = m_nodes[static_cast<std::size_t>(i)].bidSub;
    if (bidSub == 0) return {};
    BlockRef ref = LookupBlock(bidSub);
    if (ref.found) ref.nid = nid;
    return ref;
}
