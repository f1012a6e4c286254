// Snapshot files: the parser on any bytes and, for what it takes, the whole
// load into a reader host (the check of the store, the restore, the spill
// file in a private temporary folder) and then the tree and every listing
// of the snapshot's mode. The store is a builder store in memory; the store
// path of every input is made to name it, and the load is pointed at it as
// ostdump's STORE points it, so the rest of the input reaches the load. An
// input that ends in a checksum gets it made to fit its bytes (a damaged
// checksum is refused before anything else), so that mutations reach the
// checks behind it. A spill path the input names must never come into being.
//
// With OSTR_SNAPSHOT_SEEDS set, the first run writes snapshots of the three
// modes there as seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "mem_file.h"
#include "platform/codepage.h"
#include "platform/output_file.h"
#include "platform/rw_file.h"
#include "scan/open_store.h"
#include "scan/reader_host.h"
#include "snapshot/snapshot_checksum.h"
#include "snapshot/snapshot_load.h"
#include "snapshot/snapshot_reader.h"
#include "snapshot/snapshot_writer.h"
#include "store/pst_class.h"
#include "store/recovery/recovery_scan.h"
#include "storebuilder/store_spec.h"
#include "tree_dump.h"

namespace {

class Quiet : public ScanReport {
public:
    void LogLine(const CString&) override {}
    void MessageBox(const CString&) override {}
};

struct World {
    MemFile store{"fuzz-store"};
    MemFile snapshot{"fuzz-snapshot"};
    std::string folder;  // the temporary folder, ending in '/'
    ReaderHost host;

    World() {
        storebuilder::Bytes image;
        storebuilder::StoreSpec spec;
        spec.encoding = storebuilder::Encoding::Permute;
        storebuilder::BuildStoreImage(spec, &image);
        store.Fill(image.data(), image.size());
        char tmpl[] = "/tmp/ostr-snapshot-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        folder = std::string(tmpl) + "/";
        if (const char* seeds = std::getenv("OSTR_SNAPSHOT_SEEDS")) WriteSeeds(seeds);
    }

    void WriteSeeds(const std::string& to) {
        for (int mode : {1, 2, 3}) {
            RunSettings s;
            s.SetStorePath(platform::Utf8ToUtf16(store.path));
            s.SetFileType(2);
            s.SetEncryption(1);
            s.SetRecoveryMode(mode);
            PstClass r;
            if (!r.OpenStoreFile(store.path)) std::abort();
            if (mode == 1) {
                if (!r.m_spillFile.Open(folder + "seed.txt", platform::RwFile::Mode::CreateTruncate)) std::abort();
                r.ReadHeader(1);
                r.LoadNodeTree();
                r.LoadBlockTree();
                r.BuildFolderHierarchy();
            } else if (mode == 2) {
                r.CloseStoreFile();
                const store::recovery::AdvancedOpenSettings a{store.path, folder + "seed.txt", 1, false};
                store::recovery::OpenStoreAdvanced(r, a, [](const CString&) {}, nullptr);
            } else {
                r.CarveHeapBlocks(1);
            }
            Quiet quiet;
            std::string why;
            SaveSnapshotFile(to + "/mode" + std::to_string(mode) + ".OSTQRV", s, &r, quiet, &why);
        }
    }
};

// The input with its store path replaced by the fuzzer's store.
std::string WithOurStore(const std::uint8_t* data, std::size_t size, const std::string& store) {
    std::string out(4, '\0');
    const std::uint32_t length = static_cast<std::uint32_t>(store.size() + 1);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(length >> (8 * i));
    out += store;
    out += '\0';
    std::size_t rest = 0;
    if (size >= 4) {
        const std::uint64_t stated = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint64_t(data[3]) << 24);
        rest = stated <= size - 4 ? 4 + stated : size;
    }
    out.append(reinterpret_cast<const char*>(data) + rest, size - rest);
    const std::size_t n = out.size();
    if (n >= 4 + kSnapshotSumSize && out.compare(n - 8, 8, kSnapshotSumMark, 8) == 0) {
        SnapshotSum sum;
        sum.Add(out.data(), n - kSnapshotSumSize);
        for (int i = 0; i < 4; ++i) out[n - kSnapshotSumSize + i] = static_cast<char>(sum.Value() >> (8 * i));
    }
    return out;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    const std::string bytes = WithOurStore(data, size, world.store.path);
    world.snapshot.Fill(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

    // The spill path the input names, and whether something is there now.
    std::string named;
    {
        platform::RwFile file;
        SnapshotData d;
        if (!file.Open(world.snapshot.path, platform::RwFile::Mode::ReadOnly)) std::abort();
        if (ParseSnapshot(file, d, nullptr)) named = d.storedSpillPath;
    }
    const bool existed = named.empty() || Exists(named);

    Quiet quiet;
    std::optional<PreparedSnapshot> p =
        PrepareSnapshotLoad(world.snapshot.path, world.host.Reader(), quiet, world.store.path);
    if (p) {
        const int mode = p->data.settings.RecoveryMode();
        RunSettings settings;
        TakeSnapshotSettings(p->data.settings, settings);
        const char* spill = SpillFileName(mode);
        if (CommitSnapshotLoad(world.host, std::move(*p), settings, spill ? world.folder + spill : std::string(),
                               quiet)) {
            PstClass& r = *world.host.Reader();
            const std::string dump = mode == 1   ? DumpFolderTree(r, "store", true)
                                     : mode == 2 ? DumpAdvancedTree(r, "store", true)
                                                 : DumpCarvedItems(r, "store", true);
            (void)dump;
        }
    }
    if (!existed && Exists(named)) std::abort();  // written where no snapshot may write
    return 0;
}
