// The Advanced scan's second pass: blocks of Deleted Items' messages that the
// swept block index lacks are found by their trailers and indexed.
#include <exception>
#include <string>
#include <unordered_set>

#include "store/ndb/block_trailer.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"
#include "store/recovery/chunk_reader.h"

using namespace store::ndb;

int PstClass::CollectMissingDeletedBlocks() {
    try {
        const std::uint64_t i = m_nDeletedItemsIndex;
        if (i == 0 || i >= m_nodes.size()) return 1;
        auto want = [&](std::uint64_t bid) {
            if (bid != 0 && !LookupBlock(bid).found) m_wantedBlocks.emplace(BlockId{bid}.Reduced(), 1);
        };
        // The child chain is taken once whatever its links say.
        std::unordered_set<std::int64_t> visited;
        std::int64_t child = m_nodes[i].iFirstChild;
        while (child >= 0 && static_cast<std::uint64_t>(child) < m_nodes.size() && Running() &&
               visited.insert(child).second) {
            const NodeRecord& n = m_nodes[static_cast<std::size_t>(child)];
            want(n.bidData);
            want(n.bidSub);
            child = n.iNextSibling;
        }
        return 1;
    } catch (const std::exception& e) {
        AddFault(std::string("listing the missing blocks of Deleted Items failed: ") + e.what());
        return 0;
    }
}

bool PstClass::CarveBlockAt(ByteView trailer, std::uint64_t unitEnd, std::unordered_set<std::uint64_t>& found) {
    const BlockTrailerLayout& T = BlockTrailerLayoutOf(CurrentFormat());
    const std::uint64_t bid = trailer.Id(T.bidOffset, T.wideBid);
    const std::uint64_t key = BlockId{bid}.Reduced();
    if (!trailer.ok() || key == 0 || !m_wantedBlocks.count(key) || found.count(key)) return false;
    const std::uint16_t cb = trailer.U16(T.cbOffset);
    const std::uint64_t footprint = T.Footprint(cb);
    if (cb > T.maxData || footprint > unitEnd) return false;
    const std::uint64_t ib = unitEnd - footprint;
    // The signature ties the trailer to its place; a stray copy of a trailer
    // inside other data does not name a block that starts here.
    const std::uint16_t sig = trailer.U16(T.sigOffset);
    if (sig != 0 && sig != BlockSignature(ib, bid)) return false;
    found.insert(key);
    AddBlock({bid, ib, cb, 1, 0});
    return true;
}

int PstClass::CarveMissingBlocks() {
    try {
        if (!m_wantedBlocks.empty()) {
            const BlockTrailerLayout& T = BlockTrailerLayoutOf(CurrentFormat());
            store::recovery::ChunkReader reader(m_storeFile);
            const std::uint64_t length = reader.FileSize();
            // Unit ends are store offsets that are multiples of the unit; the
            // first one whose trailer lies inside the file.
            const std::int64_t base = m_nBaseOffset;
            std::uint64_t e = T.unit;
            if (base < 0) {
                const std::uint64_t lost = static_cast<std::uint64_t>(-base) + T.size;
                e = (lost + T.unit - 1) / T.unit * T.unit;
            }
            std::unordered_set<std::uint64_t> found;
            for (; found.size() < m_wantedBlocks.size() && Running(); e += T.unit) {
                const std::int64_t fileEnd = static_cast<std::int64_t>(e) + base;
                if (fileEnd < static_cast<std::int64_t>(T.size)) continue;
                if (static_cast<std::uint64_t>(fileEnd) > length) break;
                const ByteView trailer = reader.At(static_cast<std::uint64_t>(fileEnd) - T.size, T.size);
                if (trailer.size() < T.size) break;
                CarveBlockAt(trailer, e, found);
            }
        }
        // The sentinel names one past the last entry, so it never names a block.
        m_blockIndexMap.emplace(kSentinelKey, m_nBlockCount);
        m_wantedBlocks.clear();
        return 1;
    } catch (const std::exception& e) {
        AddFault(std::string("carving missing blocks failed: ") + e.what());
        return 0;
    }
}
