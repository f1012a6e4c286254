// The .eml writer keeps what the store says about a mail, read back by
// Python's email package and icalendar: the date it was sent, the Internet
// addresses wherever the store holds them, a meeting message's calendar, the
// attachments' types and dispositions, and an HTML body that declares the
// encoding it is written in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/pst_class.h"
#include "test_support.h"
#include "writers/eml_writer.h"
#include "writers/writer_support.h"

namespace {

using writertest::FileTimeOf;
using writertest::Utf16Text;

class EmlFidelity : public ::testing::Test {
protected:
    // Writes each item and reads every file back in one run of the parser.
    std::vector<writertest::Parsed> WriteAndParse(const std::vector<const ItemRecord*>& items) {
        std::vector<std::string> paths;
        for (const ItemRecord* item : items) {
            const std::string path = dir.file("m" + std::to_string(++m_files) + ".eml");
            const WriteResult r = WriteEml(reader, *item, path);
            EXPECT_TRUE(r.ok()) << r.reason;
            paths.push_back(path);
        }
        std::vector<writertest::Parsed> parsed = writertest::ParseFiles("eml", paths);
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_TRUE(parsed[i].errors.empty()) << i << ": " << parsed[i].errors.front();
            EXPECT_EQ(parsed[i].count, 1) << i;
        }
        return parsed;
    }

    PstClass reader;  // no store: the records hold their data
    testsupport::TempDir dir;
    int m_files = 0;
};

std::unique_ptr<ItemRecord> Mail(const char16_t* messageClass = u"IPM.Note") {
    auto item = std::make_unique<ItemRecord>();
    item->nItemType = ITEM_TYPE_NOTE;
    item->PidTagMessageClass = Utf16Text(messageClass);
    auto& e = *(item->pEnvelope = std::make_unique<EnvelopeRecord>());
    e.PidTagSubject = std::make_unique<SubjectRecord>();
    e.PidTagSubject->text = Utf16Text(u"Subject");
    e.PidTagSentRepresentingName = Utf16Text(u"Administrator");
    return item;
}

}  // namespace

// "Date" is when the mail was sent; a copy's creation time is not.
TEST_F(EmlFidelity, DateIsTheSubmitTimeElseDeliveryElseCreation) {
    const std::uint64_t submit = FileTimeOf(2001, 3, 5, 9, 15), delivery = FileTimeOf(2001, 3, 5, 9, 17),
                        creation = FileTimeOf(2009, 5, 11, 14, 0);
    struct Case {
        bool hasSubmit, hasDelivery, hasCreation;
        const char* date;
    };
    const Case cases[] = {
        {true, true, true, "20010305T091500Z"},
        {false, true, true, "20010305T091700Z"},
        {false, false, true, "20090511T140000Z"},
        {false, false, false, "<absent>"},
    };
    std::vector<std::unique_ptr<ItemRecord>> items;
    std::vector<const ItemRecord*> records;
    for (const Case& c : cases) {
        auto item = Mail();
        if (c.hasSubmit) item->pEnvelope->PidTagClientSubmitTime = submit;
        if (c.hasDelivery) item->pEnvelope->PidTagMessageDeliveryTime = delivery;
        if (c.hasCreation) item->PidTagCreationTime = creation;
        records.push_back(item.get());
        items.push_back(std::move(item));
    }
    const auto parsed = WriteAndParse(records);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(parsed[i].Get("Date"), cases[i].date) << i;
}

// The sender's and the recipients' Internet addresses come from wherever the
// store holds them; the name stands alone only when it holds none.
TEST_F(EmlFidelity, AddressesFromWhereverTheStoreHoldsThem) {
    const std::string longLocal = std::string(70, 'x') + "@example.com";
    struct Case {
        std::u16string sentRepresenting, sentRepresentingSmtp, senderSmtp, senderEmail;
        std::string from;
    };
    const std::u16string ex = u"/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ADMIN";
    const Case cases[] = {
        {u"admin@example.com", u"other@example.com", u"", u"", "admin@example.com"},
        {ex, u"admin@example.com", u"sender@example.com", u"", "admin@example.com"},
        {ex, u"", u"sender@example.com", u"", "sender@example.com"},
        {ex, u"", u"", u"own@example.com", "own@example.com"},
        {ex, u"not an address", u"", ex, "Administrator"},  // an empty group of the name
        {std::u16string(longLocal.begin(), longLocal.end()), u"", u"", u"", longLocal},
    };
    std::vector<std::unique_ptr<ItemRecord>> items;
    std::vector<const ItemRecord*> records;
    for (const Case& c : cases) {
        auto item = Mail();
        EnvelopeRecord& e = *item->pEnvelope;
        auto set = [](ItemText& field, const std::u16string& text) {
            if (!text.empty()) field = Utf16Text(text);
        };
        set(e.PidTagSentRepresentingEmailAddress, c.sentRepresenting);
        set(e.PidTagSentRepresentingSmtpAddress, c.sentRepresentingSmtp);
        set(e.PidTagSenderSmtpAddress, c.senderSmtp);
        set(e.PidTagSenderEmailAddress, c.senderEmail);
        records.push_back(item.get());
        items.push_back(std::move(item));
    }
    // Recipients: the row's SMTP address over a directory name, long local
    // parts kept, the name alone only without any Internet address.
    auto& withRecipients = *items.front();
    withRecipients.recipients.push_back(
        {1, Utf16Text(u"Bob"), Utf16Text(u"EX"), Utf16Text(ex), Utf16Text(u"bob@example.com")});
    withRecipients.recipients.push_back({1, Utf16Text(u"Long"), Utf16Text(u"SMTP"),
                                         Utf16Text(std::u16string(longLocal.begin(), longLocal.end())), {}});
    withRecipients.recipients.push_back({2, Utf16Text(u"Carol"), Utf16Text(u"EX"), Utf16Text(ex), {}});

    const auto parsed = WriteAndParse(records);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(parsed[i].All("From"), std::vector<std::string>{cases[i].from}) << i;
    EXPECT_EQ(parsed[0].All("To"), (std::vector<std::string>{"bob@example.com", longLocal}));
    EXPECT_EQ(parsed[0].All("CC"), std::vector<std::string>{"Carol"});
}

// Meeting requests, responses and cancellations are mail that carries the
// event in a text/calendar part whose method is the calendar's METHOD.
TEST_F(EmlFidelity, MeetingMessagesCarryTheirCalendar) {
    struct Case {
        const char16_t* messageClass;
        const char* method;  // null: no calendar part
        const char* attendeeStatus;
    };
    const Case cases[] = {
        {u"IPM.Schedule.Meeting.Request", "REQUEST", "<absent>"},
        {u"IPM.Schedule.Meeting.Resp.Pos", "REPLY", "ACCEPTED"},
        {u"ipm.schedule.meeting.resp.neg", "REPLY", "DECLINED"},
        {u"IPM.Schedule.Meeting.Resp.Tent", "REPLY", "TENTATIVE"},
        {u"IPM.Schedule.Meeting.Canceled", "CANCEL", "<absent>"},
        {u"IPM.Schedule.Meeting.Notification.Forward", nullptr, nullptr},
        {u"IPM.Note", nullptr, nullptr},
    };
    std::vector<std::unique_ptr<ItemRecord>> items;
    std::vector<const ItemRecord*> records;
    for (const Case& c : cases) {
        auto item = Mail(c.messageClass);
        item->nItemType = ITEM_TYPE_OTHER;
        item->PidTagCreationTime = FileTimeOf(2024, 3, 1, 9, 0);
        // The organiser's Internet address is only in the SMTP property.
        item->pEnvelope->PidTagSentRepresentingEmailAddress = Utf16Text(u"/O=ORG/CN=RECIPIENTS/CN=ADMIN");
        item->pEnvelope->PidTagSentRepresentingSmtpAddress = Utf16Text(u"admin@example.com");
        item->pEnvelope->PidTagHtml = writertest::AnsiText("<p>Agenda</p>");
        item->recipients.push_back({1, Utf16Text(u"Bob"), Utf16Text(u"SMTP"), Utf16Text(u"bob@example.com"), {}});
        auto& s = *(item->pSchedule = std::make_unique<ScheduleRecord>());
        s.PidLidAppointmentStartWhole = FileTimeOf(2024, 3, 4, 13, 0);
        s.PidLidAppointmentEndWhole = FileTimeOf(2024, 3, 4, 14, 0);
        s.PidLidLocation = Utf16Text(u"Room 1");
        records.push_back(item.get());
        items.push_back(std::move(item));
    }
    const auto parsed = WriteAndParse(records);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const writertest::Parsed& p = parsed[i];
        const std::vector<std::string> parts = p.All("part");
        ASSERT_FALSE(parts.empty()) << i;
        EXPECT_EQ(parts[0], "text/html;;") << i;  // the mail's own body comes first
        if (!c.method) {
            EXPECT_FALSE(p.Has("part;method")) << i;
            continue;
        }
        ASSERT_EQ(parts.size(), 2u) << i;
        EXPECT_EQ(parts[1], "text/calendar;;") << i;
        EXPECT_EQ(p.Get("part;method"), c.method) << i;
        EXPECT_EQ(p.Get("calendar.METHOD"), c.method) << i;
        EXPECT_EQ(p.Get("calendar.count"), "1") << i;
        EXPECT_EQ(p.Get("calendar.DTSTART"), "20240304T130000Z") << i;
        EXPECT_EQ(p.Get("calendar.LOCATION"), "Room 1") << i;
        EXPECT_EQ(p.Get("To"), "bob@example.com") << i;
        EXPECT_EQ(p.Get("From"), "admin@example.com") << i;
        if (std::string(c.method) == "REPLY") {
            // The answer comes from its sender, to the organiser.
            EXPECT_EQ(p.Get("calendar.ATTENDEE"), "mailto:admin@example.com") << i;
            EXPECT_EQ(p.Get("calendar.ATTENDEE;PARTSTAT"), c.attendeeStatus) << i;
            EXPECT_EQ(p.Get("calendar.ORGANIZER"), "mailto:bob@example.com") << i;
        } else {
            EXPECT_EQ(p.Get("calendar.ORGANIZER"), "mailto:admin@example.com") << i;
            EXPECT_EQ(p.Get("calendar.ATTENDEE"), "mailto:bob@example.com") << i;
        }
        EXPECT_EQ(p.Get("calendar.STATUS"), std::string(c.method) == "CANCEL" ? "CANCELLED" : "<absent>") << i;
    }
}

// Attachment parts carry their stored type (else their name's, else
// octet-stream); the HTML's cid: images are inline, the rest attachments,
// each with its file name (RFC 2231 when it is not ASCII). The HTML converted
// to UTF-8 says so itself.
TEST_F(EmlFidelity, AttachmentTypesDispositionsAndTheHtmlCharset) {
    auto item = Mail();
    item->pEnvelope->PidTagHtml = writertest::AnsiText(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>"
        "<body>caf\xE9 <img src=\"CID:Logo@01D\"></body></html>");
    item->pEnvelope->PidTagInternetCodepage = 1252;
    struct Case {
        std::u16string name, mimeTag, contentId;
        const char* part;
    };
    const Case cases[] = {
        {u"logo.png", u"image/png", u"<logo@01d>", "image/png;inline;logo.png"},
        {u"unused.gif", u"image/gif", u"unused@01D", "image/gif;attachment;unused.gif"},
        {u"Report.PDF", u"", u"", "application/pdf;attachment;Report.PDF"},
        {u"data.bin", u"not a type", u"", "application/octet-stream;attachment;data.bin"},
        {u"\u65e5\u672c\u8a9e.txt", u"text/plain", u"", "text/plain;attachment;\u65e5\u672c\u8a9e.txt"},
    };
    for (const Case& c : cases) {
        auto a = std::make_unique<AttachmentRecord>();
        a->PidTagAttachLongFilename = c.name;
        if (!c.mimeTag.empty()) a->PidTagAttachMimeTag = c.mimeTag;
        if (!c.contentId.empty()) a->PidTagAttachContentId = c.contentId;
        a->PidTagAttachDataBinary = std::vector<std::uint8_t>{'d', 'a', 't', 'a'};
        a->cbPidTagAttachDataBinary = 4;
        a->PidTagAttachMethod = 1;
        item->attachments.push_back(std::move(a));
    }
    const auto parsed = WriteAndParse({item.get()});
    const std::vector<std::string> parts = parsed[0].All("part");
    ASSERT_EQ(parts.size(), std::size(cases) + 1);
    EXPECT_EQ(parts[0], "text/html;;");
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(parts[i + 1], cases[i].part) << i;
    const std::string html = parsed[0].Get("html");
    EXPECT_NE(html.find("charset=utf-8\""), std::string::npos) << html;
    EXPECT_EQ(html.find("windows-1252"), std::string::npos) << html;
    EXPECT_NE(html.find("caf\xC3\xA9"), std::string::npos) << html;
}
