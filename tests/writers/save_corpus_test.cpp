// ostdump --save on the real sample stores: every listed item becomes an .eml
// that Python's email package reads without a defect and whose decoded texts
// and attachment data are those of the item's record, or a .vcf or .ics that
// its parser reads as one card or one event.
#include <gtest/gtest.h>

#include "corpus_stores.h"

#include "writers/msg_tools.h"
#include "writers/save_support.h"
#include "writers/writer_support.h"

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

// The sample list of three members, a contact among them, saved as the
// list's card and a card per member with the name and address that
// python3-vobject reads.
TEST(CorpusSaveList, MembersBecomeCards) {
    testsupport::TempDir dir;
    const emltest::SaveRun run =
        emltest::RunOstdumpSave(std::string(OSTR_CORPUS_DIR) + "/distlist-unicode.pst", dir.file("out"));
    ASSERT_EQ(run.exitCode, 0);
    std::string list;
    for (const std::string& path : run.saved)
        if (path.ends_with("/test dist list.vcf")) list = path;
    ASSERT_FALSE(list.empty());
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("vcard", {list});
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(parsed[0].errors.empty()) << parsed[0].errors.front();
    EXPECT_EQ(parsed[0].All("FN"),
              (std::vector<std::string>{"test dist list", "contact name 1", "dist name 1", "dist name 2"}));
    EXPECT_EQ(parsed[0].All("EMAIL;TYPE=INTERNET"),
              (std::vector<std::string>{"contact1@rjohnson.id.au", "dist1@rjohnson.id.au", "dist2@rjohnson.id.au"}));
    EXPECT_EQ(parsed[0].All("X-ADDRESSBOOKSERVER-MEMBER").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Stores, CorpusSave,
                         testsupport::CorpusStoreNames(), testsupport::CorpusStoreTestName());

}  // namespace
