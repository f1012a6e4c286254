// ostdump --save on the builder's default store, whose folder "Bodies and
// addresses" holds mail whose only body is RTF (wrapping HTML, wrapping text,
// and RTF of its own), delivery and read reports whose data ends in one, two
// and no line breaks, senders and recipients whose addresses are no dot-atom
// addr-spec, and recipients whose only address is in a one-off entry id or
// in the display name. Each file is read back by Python's
// email package (policy.default); the whole store also goes through the
// record check of eml_check.py.
#include <gtest/gtest.h>

#include <ostream>

#include "storebuilder/store_spec.h"
#include "writers/save_support.h"
#include "writers/writer_support.h"

namespace {

struct FormatCase {
    storebuilder::Format format;
    int fileType;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << storebuilder::FormatName(c.format); }

class BodiesAndAddresses : public ::testing::TestWithParam<FormatCase> {};

// What Python reads from a file of the folder.
struct Expected {
    std::string file;
    std::vector<std::string> parts;  // type;disposition;filename of each part
    std::vector<std::pair<std::string, std::vector<std::string>>> values;
};

const std::string kRtfPart = "application/rtf;attachment;rtf-body.rtf";

TEST_P(BodiesAndAddresses, SavedMailShowsItsRtfBodyReportsAndEveryAddress) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.format = GetParam().format;
    const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));
    ASSERT_NE(m.FindFolder("Bodies and addresses"), nullptr);

    // Every item of the store, these among them, reads back as its record.
    EXPECT_EQ(emltest::SaveAndCheck(dir.file("store.pst"), GetParam().fileType, 0), m.ItemCount());

    const emltest::SaveRun run = emltest::RunOstdumpSave(dir.file("store.pst"), dir.file("out"));
    ASSERT_EQ(run.exitCode, 0);
    const std::string folder = dir.file("out") + "/Top of Information Store/Bodies and addresses/";
    std::size_t saved = 0;
    for (const std::string& p : run.saved) saved += p.rfind(folder, 0) == 0;

    const Expected expected[] = {
        {"RTF body: encapsulated HTML", {"text/html;;", kRtfPart},
         {{"html",
           {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>"
            "<p>Hello <b>Bob</b>,</p><p>the HTML body, wrapped in RTF: caf\xC3\xA9 {ok}.</p></body></html>"}}}},
        {"RTF body: encapsulated text", {"text/plain;;", kRtfPart},
         {{"text", {"Hello Bob,\r\n\r\nthis is plain text wrapped in RTF: a tab\tand 5 \xE2\x82\xAC.\r\n"}}}},
        {"RTF body: native RTF", {"text/plain;;", kRtfPart},
         {{"text", {"Dear Bob,\r\nthis body is native RTF with colour and an umlaut: M\xC3\xBCller.\r\n"}}}},
        {"Undeliverable: quarterly numbers", {"text/plain;;", "message/delivery-status;attachment;details.txt"},
         {{"status",
           {"Reporting-MTA: dns; mail.example.com\nArrival-Date: Fri, 1 Mar 2024 10:00:00 +0000\n\n"
            "Final-Recipient: rfc822; nobody@example.com\nAction: failed\nStatus: 5.1.1\n"
            "Diagnostic-Code: smtp; 550 5.1.1 User unknown\n"}}}},
        {"Addresses: Notes sender, undisclosed recipients", {"text/plain;;"},
         {{"From", {"\"First Last/Unit/Org\"@Org"}},
          {"To", {"Undisclosed@mail.example.com"}},
          {"CC", {"\"Team Room/Unit/Org\"@Org"}}}},
        // The transport headers' sender, not the quoted encapsulated address.
        {"Addresses: encapsulated sender", {"text/plain;;"}, {{"From", {"carol@example.com"}}}},
        {"Addresses: directory sender, transport headers", {"text/plain;;"}, {{"From", {"dave@example.com"}}}},
        // Reports whose data ends in an empty line and in no line break,
        // kept to the byte (eml_check.py compares the bytes); recipients
        // known only by a one-off entry id and by a name that is an address.
        {"Undeliverable: budget figures", {"text/plain;;", "message/delivery-status;attachment;details.txt"},
         {{"To", {"nobody@example.org"}},
          {"status",
           {"Reporting-MTA: dns; mail.example.com\n\nFinal-Recipient: rfc822; nobody@example.org\nAction: failed\n"
            "Status: 5.1.1\n\n"}}}},
        {"Read: budget figures", {"text/plain;;", "message/disposition-notification;attachment;notification.txt"},
         {{"To", {"alice@example.com"}}}},
    };
    ASSERT_EQ(saved, std::size(expected));
    std::vector<std::string> paths;
    for (const Expected& e : expected) paths.push_back(folder + e.file + ".eml");
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("eml", paths);
    ASSERT_EQ(parsed.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(parsed[i].count, 1);
        EXPECT_TRUE(parsed[i].errors.empty()) << parsed[i].errors.front();
        EXPECT_EQ(parsed[i].All("part"), expected[i].parts);
        for (const auto& [name, values] : expected[i].values) EXPECT_EQ(parsed[i].All(name), values) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BodiesAndAddresses,
                         ::testing::Values(FormatCase{storebuilder::Format::Unicode, 2},
                                           FormatCase{storebuilder::Format::Ansi, 1}),
                         [](const auto& info) { return std::string(storebuilder::FormatName(info.param.format)); });

}  // namespace
