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

using cfbtest::RawEntry;

bool SameTree(const platform::CompoundEntry& a, const platform::CompoundEntry& b) {
    if (a.name != b.name || a.isStorage != b.isStorage || a.bytes != b.bytes || a.children.size() != b.children.size())
        return false;
    if (a.isStorage && a.classId != b.classId) return false;
    // The reader accepts no tree deeper than kMaxCompoundDepth.
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!SameTree(a.children[i], b.children[i])) return false;
    return true;
}

void WriteSeeds(const std::string& folder) {
    std::vector<RawEntry> object{RawEntry::Storage(u"Root Entry"),
                                 RawEntry::Stream(u"\x01Ole", std::string(20, '\0')),
                                 RawEntry::Stream(u"\x01CompObj", std::string(107, 'c')),
                                 RawEntry::Stream(u"\x03ObjInfo", std::string(6, 'i')),
                                 RawEntry::Stream(u"CONTENTS", std::string(5000, 'x')),
                                 RawEntry::Storage(u"ObjectPool"),
                                 RawEntry::Stream(u"Inner", "inner")};
    cfbtest::Link(object, 0, {1, 2, 3, 4, 5});
    cfbtest::Link(object, 5, {6});
    std::vector<RawEntry> nested{RawEntry::Storage(u"Root Entry")};
    for (std::uint32_t i = 1; i <= 20; ++i) {
        nested.push_back(RawEntry::Storage(u"S"));
        nested[i - 1].child = i;
    }
    std::vector<RawEntry> siblings{RawEntry::Storage(u"Root Entry")};
    std::vector<std::uint32_t> children;
    for (std::uint32_t i = 1; i <= 40; ++i) {
        siblings.push_back(RawEntry::Stream(u"s" + std::u16string(1, static_cast<char16_t>(u'A' + i)), "v"));
        children.push_back(i);
    }
    cfbtest::Link(siblings, 0, children);
    const std::pair<const char*, std::vector<RawEntry>> seeds[] = {
        {"object.cfb", object}, {"nested.cfb", nested}, {"siblings.cfb", siblings}};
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
    if (!SameTree(*tree, *again)) {
        std::fprintf(stderr, "read back other than it was written\n");
        std::abort();
    }
    return 0;
}
