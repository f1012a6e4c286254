// ostdump --save on builder stores with items made to show what a saved mail
// keeps: the date it was sent when its submit, delivery and creation times
// all differ, Internet addresses that only 0x5D02 and 0x39FE hold, a 70-octet
// local part, and a meeting request with an HTML body and attachments saved
// as mail with its calendar. Read back by Python's email package and
// icalendar; the whole store also goes through the record check.
#include <gtest/gtest.h>

#include <ostream>

#include "storebuilder/bytes.h"
#include "storebuilder/named_property_map.h"
#include "storebuilder/store_spec.h"
#include "writers/save_support.h"
#include "writers/writer_support.h"

namespace {

using storebuilder::Bytes;
using storebuilder::kBaseTime;

constexpr std::uint32_t kFidelityFolder = 0x81C2;
constexpr std::uint64_t kHour = 36000000000ull;
const std::string kLongAddress = std::string(70, 'q') + "@example.com";

storebuilder::Property StringProp(std::uint16_t id, const std::u16string& s) {
    return {id, storebuilder::ptype::String, storebuilder::Utf16Bytes(s), 0};
}

storebuilder::NamedValue NamedTime(std::uint32_t lid, std::uint64_t t) {
    storebuilder::NamedValue n{storebuilder::PsetidAppointment(), lid, {}, storebuilder::ptype::Time, {}};
    storebuilder::Put64(n.value, t);
    return n;
}

storebuilder::MessageSpec BaseMail(const std::u16string& subject) {
    storebuilder::MessageSpec m;
    m.subject = subject;
    m.senderName = u"Alice Sender";
    m.senderEmail = u"alice@example.com";
    m.body = u"Body of " + subject + u"\r\n";
    m.time = kBaseTime;
    m.recipients.push_back({u"Bob Receiver", u"bob@example.com", 1});
    return m;
}

storebuilder::FolderSpec FidelityFolder() {
    storebuilder::FolderSpec f{kFidelityFolder, storebuilder::folder::IpmSubtree, u"Fidelity", true, "IPF.Note", false, {}};

    // Copied in 2009, sent in 2001 and delivered two minutes later.
    storebuilder::MessageSpec copied = BaseMail(u"Copied mail");
    copied.extra = {storebuilder::TimeProp(0x0039, kBaseTime - 100 * kHour),
                    storebuilder::TimeProp(0x0E06, kBaseTime - 99 * kHour),
                    storebuilder::TimeProp(0x3007, kBaseTime + 5 * kHour)};
    f.messages.push_back(copied);

    // Only the store's SMTP properties hold the Internet addresses.
    const std::u16string ex = u"/O=EXAMPLE/OU=SITE/CN=RECIPIENTS/CN=ADMINISTRATOR";
    storebuilder::MessageSpec directory = BaseMail(u"Directory addresses");
    directory.senderName = u"Administrator";
    directory.senderEmail = ex;
    directory.extra = {StringProp(0x0064, u"EX"), StringProp(0x0C1E, u"EX"),
                       StringProp(0x5D02, u"administrator@example.com")};
    directory.recipients = {{u"Bob Receiver", u"/O=EXAMPLE/CN=BOB", 1, u"EX", u"bob@example.com"},
                            {u"Long Local", std::u16string(kLongAddress.begin(), kLongAddress.end()), 1, {}, {}}};
    f.messages.push_back(directory);

    // An invitation with an HTML body and two attachments, one shown inline.
    storebuilder::MessageSpec invitation = BaseMail(u"Planning meeting");
    invitation.messageClass = "IPM.Schedule.Meeting.Request";
    invitation.html = "<html><head><meta charset=\"windows-1252\"></head><body><p>Agenda</p>"
                      "<img src=\"cid:map@example.com\"></body></html>";
    invitation.attachments.push_back({u"map.png", u"map.png", u"image/png", Bytes(300, 0x89), 0, nullptr});
    invitation.attachments.push_back({u"agenda.pdf", u"agenda.pdf", u"application/pdf", Bytes(500, 0x25), 0, nullptr});
    invitation.attachmentContentIds = {u"<map@example.com>", u""};
    const std::uint64_t start = kBaseTime + 72 * kHour;
    invitation.named = {NamedTime(0x820D, start), NamedTime(0x820E, start + kHour)};
    f.messages.push_back(invitation);
    return f;
}

struct FormatCase {
    storebuilder::Format format;
    int fileType;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << storebuilder::FormatName(c.format); }

class BuilderFidelity : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BuilderFidelity, SavedMailKeepsDatesAddressesAndInvitations) {
    testsupport::TempDir dir;
    storebuilder::StoreSpec spec;
    spec.format = GetParam().format;
    spec.extraFolders.push_back(FidelityFolder());
    const storebuilder::Manifest m = storebuilder::WriteStore(spec, dir.file("store.pst"));

    // Every item of the store, these among them, reads back as its record.
    EXPECT_EQ(emltest::SaveAndCheck(dir.file("store.pst"), GetParam().fileType, 0), m.ItemCount());

    const emltest::SaveRun run = emltest::RunOstdumpSave(dir.file("store.pst"), dir.file("out"));
    ASSERT_EQ(run.exitCode, 0);
    const std::string folder = dir.file("out") + "/Top of Information Store/Fidelity/";
    const std::vector<std::string> paths = {folder + "Copied mail.eml", folder + "Directory addresses.eml",
                                            folder + "Planning meeting.eml"};
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("eml", paths);
    ASSERT_EQ(parsed.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(parsed[i].count, 1) << paths[i];
        EXPECT_TRUE(parsed[i].errors.empty()) << paths[i] << ": " << parsed[i].errors.front();
    }

    // 2024-03-01 10:00 less 100 hours: the submit time.
    EXPECT_EQ(parsed[0].Get("Date"), "20240226T060000Z");

    EXPECT_EQ(parsed[1].All("From"), std::vector<std::string>{"administrator@example.com"});
    EXPECT_EQ(parsed[1].All("To"), (std::vector<std::string>{"bob@example.com", kLongAddress}));

    const writertest::Parsed& invitation = parsed[2];
    EXPECT_EQ(invitation.All("part"),
              (std::vector<std::string>{"text/html;;", "text/calendar;;", "image/png;inline;map.png",
                                        "application/pdf;attachment;agenda.pdf"}));
    EXPECT_EQ(invitation.Get("part;method"), "REQUEST");
    EXPECT_EQ(invitation.Get("calendar.METHOD"), "REQUEST");
    EXPECT_EQ(invitation.Get("calendar.count"), "1");
    EXPECT_EQ(invitation.Get("calendar.DTSTART"), "20240304T100000Z");
    EXPECT_EQ(invitation.Get("calendar.SUMMARY"), "Planning meeting");
    EXPECT_EQ(invitation.Get("calendar.ATTENDEE"), "mailto:bob@example.com");
    EXPECT_NE(invitation.Get("html").find("<meta charset=\"utf-8\">"), std::string::npos) << invitation.Get("html");
}

INSTANTIATE_TEST_SUITE_P(Formats, BuilderFidelity,
                         ::testing::Values(FormatCase{storebuilder::Format::Unicode, 2},
                                           FormatCase{storebuilder::Format::Ansi, 1}),
                         [](const auto& info) { return std::string(storebuilder::FormatName(info.param.format)); });

}  // namespace
