// The reader's open sequence and its block and node lookups on a generated
// store of a few thousand mails.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "storebuilder/store_spec.h"
#include "store/pst_class.h"

namespace {

// Builds one Unicode, permutation-encoded store with 5000 bulk messages in a temporary folder, and
// removes the folder on destruction.
struct Fixture {
    std::filesystem::path dir;
    std::string store;
    Fixture() {
        // The process id in the folder name keeps two runs at once from writing the same store.
        dir = std::filesystem::temp_directory_path() / ("ostr-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        store = (dir / "bench.pst").string();
        storebuilder::StoreSpec spec;
        spec.format = storebuilder::Format::Unicode;
        spec.encoding = storebuilder::Encoding::Permute;
        spec.bulkMessages = 5000;
        storebuilder::WriteStore(spec, store);
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Each call returns a fresh reader after the whole open sequence, so no state carries over
    // between iterations.
    std::unique_ptr<PstClass> Open() const {
        auto r = std::make_unique<PstClass>();
        r->OpenStoreFile(store);
        r->ReadHeader(1);
        r->LoadNodeTree();
        r->m_spillFile.Open((dir / "stdTmp.txt").string(), platform::RwFile::Mode::CreateTruncate);
        r->LoadBlockTree();
        return r;
    }
};

// A function-local static builds the store once, on first use, and every benchmark shares it.
const Fixture& Store() {
    static const Fixture fixture;
    return fixture;
}

void BM_OpenStandard(benchmark::State& state) {
    for (auto _ : state) {
        auto r = Store().Open();
        // Using the node count keeps the compiler from dropping the open as unused work.
        benchmark::DoNotOptimize(r->m_nodes.size());
    }
}
BENCHMARK(BM_OpenStandard)->Unit(benchmark::kMillisecond);

void BM_LookupEveryBlock(benchmark::State& state) {
    // The store is opened and the keys are copied before the timed loop, so only the lookups are
    // measured.
    auto r = Store().Open();
    std::vector<std::uint64_t> keys;
    for (const auto& [key, n] : r->m_blockIndexMap) keys.push_back(key);
    for (auto _ : state)
        for (std::uint64_t k : keys) benchmark::DoNotOptimize(r->LookupBlock(k));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_LookupEveryBlock);

void BM_ReadEveryNode(benchmark::State& state) {
    auto r = Store().Open();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::size_t i = 1; i < r->m_nodes.size(); ++i) {
            std::vector<std::uint8_t> data;
            DataSink sink{&data};
            // Finds the node's data block, then reads it; the returned sizes add up to the bytes
            // reported.
            bytes += static_cast<std::size_t>(r->ReadNodeData(r->FindNodeDataBlock(r->m_nodes[i].nid), &sink));
        }
        state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(bytes));
    }
}
BENCHMARK(BM_ReadEveryNode)->Unit(benchmark::kMillisecond);

// The listing of the store's largest folder, its summaries read by 1, 2, 4
// and 8 threads.
void BM_ListLargestFolder(benchmark::State& state) {
    auto r = Store().Open();
    r->BuildFolderHierarchy();
    std::size_t folder = 0, most = 0;
    for (std::size_t i = 0; i < r->m_nodes.size(); ++i) {
        std::size_t children = 0;
        // The child count stops just past the node count, so a sibling chain that loops cannot run
        // forever.
        for (std::int64_t c = r->m_nodes[i].iFirstChild; c >= 0 && children <= r->m_nodes.size();
             c = r->m_nodes[static_cast<std::size_t>(c)].iNextSibling)
            ++children;
        // Strict comparison keeps the first folder found when two have the same number of
        // children.
        if (children > most) most = children, folder = i;
    }
    std::size_t rows = 0;
    for (auto _ : state)
        rows += r->ForEachListedItem(folder, [](const ItemSummary&, std::size_t) { return true; },
                                     static_cast<unsigned>(state.range(0)));
    state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}
// Real time is reported because the listing runs on up to 8 threads, where the main thread's CPU
// time would undercount.
BENCHMARK(BM_ListLargestFolder)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
