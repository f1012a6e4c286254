#pragma once
#include <ostream>
#include <vector>

#include "storebuilder/store_spec.h"

namespace readertest {

// One of the nine layouts of builder stores: a format and a block encoding.
struct Combo {
    storebuilder::Format format;
    storebuilder::Encoding encoding;
};

inline void PrintTo(const Combo& c, std::ostream* os) {
    *os << storebuilder::FormatName(c.format) << "-" << storebuilder::EncodingName(c.encoding);
}

inline std::vector<Combo> AllCombos() {
    using storebuilder::Encoding;
    using storebuilder::Format;
    std::vector<Combo> v;
    for (Format f : {Format::Ansi, Format::Unicode, Format::Unicode4K})
        for (Encoding e : {Encoding::None, Encoding::Permute, Encoding::Cyclic}) v.push_back({f, e});
    return v;
}

}  // namespace readertest
