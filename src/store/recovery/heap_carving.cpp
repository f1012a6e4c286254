// The Deep scan: property-context heaps found by their signature anywhere in
// the file, without any B-tree or block index.
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/window_message.h"
#include "store/ndb/encoding.h"
#include "store/pst_class.h"
#include "store/recovery/chunk_reader.h"

using namespace store::ndb;

namespace {

// The heap header ([MS-PST] HNHDR) of a heap's first block: ibHnpm, bSig,
// bClientSig, hidUserRoot, rgbFillLevel.
constexpr std::size_t kHeapHeaderSize = 12;
constexpr std::uint8_t kHeapSig = 0xEC;
constexpr std::uint8_t kClientSigPropertyContext = 0xBC;

// The two signature bytes as stored with `method`; false when Deep cannot
// read blocks of that encoding.
bool StoredSignature(std::uint8_t method, std::uint8_t sig[2]) {
    if (method != kCryptNone && method != kCryptPermute) return false;
    sig[0] = kHeapSig;
    sig[1] = kClientSigPropertyContext;
    EncodeBlock(0, sig, 2, method);
    return true;
}

}  // namespace

std::uint64_t PstClass::CarvedHeapLength(ByteView heap) {
    // The heap ends with its page map ([MS-PST] HNPAGEMAP) at ibHnpm: cAlloc,
    // cFree, then cAlloc + 1 ascending allocation offsets from the end of the
    // header up to the map. The map itself says where the heap ends; a data
    // word that happens to equal ibHnpm says nothing.
    const std::uint16_t ibHnpm = heap.U16(0);
    if (heap.U8(2) != kHeapSig || heap.U8(3) != kClientSigPropertyContext || ibHnpm < kHeapHeaderSize) return 0;
    const std::uint16_t cAlloc = heap.U16(ibHnpm);
    const std::uint16_t cFree = heap.U16(ibHnpm + 2u);
    const std::uint64_t end = ibHnpm + 4ull + 2ull * (cAlloc + 1ull);
    if (!heap.ok() || cAlloc == 0 || cFree > cAlloc || end > heap.size() || end > kMaxCarvedLength) return 0;
    std::uint16_t previous = heap.U16(ibHnpm + 4u);
    if (previous != kHeapHeaderSize) return 0;
    for (std::uint32_t k = 1; k <= cAlloc; ++k) {
        const std::uint16_t next = heap.U16(ibHnpm + 4u + 2u * k);
        if (next < previous) return 0;
        previous = next;
    }
    return previous <= ibHnpm ? end : 0;
}

std::vector<CarvedItemRef> PstClass::CarveHeapBlocks(std::uint8_t cryptSetting) {
    using platform::SendMessage;
    m_cryptMethod = cryptSetting;
    m_carvedReads.reset();
    SendMessage(m_hProgressWnd, platform::WM_PROGRESS_RANGE, 0, 10000);
    SendMessage(m_hProgressWnd, platform::WM_PROGRESS_POS, 0, 0);
    m_nFileSize = m_storeFile.Length();
    std::uint8_t sig[2];
    try {
        if (StoredSignature(m_cryptMethod, sig)) {
            store::recovery::ChunkReader reader(m_storeFile);
            std::vector<std::uint8_t> heap;
            std::uint64_t shown = 0;
            std::uint64_t pos = 0;
            // Grid rows name a carved heap by an int.
            while (pos <= m_nFileSize && m_nFileSize - pos >= 4 && Running() &&
                   m_carvedItems.size() < static_cast<std::size_t>(INT_MAX)) {
                const std::uint64_t p = pos * 10000 / m_nFileSize;
                if (p != shown) {
                    shown = p;
                    SendMessage(m_hProgressWnd, platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(p), 0);
                }
                // At least a heap's length past pos, so no heap is cut at a chunk's end.
                const ByteView chunk = reader.From(pos, 64 * 1024);
                const std::size_t n = chunk.size();
                if (n < 4) break;
                // The first signature at offset 2 of some i in [0, n - 4].
                const std::uint8_t* d = chunk.data();
                std::size_t i = 0;
                bool hit = false;
                while (i + 4 <= n) {
                    const void* at = std::memchr(d + i + 2, sig[0], n - 3 - i);
                    if (!at) break;
                    const std::size_t j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - d);
                    if (d[j + 1] == sig[1]) {
                        i = j - 2;
                        hit = true;
                        break;
                    }
                    i = j - 1;
                }
                if (!hit) {
                    if (n < 5) break;
                    pos += n - 3;
                    continue;
                }
                const std::uint64_t start = pos + i;
                const ByteView stored = reader.At(start, kMaxCarvedLength);
                // Only as many bytes as the header and the page map say are
                // decoded: the map's place, then its count, then the map.
                auto decoded = [&](std::size_t n) {
                    if (m_cryptMethod == kCryptNone) return stored.Sub(0, n);
                    heap.assign(stored.data(), stored.data() + std::min(n, stored.size()));
                    DecodeBlock(0, heap.data(), heap.size(), m_cryptMethod);
                    return ByteView(heap.data(), heap.size());
                };
                const std::uint16_t ibHnpm = decoded(2).U16(0);
                const std::uint16_t cAlloc = decoded(ibHnpm + 2u).U16(ibHnpm);
                const std::uint64_t length = CarvedHeapLength(decoded(ibHnpm + 4u + 2u * (cAlloc + 1u)));
                if (length == 0) {
                    pos = start + 1;
                    continue;
                }
                m_carvedItems.push_back({start, length});
                pos = start + length;
            }
        }
    } catch (const std::exception& e) {
        AddFault(std::string("heap carving failed: ") + e.what());
    }
    SendMessage(m_hProgressWnd, platform::WM_PROGRESS_POS, 10000, 0);
    return m_carvedItems;
}

store::recovery::ChunkReader& PstClass::CarvedReads() {
    if (!m_carvedReads || m_carvedReads->FileSize() != m_storeFile.Length())
        m_carvedReads = std::make_unique<store::recovery::ChunkReader>(m_storeFile, 1u << 20);
    return *m_carvedReads;
}

bool PstClass::ReadCarvedBytes(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) {
    out.clear();
    const std::uint64_t size = m_storeFile.Length();
    if (length == 0 || length > kMaxCarvedLength || offset > size || length > size - offset) return false;
    const ByteView stored = CarvedReads().At(offset, static_cast<std::size_t>(length));
    if (stored.size() != length) return false;
    out.assign(stored.data(), stored.data() + stored.size());
    DecodeBlock(0, out.data(), out.size(), m_cryptMethod);
    return true;
}

ItemSummary* PstClass::ReadCarvedSummary(std::uint64_t offset, std::uint64_t length) {
    try {
        std::vector<std::uint8_t> bytes;
        if (!ReadCarvedBytes(offset, length, bytes)) return nullptr;
        return ParseMessageSummary(m_ppNamedProps.get(), bytes, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
