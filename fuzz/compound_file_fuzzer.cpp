// Compound files as a store keeps them inside OLE attachments: the directory
// walk and the reader on any bytes, then every tree they accept written back
// and read again, which must give the same tree (what the .msg writer puts
// into a saved message).
//
// With OSTR_COMPOUND_SEEDS=DIR set, the target first writes seed files into
// DIR: an OLE object as an application stores it, and the same one nested,
// with many siblings and with a stream past the small-stream limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/compound_file.h"
#include "platform/compound_file_maker.h"

namespace {

void WriteSeeds(const std::string& folder) {
    const std::pair<const char*, std::vector<cfbtest::RawEntry>> seeds[] = {
        {"object.cfb", cfbtest::OleObject()}, {"nested.cfb", cfbtest::Nested(20)}, {"siblings.cfb", cfbtest::Siblings(40)}};
    for (const auto& [name, entries] : seeds)
        std::ofstream(folder + "/" + name, std::ios::binary) << cfbtest::MakeCompoundFile(entries);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("OSTR_COMPOUND_SEEDS")) WriteSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<platform::CompoundEntry> tree = platform::ReadCompoundFile(bytes, &error);
    if (!tree) return 0;
    // What was read whole must write and read back the same.
    const std::optional<std::string> written = platform::CompoundFileBytes(*tree, &error);
    if (!written) {
        std::fprintf(stderr, "read, but not written again: %s\n", error.c_str());
        std::abort();
    }
    const std::optional<platform::CompoundEntry> again = platform::ReadCompoundFile(*written, &error);
    if (!again) {
        std::fprintf(stderr, "written, but not read again: %s\n", error.c_str());
        std::abort();
    }
    if (!cfbtest::SameTree(*tree, *again)) {
        std::fprintf(stderr, "read back other than it was written\n");
        std::abort();
    }
    return 0;
}
