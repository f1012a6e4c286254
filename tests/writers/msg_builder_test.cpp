// ostdump --save --as msg on builder stores: every mail becomes a .msg that
// olefile opens as a message file and msgconvert turns into the item's
// subject, sender, recipients, body and attachment data; other items keep
// their Internet forms.
#include <gtest/gtest.h>

#include "writers/msg_tools.h"
#include "writers/builder_save.h"

namespace {

class BuilderSaveMsg : public ::testing::TestWithParam<emltest::StoreCombo> {};

TEST_P(BuilderSaveMsg, EveryMailSavedAsMsgAndReadBackAsItsRecord) {
    REQUIRE_MSG_TOOLS();
    emltest::SaveBuilderStoreAndCheck(GetParam(), "msg");
}

INSTANTIATE_TEST_SUITE_P(Stores, BuilderSaveMsg, ::testing::ValuesIn(emltest::kStoreCombos));

}  // namespace
