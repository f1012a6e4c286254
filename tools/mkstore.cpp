// mkstore: writes a synthetic store.
//   mkstore [--format ansi|unicode|4k] [--encoding none|permute|cyclic]
//           [--messages N] [--shift N] [--damage KIND]... [--hostile]
//           [--deflate-internal] OUT
// KIND: node-root, block-root, both-roots (the B-tree roots zeroed), front-4k
// (4096 bytes in front), cut-80 (the file cut to 80%), scribble-1pct (1% of
// the pages overwritten with noise), zero-leaf (a node B-tree leaf zeroed).
// --hostile adds the folder of items made to break the writers.
// --deflate-internal (4k) deflates tree and subnode blocks too where that
// saves space, as the mail client does, and adds the folder "Many
// subnodes" with a message whose subnode block is deflated.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: mkstore [--format ansi|unicode|4k] [--encoding none|permute|cyclic] "
                 "[--messages N] [--shift N] [--damage KIND]... [--hostile] [--deflate-internal] OUT\n"
                 "KIND: node-root, block-root, both-roots, front-4k, cut-80, scribble-1pct, zero-leaf\n");
    return 2;
}

bool ParseNumber(const char* text, long long* out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!end || *end != '\0' || end == text) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    storebuilder::StoreSpec spec;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long long n = 0;
        if (arg == "--format") {
            const char* v = value();
            if (!v || !storebuilder::ParseFormat(v, &spec.format)) return Usage();
        } else if (arg == "--encoding") {
            const char* v = value();
            if (!v || !storebuilder::ParseEncoding(v, &spec.encoding)) return Usage();
        } else if (arg == "--messages") {
            const char* v = value();
            if (!v || !ParseNumber(v, &n) || n < 0) return Usage();
            spec.bulkMessages = static_cast<std::uint64_t>(n);
        } else if (arg == "--shift") {
            const char* v = value();
            if (!v || !ParseNumber(v, &n)) return Usage();
            spec.damage.push_back(storebuilder::Damage::Shift(n));
        } else if (arg == "--damage") {
            const char* v = value();
            if (!v || !storebuilder::ParseDamage(v, &spec.damage)) return Usage();
        } else if (arg == "--hostile") {
            spec.hostileItems = true;
        } else if (arg == "--deflate-internal") {
            spec.deflateInternalBlocks = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (out.empty()) {
            out = arg;
        } else {
            return Usage();
        }
    }
    if (out.empty()) return Usage();
    if (spec.deflateInternalBlocks) {
        if (spec.format != storebuilder::Format::Unicode4K) return Usage();
        spec.extraFolders.push_back(storebuilder::ManySubnodesFolder());
    }
    try {
        storebuilder::Manifest m = storebuilder::WriteStore(spec, out);
        std::printf("%s: %s store, encoding %s, %llu bytes, %zu folders, %llu items\n", out.c_str(),
                    storebuilder::FormatName(spec.format), storebuilder::EncodingName(spec.encoding),
                    static_cast<unsigned long long>(std::filesystem::file_size(out)),
                    m.folders.size(), static_cast<unsigned long long>(m.ItemCount()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkstore: %s\n", e.what());
        return 1;
    }
    return 0;
}
