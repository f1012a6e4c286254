#pragma once
// ostdump --save on a store, and the saved files checked against the records
// the reader loads: shared by the builder-store and the corpus tests.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "store/messaging/one_off_members.h"
#include "store/reader_support.h"
#include "test_support.h"
#include "tree_dump.h"
#include "writers/eml_expectation.h"
#include "writers/item_forms.h"
#include "writers/writer_support.h"

namespace emltest {

struct SaveRun {
    std::vector<std::string> saved;    // paths, in listing order (damaged ones too)
    std::vector<std::string> damaged;  // the damaged lines
    std::vector<std::string> failed;   // the failed lines
    std::string last;                 // the last line
    int exitCode = -1;
    // The total line the saved and failed lines call for.
    std::string Totals() const {
        return "total\t" + std::to_string(saved.size()) + "\t" + std::to_string(failed.size());
    }
};

// `format` is the --as argument ("" leaves it out).
inline SaveRun RunOstdumpSave(const std::string& store, const std::string& outDir, const std::string& format = "") {
    SaveRun run;
    const std::string as = format.empty() ? std::string() : " --as " + format;
    const std::string out = testsupport::RunCommand(
        std::string(OSTR_TOOLS_DIR) + "/ostdump --save '" + outDir + "'" + as + " '" + store + "' 2>/dev/null",
        &run.exitCode);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("saved\t", 0) == 0) {
            run.saved.push_back(line.substr(6));
        } else if (line.rfind("damaged\t", 0) == 0) {
            run.saved.push_back(line.substr(8, line.find('\t', 8) - 8));
            run.damaged.push_back(line);
        } else if (line.rfind("failed\t", 0) == 0) {
            run.failed.push_back(line);
        }
        run.last = line;
    }
    return run;
}

// Saves every listed item of the store with ostdump and checks each file
// against the record of its item (the listing's order is the save order):
// .eml files with eml_check.py, .msg files (`format` "msg") with
// msg_check.py. Returns the number of files checked.
inline std::size_t SaveAndCheck(const std::string& store, int fileType, int encoding, const std::string& format = "") {
    testsupport::TempDir dir;
    const SaveRun run = RunOstdumpSave(store, dir.file("out"), format);
    // Of a sound store, only an item whose attached items nest past a
    // file's bound (the builder's hostile one) is saved damaged.
    EXPECT_EQ(run.exitCode, run.damaged.empty() ? 0 : 2);
    for (const std::string& line : run.damaged)
        EXPECT_TRUE(line.ends_with("\tattached items nested deeper than 8 levels are left out")) << line;
    EXPECT_TRUE(run.failed.empty()) << run.failed.front();
    EXPECT_EQ(run.last, run.Totals());

    std::string why;
    auto reader = readertest::OpenStandard(store, fileType, encoding, dir, &why);
    if (!reader) {
        ADD_FAILURE() << why;
        return 0;
    }
    reader->LoadNamedPropertyMap();
    reader->BuildFolderHierarchy();
    const std::vector<ListedItem> items = ListedItems(*reader);
    EXPECT_EQ(run.saved.size(), items.size());
    if (run.saved.size() != items.size()) return 0;

    testsupport::TempDir data, msgData;  // each manifest's own: they number their data files alike
    Manifest manifest(*reader, data), msgManifest(*reader, msgData);
    // Cards and events are read by their own parsers; their values are
    // checked against the records in writer_store_test.cpp.
    std::vector<std::string> cards, events;
    // A list's file holds its own card and one per member; others one card
    // or one event.
    std::vector<int> cardCounts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& path = run.saved[i];
        const std::unique_ptr<ItemRecord> record =
            reader->LoadMessageRecord(reader->m_ppNamedProps.get(), items[i].nid);
        EXPECT_TRUE(record) << std::hex << items[i].nid;
        if (path.ends_with(".vcf") || path.ends_with(".ics")) {
            (path.ends_with(".vcf") ? cards : events).push_back(path);
            const bool list = record && StartsWithNoCase(record->Text16(record->PidTagMessageClass), "IPM.DistList");
            if (path.ends_with(".vcf"))
                cardCounts.push_back(list ? 1 + static_cast<int>(DistributionListMembers(*record).size()) : 1);
            continue;
        }
        const bool msg = path.ends_with(".msg");
        if (record) (msg ? msgManifest : manifest).AddFile(path, *record);
    }
    for (const auto& [m, script] : {std::pair{&manifest, "eml_check.py"}, std::pair{&msgManifest, "msg_check.py"}}) {
        if (m->Size() == 0) continue;
        const std::string report = m->Check(script);
        EXPECT_EQ(report, "") << report;
    }
    std::size_t others = 0;
    for (const auto& [kind, paths] : {std::pair{"vcard", cards}, std::pair{"ical", events}}) {
        if (paths.empty()) continue;
        const std::vector<writertest::Parsed> parsed = writertest::ParseFiles(kind, paths);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_TRUE(parsed[i].errors.empty()) << paths[i] << ": " << parsed[i].errors.front();
            EXPECT_EQ(parsed[i].count, kind == std::string("vcard") ? cardCounts[i] : 1) << paths[i];
        }
        others += paths.size();
    }
    return manifest.Size() + msgManifest.Size() + others;
}

}  // namespace emltest
