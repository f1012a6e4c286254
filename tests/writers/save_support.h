#pragma once
// ostdump --save on a store, and the saved files checked against the records
// the reader loads: shared by the builder-store and the corpus tests.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "store/reader_support.h"
#include "test_support.h"
#include "tree_dump.h"
#include "writers/eml_expectation.h"
#include "writers/writer_support.h"

namespace emltest {

struct SaveRun {
    std::vector<std::string> saved;   // paths, in listing order
    std::vector<std::string> failed;  // the failed lines
    int exitCode = -1;
};

inline SaveRun RunOstdumpSave(const std::string& store, const std::string& outDir) {
    SaveRun run;
    const std::string out = testsupport::RunCommand(
        std::string(OSTR_TOOLS_DIR) + "/ostdump --save '" + outDir + "' '" + store + "' 2>/dev/null", &run.exitCode);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("saved\t", 0) == 0) run.saved.push_back(line.substr(6));
        else if (line.rfind("failed\t", 0) == 0) run.failed.push_back(line);
    }
    return run;
}

// Saves every listed item of the store with ostdump and checks each file
// against the record of its item (the listing's order is the save order).
// Returns the number of files checked.
inline std::size_t SaveAndCheck(const std::string& store, int fileType, int encoding) {
    testsupport::TempDir dir;
    const SaveRun run = RunOstdumpSave(store, dir.file("out"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.failed.empty()) << run.failed.front();

    std::string why;
    auto reader = readertest::OpenStandard(store, fileType, encoding, dir, &why);
    if (!reader) {
        ADD_FAILURE() << why;
        return 0;
    }
    reader->LoadNamedPropertyMap();
    reader->m_nodes = reader->BuildFolderHierarchy();
    const std::vector<ListedItem> items = ListedItems(*reader);
    EXPECT_EQ(run.saved.size(), items.size());
    if (run.saved.size() != items.size()) return 0;

    testsupport::TempDir data;
    Manifest manifest(*reader, data);
    // Cards and events are read by their own parsers; their values are
    // checked against the records in writer_store_test.cpp.
    std::vector<std::string> cards, events;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& path = run.saved[i];
        if (path.ends_with(".vcf") || path.ends_with(".ics")) {
            (path.ends_with(".vcf") ? cards : events).push_back(path);
            continue;
        }
        const std::unique_ptr<ItemRecord> record =
            reader->LoadMessageRecord(reader->m_ppNamedProps.get(), items[i].nid);
        EXPECT_TRUE(record) << std::hex << items[i].nid;
        if (record) manifest.AddFile(path, *record);
    }
    const std::string report = manifest.Check();
    EXPECT_EQ(report, "") << report;
    std::size_t others = 0;
    for (const auto& [kind, paths] : {std::pair{"vcard", cards}, std::pair{"ical", events}}) {
        if (paths.empty()) continue;
        const std::vector<writertest::Parsed> parsed = writertest::ParseFiles(kind, paths);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_TRUE(parsed[i].errors.empty()) << paths[i] << ": " << parsed[i].errors.front();
            EXPECT_EQ(parsed[i].count, 1) << paths[i];
        }
        others += paths.size();
    }
    return manifest.Size() + others;
}

}  // namespace emltest
