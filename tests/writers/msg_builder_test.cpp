// ostdump --save --as msg on builder stores: every mail becomes a .msg that
// olefile opens as a message file and msgconvert turns into the item's
// subject, sender, recipients, body and attachment data; other items keep
// their Internet forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "writers/msg_tools.h"
#include "writers/builder_save.h"

namespace {

class BuilderSaveMsg : public ::testing::TestWithParam<emltest::StoreCombo> {};

TEST_P(BuilderSaveMsg, EveryMailSavedAsMsgAndReadBackAsItsRecord) {
    REQUIRE_MSG_TOOLS();
    emltest::SaveBuilderStoreAndCheck(GetParam(), "msg");
}

INSTANTIATE_TEST_SUITE_P(Stores, BuilderSaveMsg, ::testing::ValuesIn(emltest::kStoreCombos));

// Mail, reports and the other message classes become .msg files; contacts
// (.vcf), appointments (.ics), tasks, notes and journal entries keep their own forms.
TEST(SaveAsMsg, OnlyMessagesBecomeMsgFiles) {
    testsupport::TempDir dir;
    storebuilder::WriteStore({}, dir.file("store.pst"));
    const emltest::SaveRun run = emltest::RunOstdumpSave(dir.file("store.pst"), dir.file("out"), "msg");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.failed.empty());
    std::vector<std::string> others;
    std::size_t messages = 0;
    for (const std::string& path : run.saved) {
        if (path.ends_with(".msg")) ++messages;
        else others.push_back(path.substr(path.rfind('/') + 1));
    }
    EXPECT_GT(messages, 10u);
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"Budget review.ics", "Buy milk.eml", "Call with supplier.eml",
                                                "Erika Mustermann.vcf", "Meeting with attachments (jpg, pdf, text).ics",
                                                "Project meeting.ics", "Weekly sync.ics", "Write the report.eml"}));
}

// --as takes eml or msg, and only with --save.
TEST(SaveAsMsg, AsNeedsSaveAndAKnownFormat) {
    testsupport::TempDir dir;
    storebuilder::WriteStore({}, dir.file("store.pst"));
    const std::string ostdump = std::string(OSTR_TOOLS_DIR) + "/ostdump ";
    const std::string save = "--save '" + dir.file("out") + "' ";
    for (const std::string& args : {std::string("--as msg "), save + "--as rtf ", save + "--as "}) {
        int rc = -1;
        testsupport::RunCommand(ostdump + args + "'" + dir.file("store.pst") + "' 2>/dev/null", &rc);
        EXPECT_EQ(rc, 2) << args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

}  // namespace
