// The context parsers on raw heap bytes, without a store: property and table
// contexts in one heap block or spread over several, the values they take
// from subnodes, the named-property map's streams, and the summary and folder
// parsers built on them.
//
// Input: one selector byte, then a 16-bit length and that many bytes (the
// first piece), then the rest (the second piece). What the pieces are depends
// on the selector; see the cases below.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "store/ltp/context_walk.h"
#include "store/ltp/heap.h"
#include "store/ltp/named_property_map.h"
#include "store/pst_class.h"

using namespace store::ltp;
using store::ndb::ByteView;

namespace {

struct Input {
    std::uint8_t selector = 0;
    std::span<const std::uint8_t> first;
    std::span<const std::uint8_t> second;
};

Input Split(const std::uint8_t* data, std::size_t size) {
    Input in;
    if (size == 0) return in;
    in.selector = data[0];
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::size_t len = 0;
    if (rest.size() >= 2) {
        len = rest[0] | (rest[1] << 8);
        rest = rest.subspan(2);
    }
    len = std::min(len, rest.size());
    in.first = rest.first(len);
    in.second = rest.subspan(len);
    return in;
}

// Values read from every row and cell, as the writers would.
void Touch(const PropertyRows& rows) {
    std::uint64_t sum = 0;
    for (const PropertyRow& row : rows)
        for (const PropertyValue& v : row.ppValues)
            if (v.pData)
                for (std::uint8_t b : v.Bytes()) sum += b;
    volatile std::uint64_t sink = sum;
    (void)sink;
}

// Options from the selector's upper bits; subnodes are read from `pool`: a
// subnode id picks a slice of it, so values held in subnodes are reached.
WalkOptions Options(std::uint8_t selector, std::span<const std::uint8_t> pool, const NamedPropMap* names,
                    BodySubnodeIds* ids) {
    WalkOptions o;
    o.names = names;
    o.readSubnodes = (selector & 0x08) == 0;
    o.multipleStringByHnid = selector & 0x10;
    o.keep807FFromHeap = selector & 0x20;
    o.rowMatrixInSubnode = selector & 0x40;
    o.skipZeroRowLead = selector & 0x80;
    o.bodyIds = ids;
    o.maxValueBytes = 8u << 20;
    o.readSubnode = [pool](std::uint32_t nid, std::uint64_t maxBytes) {
        std::vector<std::uint8_t> out;
        if (pool.empty()) return out;
        const std::size_t start = (nid >> 5) % pool.size();
        out.assign(pool.begin() + start,
                   pool.begin() + start + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(pool.size() - start, maxBytes)));
        return out;
    };
    return o;
}

ByteView View(std::span<const std::uint8_t> s) { return ByteView(s.data(), s.size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input in = Split(data, size);
    BodySubnodeIds ids;
    switch (in.selector & 0x07) {
    case 0: {  // the Unicode reader's parser; no store, so no subnodes
        PstClass reader;
        Touch(reader.ParsePropertyBuffer(nullptr, std::vector<std::uint8_t>(in.second.begin(), in.second.end()),
                                         nullptr));
        Touch(reader.ParseEmbeddedPropertyBuffer(nullptr, in.second, nullptr, &ids));
        break;
    }
    case 1: {  // the ANSI reader's parser
        Pst32Class reader;
        Touch(reader.ParsePropertyBuffer(nullptr, std::vector<std::uint8_t>(in.second.begin(), in.second.end()),
                                         nullptr));
        break;
    }
    case 2:  // one heap block (second piece), subnodes from the first
        Touch(WalkContext(SingleBlockHeap(View(in.second)), Options(in.selector, in.first, nullptr, &ids)));
        break;
    case 3: {  // a heap over several blocks: the second piece cut in pieces of the first's sizes
        std::vector<HeapPage> pages;
        std::span<const std::uint8_t> rest = in.second;
        for (std::size_t i = 0; i + 1 < in.first.size() && pages.size() < 64; i += 2) {
            const std::size_t n = std::min<std::size_t>(in.first[i] | (in.first[i + 1] << 8), rest.size());
            HeapPage page;
            page.pData.assign(rest.begin(), rest.begin() + n);
            page.nPageMapOffset = ByteView(page.pData.data(), page.pData.size()).U16(0);
            pages.push_back(std::move(page));
            rest = rest.subspan(n);
        }
        if (pages.empty()) break;
        Touch(WalkContext(PagedHeap(pages), Options(in.selector, rest, nullptr, &ids)));
        break;
    }
    case 4:
    case 5: {  // the named-property map's streams, then a context that uses the map
        const bool wide = in.selector & 1;
        const std::size_t half = in.second.size() / 2;
        NamedPropMap map(ParseNameIdStreams(View(in.first), View(in.second.first(half)), wide));
        for (std::uint32_t id = 0x8000; id < 0x8040; ++id) (void)map.Find(id);
        const char* name = nullptr;
        (void)TranslatePropId(&map, static_cast<std::uint16_t>(0x8000 | in.selector), &name);
        Touch(WalkContext(SingleBlockHeap(View(in.second.subspan(half))),
                          Options(in.selector, in.first, &map, &ids)));
        break;
    }
    case 6: {  // the summary, folder-name and record-key parsers
        PstClass reader;
        (void)reader.ParseMessageSummary(nullptr, in.second, nullptr);
        (void)reader.ParseFolderProperties(in.second);
        (void)reader.ParseStoreRecordKey(in.second);
        break;
    }
    case 7: {
        Pst32Class reader;
        (void)reader.ParseMessageSummary(nullptr, in.second, nullptr);
        (void)reader.ParseFolderProperties(in.second);
        break;
    }
    }
    return 0;
}
