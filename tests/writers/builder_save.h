#pragma once
// The builder stores the save tests run on: each page format and block
// encoding, with and without the hostile folder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "storebuilder/store_spec.h"
#include "writers/save_support.h"

namespace emltest {

struct StoreCombo {
    storebuilder::Format format;
    storebuilder::Encoding encoding;
    bool hostile;
    int fileType;         // the reader's file type setting
    int encodingSetting;  // and its encoding setting
};

inline void PrintTo(const StoreCombo& c, std::ostream* os) {
    *os << storebuilder::FormatName(c.format) << "-" << storebuilder::EncodingName(c.encoding)
        << (c.hostile ? "-hostile" : "");
}

inline const StoreCombo kStoreCombos[] = {
    {storebuilder::Format::Unicode, storebuilder::Encoding::None, false, 2, 0},
    {storebuilder::Format::Ansi, storebuilder::Encoding::Permute, false, 1, 1},
    {storebuilder::Format::Unicode4K, storebuilder::Encoding::None, false, 2, 3},
    {storebuilder::Format::Unicode, storebuilder::Encoding::Cyclic, true, 2, 2},
    {storebuilder::Format::Ansi, storebuilder::Encoding::None, true, 1, 0},
};

// Writes the combo's store, saves every listed item with ostdump (`format`
// as SaveAndCheck takes it) and checks that each item became a file that
// reads back as its record.
inline void SaveBuilderStoreAndCheck(const StoreCombo& c, const std::string& format) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.format = c.format;
    spec.encoding = c.encoding;
    spec.hostileItems = c.hostile;
    const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));
    EXPECT_EQ(SaveAndCheck(dir.file("store.pst"), c.fileType, c.encodingSetting, format), m.ItemCount());
}

}  // namespace emltest
