// The store reader's whole open sequence, then the folder tree and every
// folder's listing, on one input file: what `ostdump --tree --items` does.
//
// The format and encoding are those the input's header asks for, as the
// settings dialog's Auto Detect finds them, so one target covers the ANSI,
// Unicode and 4 KiB layouts; the seed corpus holds all three. When the first
// byte of the header is damaged beyond detection the input is still fed to
// the readers with the setting taken from its last byte, so the paths that
// only a manual setting reaches are fuzzed too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mem_file.h"
#include "store/pst_class.h"
#include "tree_dump.h"

namespace {

void RunReader(PstClass& reader, const std::string& path, const std::string& spill, int encoding) {
    if (!reader.OpenStoreFile(path)) return;
    if (reader.ReadHeader(static_cast<std::uint8_t>(encoding)) != 1) return;
    if (reader.LoadNodeTree() != 1) return;
    if (!reader.m_spillFile.Open(spill, platform::RwFile::Mode::CreateTruncate)) std::abort();
    if (reader.LoadBlockTree() != 1) return;
    if (reader.LoadNamedPropertyMap() < 0) return;
    reader.BuildFolderHierarchy();
    const std::string dump = DumpFolderTree(reader, "store", true);
    (void)dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemFile store("fuzz-store");
    static MemFile spill("fuzz-spill");
    store.Fill(data, size);

    int fileType = 0;
    int encoding = 0;
    {
        PstClass probe;
        if (!probe.OpenStoreFile(store.path)) return 0;
        if (probe.CheckHeader() == 1) {
            const int t = probe.DetectFileType();
            if (t == 0 || t == 1) {
                fileType = t == 0 ? 1 : 2;
                const int e = probe.DetectCryptMethod(fileType == 2 ? 1 : 0);
                if (e <= 3) encoding = e;
            }
        }
    }
    if (fileType == 0) {
        if (size == 0) return 0;
        fileType = (data[size - 1] & 1) + 1;
        encoding = (data[size - 1] >> 1) & 3;
    }

    std::unique_ptr<PstClass> reader;
    if (fileType == 1)
        reader = std::make_unique<Pst32Class>();
    else
        reader = std::make_unique<PstClass>();
    RunReader(*reader, store.path, spill.path, encoding);
    return 0;
}
