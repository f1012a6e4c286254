// ostdump --save on the real sample stores: every listed item becomes an .eml
// that Python's email package reads without a defect and whose decoded texts
// and attachment data are those of the item's record, or a .vcf or .ics that
// its parser reads as one card or one event.
#include <gtest/gtest.h>

#include "corpus_stores.h"

#include "writers/msg_tools.h"
#include "writers/save_support.h"

namespace {

class CorpusSave : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusSave, EveryItemSavedAndReadBackAsItsRecord) {
    const std::string path = std::string(OSTR_CORPUS_DIR) + "/" + GetParam();
    EXPECT_GT(emltest::SaveAndCheck(path, 2, 1), 0u);
}

// The same with --as msg: the mails as .msg files that olefile opens and
// msgconvert reads back as their records.
TEST_P(CorpusSave, EveryMailSavedAsMsgAndReadBackAsItsRecord) {
    REQUIRE_MSG_TOOLS();
    const std::string path = std::string(OSTR_CORPUS_DIR) + "/" + GetParam();
    EXPECT_GT(emltest::SaveAndCheck(path, 2, 1, "msg"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, CorpusSave,
                         testsupport::CorpusStoreNames(), testsupport::CorpusStoreTestName());

}  // namespace
