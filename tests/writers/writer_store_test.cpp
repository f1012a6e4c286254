// Every contact, appointment and meeting request of the builder's stores and
// of the real stores, written as the save service writes it and read back by
// vobject and icalendar: one card or one event each, holding the record's
// values.
#include <gtest/gtest.h>

#include "corpus_stores.h"

#include <set>

#include "platform/codepage.h"
#include "store/reader_support.h"
#include "storebuilder/store_spec.h"
#include "writer_support.h"
#include "writers/calendar_time.h"
#include "writers/contact_picture.h"
#include "writers/icalendar_writer.h"
#include "writers/item_forms.h"
#include "writers/vcard_writer.h"

namespace sb = storebuilder;
using writertest::AsParsed;

namespace {

// A reader with the named-property map and the folder hierarchy, as the save
// command has it. Null, with the reason, when the store cannot be opened.
std::unique_ptr<PstClass> OpenLinked(const std::string& path, int fileType, int setting,
                                     const testsupport::TempDir& dir, std::string* why) {
    auto r = readertest::OpenStandard(path, fileType, setting, dir, why);
    if (!r) return r;
    if (r->LoadNamedPropertyMap() < 0) {
        *why = "named-property map";
        return nullptr;
    }
    r->m_nodes = r->BuildFolderHierarchy();
    return r;
}

// A builder store of the standard content, opened so.
std::unique_ptr<PstClass> OpenBuilderStore(sb::Format format, sb::Encoding encoding, const testsupport::TempDir& dir,
                                           sb::Manifest* manifest, std::string* why) {
    sb::StoreSpec spec;
    spec.format = format;
    spec.encoding = encoding;
    const std::string path = dir.file("store.ost");
    *manifest = sb::WriteStore(spec, path);
    return OpenLinked(path, format == sb::Format::Ansi ? 1 : 2,
                      format == sb::Format::Unicode4K ? 3 : static_cast<int>(encoding), dir, why);
}

struct Written {
    std::string path;
    std::unique_ptr<ItemRecord> record;
};

struct WrittenItems {
    std::vector<Written> cards, events;
};

// Loads every message node and writes those whose form is a card or an event.
WrittenItems WriteAll(PstClass& reader, const testsupport::TempDir& dir) {
    WrittenItems out;
    for (std::size_t i = 1; i < reader.m_nodes.size(); ++i) {
        const std::uint64_t nid = reader.m_nodes[i].nid;
        if (PstClass::NidType(nid) != 4) continue;
        std::unique_ptr<ItemRecord> record = reader.LoadMessageWithEntryId(nid);
        if (!record) continue;
        const ItemForm* form =
            FindItemForm(SaveFormat::Eml, record->nItemType, record->Text16(record->PidTagMessageClass));
        const bool card = form && form->write == &BuildVCard, event = form && form->write == &BuildICalendar;
        if (!card && !event) continue;
        const std::string path = dir.file(std::to_string(nid) + form->extension);
        const WriteResult w = card ? WriteVCard(reader, *record, path) : WriteICalendar(reader, *record, path);
        EXPECT_TRUE(w.ok()) << std::hex << nid << " " << w.reason;
        (card ? out.cards : out.events).push_back({path, std::move(record)});
    }
    return out;
}

std::string Text(const ItemRecord& r, const ItemText& field) { return AsParsed(r.Text8(field)); }

// Where the record holds a field, the parser gives its text back.
void ExpectSame(const writertest::Parsed& p, const ItemRecord& r, const char* name, const ItemText& field) {
    if (field) {
        EXPECT_EQ(p.Get(name), Text(r, field)) << name;
    }
}

void CheckCards(const std::vector<Written>& cards) {
    std::vector<std::string> paths;
    for (const Written& w : cards) paths.push_back(w.path);
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("vcard", paths);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].path);
        const writertest::Parsed& p = parsed[i];
        const ItemRecord& r = *cards[i].record;
        EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_EQ(p.count, 1);
        EXPECT_EQ(p.Get("VERSION"), "3.0");
        ASSERT_TRUE(p.Has("N.family") && p.Has("FN"));
        if (!r.pContact) continue;
        const ContactRecord& c = *r.pContact;
        EXPECT_EQ(p.Get("N.family"), Text(r, c.PidTagSurname));
        EXPECT_EQ(p.Get("N.given"), Text(r, c.PidTagGivenName));
        EXPECT_EQ(p.Get("N.additional"), Text(r, c.PidTagMiddleName));
        if (!Text(r, c.PidTagGivenName).empty()) {
            EXPECT_NE(p.Get("FN").find(Text(r, c.PidTagGivenName)), std::string::npos);
        }
        const auto same = [&](const char* name, const ItemText& field) { ExpectSame(p, r, name, field); };
        same("ORG.0", c.PidTagCompanyName);
        same("EMAIL", c.PidLidEmail1OriginalDisplayName);
        same("TEL;TYPE=work,voice", c.PidTagBusinessTelephoneNumber);
        same("TEL;TYPE=cell,voice", c.PidTagMobileTelephoneNumber);
        same("ADR.work.street", c.PidTagStreetAddress);
        same("ADR.work.city", c.PidTagLocality);
        if (r.pEnvelope) same("NOTE", r.pEnvelope->PidTagBody);
        if (c.PidTagBirthday) {
            EXPECT_EQ(p.Get("BDAY"), IsoDateText(*c.PidTagBirthday).value_or("<absent>"));
        }
    }
}

void CheckEvents(const std::vector<Written>& events) {
    std::vector<std::string> paths;
    for (const Written& w : events) paths.push_back(w.path);
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("ical", paths);
    std::set<std::string> uids;
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(events[i].path);
        const writertest::Parsed& p = parsed[i];
        const ItemRecord& r = *events[i].record;
        EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_EQ(p.count, 1);
        EXPECT_EQ(p.Get("VERSION"), "2.0");
        for (const char* name : {"PRODID", "UID", "DTSTAMP", "DTSTART"}) EXPECT_TRUE(p.Has(name)) << name;
        uids.insert(p.Get("UID"));
        const auto same = [&](const char* name, const ItemText& field) { ExpectSame(p, r, name, field); };
        const auto sameTime = [&](const char* name, const ItemTime& time) {
            if (time) {
                EXPECT_EQ(p.Get(name), UtcDateTimeText(*time).value_or("?")) << name;
            }
        };
        if (r.pEnvelope) {
            if (r.pEnvelope->PidTagSubject) same("SUMMARY", r.pEnvelope->PidTagSubject->text);
            same("DESCRIPTION", r.pEnvelope->PidTagBody);
        }
        if (!r.pSchedule) continue;
        const ScheduleRecord& s = *r.pSchedule;
        same("LOCATION", s.PidLidLocation);
        sameTime("DTSTART", s.PidLidAppointmentStartWhole);
        sameTime("DTEND", s.PidLidAppointmentEndWhole);
        EXPECT_EQ(p.Has("VALARM.TRIGGER"), s.PidLidReminderSet != 0);
    }
    EXPECT_EQ(uids.size(), events.size());  // entry ids: one UID an item
}

struct Layout {
    sb::Format format;
    sb::Encoding encoding;
};

class BuilderStores : public ::testing::TestWithParam<Layout> {};

TEST_P(BuilderStores, ContactsAndAppointmentsReadBack) {
    testsupport::TempDir dir;
    sb::Manifest m;
    std::string why;
    auto r = OpenBuilderStore(GetParam().format, GetParam().encoding, dir, &m, &why);
    ASSERT_TRUE(r) << why;
    const WrittenItems written = WriteAll(*r, dir);
    ASSERT_EQ(written.cards.size(), 1u);
    ASSERT_EQ(written.events.size(), 1u);
    CheckCards(written.cards);
    CheckEvents(written.events);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BuilderStores,
                         ::testing::Values(Layout{sb::Format::Ansi, sb::Encoding::None},
                                           Layout{sb::Format::Unicode, sb::Encoding::Permute},
                                           Layout{sb::Format::Unicode4K, sb::Encoding::None}),
                         [](const auto& info) {
                             return std::string(sb::FormatName(info.param.format)) + "_" +
                                    sb::EncodingName(info.param.encoding);
                         });

// A picture held in the store rather than in the record: read through the
// reader, within the bound, and the reader's scratch state is given back.
TEST(ContactPictureFromStore, ReadThroughTheReaderWithinTheBound) {
    testsupport::TempDir dir;
    sb::Manifest m;
    std::string why;
    auto r = OpenBuilderStore(sb::Format::Unicode, sb::Encoding::None, dir, &m, &why);
    ASSERT_TRUE(r) << why;
    std::unique_ptr<ItemRecord> item;
    for (const sb::FolderInfo& f : m.folders)
        for (const sb::ItemInfo& info : f.items)
            if (info.subject.starts_with("Attachments:")) item = r->LoadMessageRecord(r->m_ppNamedProps.get(), info.nid);
    ASSERT_TRUE(item);
    AttachmentRecord* picture = nullptr;
    for (auto& a : item->attachments)
        if (a->PidTagAttachLongFilename == u"large.bin") picture = a.get();
    ASSERT_TRUE(picture && !picture->PidTagAttachDataBinary);
    picture->PidTagAttachLongFilename = u"ContactPicture.jpg";
    std::vector<std::uint8_t> expected;
    AttachmentRecord copy = *picture;
    ASSERT_EQ(r->LoadAttachmentData(r->m_ppNamedProps.get(), &copy, &expected), 1);
    ASSERT_GT(expected.size(), 1000u);

    WriteContext context(*r);
    EXPECT_EQ(ReadContactPicture(context, *item, expected.size()), expected);
    EXPECT_EQ(picture->cbPidTagAttachDataBinary, 0u);  // the record is only read
    EXPECT_FALSE(ReadContactPicture(context, *item, expected.size() - 1));
    EXPECT_EQ(r->m_bCopyRawToScratch, 0);
    EXPECT_TRUE(r->m_pScratchBuffer.empty());
    EXPECT_EQ(r->m_pScratchCursor, nullptr);
}

class CorpusStores : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusStores, ContactsAndAppointmentsReadBack) {
    testsupport::TempDir dir;
    std::string why;
    auto r = OpenLinked(std::string(OSTR_CORPUS_DIR) + "/" + GetParam(), 2, 1, dir, &why);
    ASSERT_TRUE(r) << why;
    const WrittenItems written = WriteAll(*r, dir);
    const std::string store = GetParam();
    if (store == "contacts-unicode.pst") {
        EXPECT_EQ(written.cards.size(), 6u);
    }
    if (store == "sample-unicode.ost") {
        EXPECT_GE(written.events.size(), 5u);
    }
    CheckCards(written.cards);
    CheckEvents(written.events);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusStores,
                         testsupport::CorpusStoreNames(), testsupport::CorpusStoreTestName());

// The save command picks the writer by type: contacts as cards, appointments
// as events, meeting requests as mail that carries their event.
TEST(SaveForms, ContactsAsCardsAppointmentsAsEventsMeetingRequestsAsMail) {
    testsupport::TempDir dir;
    const auto save = [&](const char* store) {
        const std::string out = dir.file(store);
        return testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump --save '" + out + "' '" +
                                       OSTR_CORPUS_DIR + "/" + store + "' 2>/dev/null");
    };
    const std::string contacts = save("contacts-unicode.pst");
    EXPECT_NE(contacts.find("saved\t" + dir.file("contacts-unicode.pst") +
                            "/Top of Personal Folders/Contacts/Sebastian Wright.vcf\n"),
              std::string::npos)
        << contacts;
    const std::string mailbox = save("sample-unicode.ost");
    const std::string request = "/IPM_SUBTREE/Inbox/05 - test email - single meeting request.eml";
    EXPECT_NE(mailbox.find(request + "\n"), std::string::npos) << mailbox;
    EXPECT_NE(mailbox.find("/IPM_SUBTREE/Calendar/05 - test email - single meeting request.ics\n"),
              std::string::npos);
    EXPECT_EQ(mailbox.find("failed"), std::string::npos) << mailbox;
    // The invitation keeps its HTML body and carries its event.
    const std::vector<writertest::Parsed> parsed =
        writertest::ParseFiles("eml", {dir.file("sample-unicode.ost") + "/Root - Mailbox" + request});
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(parsed[0].errors.empty()) << parsed[0].errors.front();
    EXPECT_EQ(parsed[0].All("part"), (std::vector<std::string>{"text/html;;", "text/calendar;;",
                                                                "application/pdf;attachment;Invitation.pdf"}));
    EXPECT_EQ(parsed[0].Get("calendar.METHOD"), "REQUEST");
    EXPECT_EQ(parsed[0].Get("calendar.SUMMARY"), "05 - test email - single meeting request");
    EXPECT_EQ(parsed[0].Get("From"), "Administrator@ex2010.local");
    EXPECT_EQ(parsed[0].Get("Date"), "20110919T211051Z");
    // Attached items go by their type alone.
    EXPECT_STREQ(FindItemForm(SaveFormat::Eml, ITEM_TYPE_OTHER, u"ipm.schedule.meeting.request")->extension, ".eml");
    EXPECT_STREQ(FindItemForm(SaveFormat::Eml, ITEM_TYPE_APPOINTMENT)->extension, ".ics");
    EXPECT_STREQ(FindItemForm(SaveFormat::Eml, ITEM_TYPE_CONTACT)->mediaType, "text/vcard");
}

// Real mail as the store holds it: the date it was sent, not when it was
// copied into the store; the Internet address of a sender and recipients
// whose stored address is a directory name.
TEST(SaveForms, RealMailKeepsItsDateAndInternetAddresses) {
    testsupport::TempDir dir;
    const std::string out = dir.file("out");
    const std::string listing = testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump --save '" + out +
                                                        "' '" + OSTR_CORPUS_DIR + "/sample-unicode.ost' 2>/dev/null");
    ASSERT_EQ(listing.find("failed"), std::string::npos) << listing;
    struct Case {
        const char* file;
        const char* field;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        // Submitted 15:01:58, delivered 15:02:06, the copy made on 29 June.
        {"Inbox/Bonusspelet.eml", "Date", {"20110620T150158Z"}},
        {"Inbox/Bonusspelet.eml", "From", {"rolf.petersson@telia.com"}},
        // Sent by an Exchange user: only the SMTP properties hold the addresses.
        {"Inbox/sub1/message 1975.eml", "From", {"Administrator@ex2010.local"}},
        {"Inbox/sub1/message 1975.eml", "To", {"saqib.razzaq@ex2010.local"}},
        {"Inbox/sub1/message 1975.eml", "Date", {"20110322T182753Z"}},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(out + "/Root - Mailbox/IPM_SUBTREE/" + c.file);
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("eml", paths);
    ASSERT_EQ(parsed.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE(parsed[i].errors.empty()) << paths[i] << ": " << parsed[i].errors.front();
        EXPECT_EQ(parsed[i].All(cases[i].field), cases[i].values) << cases[i].file << " " << cases[i].field;
    }
}

}  // namespace
