// ostdump --save --as msg on builder stores: every mail becomes a .msg that
// olefile opens as a message file and msgconvert turns into the item's
// subject, sender, recipients, body and attachment data; other items keep
// their Internet forms.
#include <gtest/gtest.h>

#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "writers/msg_tools.h"
#include "writers/save_support.h"

namespace {

using storebuilder::Encoding;
using storebuilder::Format;

struct Combo {
    Format format;
    Encoding encoding;
    bool hostile;
    int fileType;
    int encodingSetting;
};

void PrintTo(const Combo& c, std::ostream* os) {
    *os << storebuilder::FormatName(c.format) << "-" << storebuilder::EncodingName(c.encoding)
        << (c.hostile ? "-hostile" : "");
}

class BuilderSaveMsg : public ::testing::TestWithParam<Combo> {};

TEST_P(BuilderSaveMsg, EveryMailSavedAsMsgAndReadBackAsItsRecord) {
    REQUIRE_MSG_TOOLS();
    const Combo& c = GetParam();
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.format = c.format;
    spec.encoding = c.encoding;
    spec.hostileItems = c.hostile;
    const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));
    EXPECT_EQ(emltest::SaveAndCheck(dir.file("store.pst"), c.fileType, c.encodingSetting, "msg"), m.ItemCount());
}

INSTANTIATE_TEST_SUITE_P(Stores, BuilderSaveMsg,
                         ::testing::Values(Combo{Format::Unicode, Encoding::None, false, 2, 0},
                                           Combo{Format::Ansi, Encoding::Permute, false, 1, 1},
                                           Combo{Format::Unicode4K, Encoding::None, false, 2, 3},
                                           Combo{Format::Unicode, Encoding::Cyclic, true, 2, 2},
                                           Combo{Format::Ansi, Encoding::None, true, 1, 0}));

}  // namespace
