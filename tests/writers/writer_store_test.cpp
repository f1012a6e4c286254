// Every contact, appointment and meeting request of the builder's stores and
// of the real stores, written as the save service writes it and read back by
// vobject and icalendar: one card or one event each, holding the record's
// values.
#include <gtest/gtest.h>

#include "corpus_stores.h"

#include <fstream>
#include <set>
#include <sstream>

#include "platform/codepage.h"
#include "store/reader_support.h"
#include "storebuilder/calendar_values.h"
#include "storebuilder/named_property_map.h"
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
    // The standard opener fills `why` when it fails, so a null reader is returned unchanged and
    // the caller reports that reason.
    auto r = readertest::OpenStandard(path, fileType, setting, dir, why);
    if (!r) return r;
    // A negative result from loading the named-property map drops the reader. Callers then never
    // get a reader without the map that they later pass to LoadMessageRecord.
    if (r->LoadNamedPropertyMap() < 0) {
        *why = "named-property map";
        return nullptr;
    }
    // The folder hierarchy is built only after the map has loaded, and its result is not checked.
    r->BuildFolderHierarchy();
    return r;
}

// A builder store of the standard content, opened so.
std::unique_ptr<PstClass> OpenBuilderStore(sb::Format format, sb::Encoding encoding, const testsupport::TempDir& dir,
                                           sb::Manifest* manifest, std::string* why) {
    // A default spec with only format and encoding set gives the standard builder content that the
    // counts in the tests below depend on.
    sb::StoreSpec spec;
    spec.format = format;
    spec.encoding = encoding;
    const std::string path = dir.file("store.ost");
    *manifest = sb::WriteStore(spec, path);
    // The file type is 1 for Ansi and 2 otherwise. The setting is 3 for Unicode4K and otherwise
    // the encoding's integer value. So Unicode with Permute passes 2 and Permute's value.
    return OpenLinked(path, format == sb::Format::Ansi ? 1 : 2,
                      format == sb::Format::Unicode4K ? 3 : static_cast<int>(encoding), dir, why);
}

// The file a record was written to, kept with the record so the parsed file can be compared with
// the record's own fields.
struct Written {
    std::string path;
    std::unique_ptr<ItemRecord> record;
};

// Cards and events are kept apart, each in the order their nodes appear in the reader's node list.
struct WrittenItems {
    std::vector<Written> cards, events;
};

// Loads every message node and writes those whose form is a card or an event.
WrittenItems WriteAll(PstClass& reader, const testsupport::TempDir& dir) {
    WrittenItems out;
    // Entry 0 of m_nodes is skipped. Only nodes whose NidType is 4 are loaded, and the rest are
    // passed over.
    for (std::size_t i = 1; i < reader.m_nodes.size(); ++i) {
        const std::uint64_t nid = reader.m_nodes[i].nid;
        if (PstClass::NidType(nid) != 4) continue;
        std::unique_ptr<ItemRecord> record = reader.LoadMessageWithEntryId(nid);
        // A node whose message fails to load is skipped without a failure, so it is absent from
        // both lists.
        if (!record) continue;
        // The form is looked up as for saving to Eml, from item type and message class. An item
        // counts as a card or an event only by the form's write function, so forms written by any
        // other function are left out.
        const ItemForm* form =
            FindItemForm(SaveFormat::Eml, record->nItemType, record->Text16(record->PidTagMessageClass));
        const bool card = form && form->write == &BuildVCard, event = form && form->write == &BuildICalendar;
        if (!card && !event) continue;
        // The file name is the decimal nid plus the form's extension, so each node gets its own
        // file in the one directory.
        const std::string path = dir.file(std::to_string(nid) + form->extension);
        const WriteResult w = card ? WriteVCard(reader, *record, path) : WriteICalendar(reader, *record, path);
        // A failed write is reported with the nid in hex and its reason. The item is still added,
        // so its file is parsed and checked like the others.
        EXPECT_TRUE(w.ok()) << std::hex << nid << " " << w.reason;
        (card ? out.cards : out.events).push_back({path, std::move(record)});
    }
    return out;
}

// The record's 8-bit text of a field, passed through AsParsed so it can be compared directly with
// the text the parser returns.
std::string Text(const ItemRecord& r, const ItemText& field) { return AsParsed(r.Text8(field)); }

// Where the record holds a field, the parser gives its text back.
void ExpectSame(const writertest::Parsed& p, const ItemRecord& r, const char* name, const ItemText& field) {
    // Only fields the record holds are compared. Where the field is absent, the written file may
    // carry the property or not.
    if (field) {
        EXPECT_EQ(p.Get(name), Text(r, field)) << name;
    }
}

void CheckCards(const std::vector<Written>& cards) {
    std::vector<std::string> paths;
    for (const Written& w : cards) paths.push_back(w.path);
    // All files go to the parser in one call. The results come back in path order, so parsed[i]
    // belongs to cards[i].
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("vcard", paths);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].path);
        const writertest::Parsed& p = parsed[i];
        const ItemRecord& r = *cards[i].record;
        // Each card must parse without errors, hold exactly one card of version 3.0 and carry both
        // N's family part and FN.
        EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_EQ(p.count, 1);
        EXPECT_EQ(p.Get("VERSION"), "3.0");
        // A failed assertion here returns from CheckCards, so the cards after it in the list go
        // unchecked.
        ASSERT_TRUE(p.Has("N.family") && p.Has("FN"));
        // A record without a contact part is checked only for the structure above.
        if (!r.pContact) continue;
        const ContactRecord& c = *r.pContact;
        // The three name parts are compared even when empty, so an absent surname must give an
        // empty family part.
        EXPECT_EQ(p.Get("N.family"), Text(r, c.PidTagSurname));
        EXPECT_EQ(p.Get("N.given"), Text(r, c.PidTagGivenName));
        EXPECT_EQ(p.Get("N.additional"), Text(r, c.PidTagMiddleName));
        // FN need only contain the given name, and only when there is one. The rest of FN is not
        // checked.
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
        // The birthday is compared as an ISO date. If the conversion yields nothing, "<absent>"
        // makes the comparison fail rather than match an empty property.
        if (c.PidTagBirthday) {
            EXPECT_EQ(p.Get("BDAY"), IsoDateText(*c.PidTagBirthday).value_or("<absent>"));
        }
    }
}

void CheckEvents(const std::vector<Written>& events) {
    std::vector<std::string> paths;
    for (const Written& w : events) paths.push_back(w.path);
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("ical", paths);
    // One UID an item, or one a meeting: the items of one meeting share its
    // global object id (without an instance's date).
    std::set<std::string> uids, meetings;
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(events[i].path);
        const writertest::Parsed& p = parsed[i];
        const ItemRecord& r = *events[i].record;
        EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_EQ(p.count, 1);
        EXPECT_EQ(p.Get("VERSION"), "2.0");
        for (const char* name : {"PRODID", "UID", "DTSTAMP", "DTSTART"}) EXPECT_TRUE(p.Has(name)) << name;
        uids.insert(p.Get("UID"));
        // The default meeting key is unique to the item's index. Items without a usable global
        // object id each count as their own meeting.
        std::string meeting = "item " + std::to_string(i);
        if (const ScheduleRecord* s = r.pSchedule.get()) {
            // The clean id is preferred, and the plain global object id is used only when the
            // clean one is absent.
            const ItemBytes& id = s->PidLidCleanGlobalObjectId ? s->PidLidCleanGlobalObjectId : s->PidLidGlobalObjectId;
            // Ids shorter than 20 bytes keep the per-item key. Otherwise bytes 16 to 19 are
            // zeroed, so two ids that differ only there give one meeting key.
            if (id && id->size() >= 20) {
                meeting.assign(id->begin(), id->end());
                std::fill(meeting.begin() + 16, meeting.begin() + 20, '\0');
            }
        }
        meetings.insert(meeting);
        const auto same = [&](const char* name, const ItemText& field) { ExpectSame(p, r, name, field); };
        // Times are compared with their UTC text. "?" makes a failed conversion show as a
        // mismatch.
        const auto sameTime = [&](const char* name, const ItemTime& time) {
            if (time) {
                EXPECT_EQ(p.Get(name), UtcDateTimeText(*time).value_or("?")) << name;
            }
        };
        if (r.pEnvelope) {
            // The summary is compared only when the envelope holds a subject, and the description
            // only when it holds a body.
            if (r.pEnvelope->PidTagSubject) same("SUMMARY", r.pEnvelope->PidTagSubject->text);
            same("DESCRIPTION", r.pEnvelope->PidTagBody);
        }
        // Records without a schedule part stop here. Location, start, end and alarm are checked
        // only for appointments and meetings.
        if (!r.pSchedule) continue;
        const ScheduleRecord& s = *r.pSchedule;
        same("LOCATION", s.PidLidLocation);
        sameTime("DTSTART", s.PidLidAppointmentStartWhole);
        sameTime("DTEND", s.PidLidAppointmentEndWhole);
        // An alarm must be written exactly when the reminder flag is nonzero, in either direction.
        EXPECT_EQ(p.Has("VALARM.TRIGGER"), s.PidLidReminderSet != 0);
    }
    // Only the counts are compared. For example, four events where two share a cleaned id give
    // three meetings, so exactly three distinct UIDs must appear.
    EXPECT_EQ(uids.size(), meetings.size());
}

// One store layout for the parameterised builder test: the file format and the encoding it is
// written with.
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
    // The standard builder content holds exactly one contact and four items written as events, in
    // every layout.
    ASSERT_EQ(written.cards.size(), 1u);
    ASSERT_EQ(written.events.size(), 4u);
    CheckCards(written.cards);
    CheckEvents(written.events);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BuilderStores,
                         ::testing::Values(Layout{sb::Format::Ansi, sb::Encoding::None},
                                           Layout{sb::Format::Unicode, sb::Encoding::Permute},
                                           Layout{sb::Format::Unicode4K, sb::Encoding::None}),
                         [](const auto& info) {
                             // The test name joins the format and encoding names with an
                             // underscore, giving each layout its own readable suffix.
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
    // Every folder is searched, and the last item whose subject starts with "Attachments:" is the
    // one loaded.
    for (const sb::FolderInfo& f : m.folders)
        for (const sb::ItemInfo& info : f.items)
            if (info.subject.starts_with("Attachments:")) item = r->LoadMessageRecord(r->m_ppNamedProps.get(), info.nid);
    ASSERT_TRUE(item);
    AttachmentRecord* picture = nullptr;
    for (auto& a : item->attachments)
        if (a->PidTagAttachLongFilename == u"large.bin") picture = a.get();
    ASSERT_TRUE(picture && !picture->PidTagAttachDataBinary);
    // The attachment is renamed in place on the loaded item, and that item is what
    // ReadContactPicture is given.
    picture->PidTagAttachLongFilename = u"ContactPicture.jpg";
    std::vector<std::uint8_t> expected;
    // The expected bytes are loaded into a copy, so the item's own attachment stays without data
    // for the check below.
    AttachmentRecord copy = *picture;
    ASSERT_EQ(r->LoadAttachmentData(r->m_ppNamedProps.get(), &copy, &expected), 1);
    // The picture must exceed 1000 bytes, so reading it exercises more than a trivially small
    // payload.
    ASSERT_GT(expected.size(), 1000u);

    WriteContext context(*r);
    // With a bound equal to the picture's size, the read returns exactly the stored bytes.
    EXPECT_EQ(ReadContactPicture(context, *item, expected.size()), expected);
    EXPECT_EQ(picture->cbPidTagAttachDataBinary, 0u);  // the record is only read
    // A bound one byte short of the size returns nothing at all, rather than a truncated picture.
    EXPECT_FALSE(ReadContactPicture(context, *item, expected.size() - 1));
    // After both reads, including the refused one, the copy-to-scratch flag, scratch buffer and
    // cursor are all back to empty.
    EXPECT_EQ(r->m_bCopyRawToScratch, 0);
    EXPECT_TRUE(r->m_pScratchBuffer.empty());
    EXPECT_EQ(r->m_pScratchCursor, nullptr);
}

class CorpusStores : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusStores, ContactsAndAppointmentsReadBack) {
    testsupport::TempDir dir;
    std::string why;
    // Every corpus store is opened with file type 2 and setting 1, whatever its name.
    auto r = OpenLinked(std::string(OSTR_CORPUS_DIR) + "/" + GetParam(), 2, 1, dir, &why);
    ASSERT_TRUE(r) << why;
    const WrittenItems written = WriteAll(*r, dir);
    const std::string store = GetParam();
    // Exact counts are required only for the two named stores. Every other store is checked for
    // content alone.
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
    // Runs ostdump with --save into a directory named after the store, with stderr discarded. The
    // returned text is the listing on stdout.
    const auto save = [&](const char* store) {
        const std::string out = dir.file(store);
        return testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump --save '" + out + "' '" +
                                       OSTR_CORPUS_DIR + "/" + store + "' 2>/dev/null");
    };
    const std::string contacts = save("contacts-unicode.pst");
    // The listing must contain a "saved", tab, full path, newline line for this contact's card.
    EXPECT_NE(contacts.find("saved\t" + dir.file("contacts-unicode.pst") +
                            "/Top of Personal Folders/Contacts/Sebastian Wright.vcf\n"),
              std::string::npos)
        << contacts;
    const std::string mailbox = save("sample-unicode.ost");
    const std::string request = "/IPM_SUBTREE/Inbox/05 - test email - single meeting request.eml";
    EXPECT_NE(mailbox.find(request + "\n"), std::string::npos) << mailbox;
    EXPECT_NE(mailbox.find("/IPM_SUBTREE/Calendar/05 - test email - single meeting request.ics\n"),
              std::string::npos);
    // No "failed" may appear anywhere in the mailbox's listing.
    EXPECT_EQ(mailbox.find("failed"), std::string::npos) << mailbox;
    // The invitation keeps its HTML body and carries its event.
    const std::vector<writertest::Parsed> parsed =
        writertest::ParseFiles("eml", {dir.file("sample-unicode.ost") + "/Root - Mailbox" + request});
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(parsed[0].errors.empty()) << parsed[0].errors.front();
    // Parts are listed in order as type;disposition;filename. The HTML body comes first, then the
    // calendar part, then the PDF attachment.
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

// Series, all-day events and addresses as a calendar client stores them, read
// through the reader and saved: the events expand (icalendar and dateutil) to
// the instances the stored pattern names, on the zone's clock and in any zone
// the program runs in; the card's work address holds the components the
// contact keeps under the named properties.
namespace series {

// The id of the extra folder both series tests add, later found through the manifest's FindFolder.
constexpr std::uint32_t kFolder = 0x81E2;
constexpr std::uint64_t kHour = 36000000000ull;

// A named value under `guid` and `lid`, with the name field left empty, and the given type and
// bytes.
sb::NamedValue Named(const sb::Bytes& guid, std::uint32_t lid, std::uint16_t type, sb::Bytes value) {
    return {guid, lid, {}, type, std::move(value)};
}
// A time as its 64-bit value in bytes, written by Put64.
sb::Bytes Time(std::uint64_t t) {
    sb::Bytes b;
    sb::Put64(b, t);
    return b;
}
// A boolean stored as a 32-bit 1 or 0.
sb::Bytes Bool(bool v) {
    sb::Bytes b;
    sb::Put32(b, v ? 1 : 0);
    return b;
}

// A New York appointment from `start` (UTC) lasting an hour; recurring when
// `recur` holds a pattern.
sb::MessageSpec Appointment(const std::u16string& subject, std::uint64_t start, std::uint64_t end,
                            const sb::Bytes& recur, bool allDay = false) {
    // The start and end are stored as times, then the all-day flag, then a recurring flag set
    // exactly when `recur` is non-empty, then two New York zone blobs. The pattern itself is added
    // only when non-empty.
    sb::MessageSpec m;
    m.messageClass = "IPM.Appointment";
    m.subject = subject;
    m.time = start;
    const sb::Bytes ap = sb::PsetidAppointment();
    m.named = {Named(ap, 0x820D, sb::ptype::Time, Time(start)), Named(ap, 0x820E, sb::ptype::Time, Time(end)),
               Named(ap, 0x8215, sb::ptype::Boolean, Bool(allDay)),
               Named(ap, 0x8223, sb::ptype::Boolean, Bool(!recur.empty())),
               Named(ap, 0x8233, sb::ptype::Binary, sb::TimeZoneStructBytes(sb::NewYorkZone())),
               Named(ap, 0x825E, sb::ptype::Binary,
                     sb::TimeZoneDefinitionBytes(u"Eastern Standard Time", {{2007, sb::NewYorkZone()}}))};
    if (!recur.empty()) m.named.push_back(Named(ap, 0x8216, sb::ptype::Binary, recur));
    return m;
}

// A UTC time in the store's time units, from calendar fields. Minutes default to 0.
std::uint64_t Utc(int y, int mo, int d, int h, int mi = 0) { return writertest::FileTimeOf(y, mo, d, h, mi); }

// What one saved item must expand to: its subject, the zone line the script prints and each
// occurrence in order.
struct Expected {
    std::u16string subject;
    std::string zone;  // UTC offset of the first start, or "date"
    std::vector<std::string> occurrences;
    bool noted = false;  // the save notes that the pattern was not written
};

// Fills `expected` in step with the items, so expected[i] describes items[i] and the folder's i-th
// item.
std::vector<sb::MessageSpec> Items(std::vector<Expected>& expected) {
    std::vector<sb::MessageSpec> items;
    // Every other week on Monday and Wednesday, ten times, 09:00 in New York
    // across the start of daylight saving time.
    sb::RecurrenceSpec weekly;
    weekly.patternType = 1;
    weekly.period = 2;
    // Two weekday bits, with `period` 2 for every other week and a count of 10. The offsets are
    // minutes from midnight: 9 × 60 = 540 is 09:00, and 600 is 10:00.
    weekly.dayOfWeekMask = 0x02 | 0x08;
    weekly.endType = 0x2022;
    weekly.occurrenceCount = 10;
    weekly.startDate = sb::PatternDate(2024, 3, 4);
    weekly.startTimeOffset = 9 * 60;
    weekly.endTimeOffset = 10 * 60;
    // 14:00 UTC on 4 March is 09:00 in New York at -0500, before daylight saving time begins.
    items.push_back(Appointment(u"Every other Monday and Wednesday", Utc(2024, 3, 4, 14), Utc(2024, 3, 4, 15),
                                sb::AppointmentRecurBytes(weekly)));
    // The zone is -0500 from the first start. The instances skip a week after each pair and stay
    // at 09:00 local after the clock change: 4 and 6 March, then 18 and 20, up to 1 May.
    expected.push_back({u"Every other Monday and Wednesday", "-0500",
                        {"20240304T090000", "20240306T090000", "20240318T090000", "20240320T090000",
                         "20240401T090000", "20240403T090000", "20240415T090000", "20240417T090000",
                         "20240429T090000", "20240501T090000"}});

    // The second Tuesday of every month at 18:30, up to 11 June.
    sb::RecurrenceSpec monthly;
    monthly.frequency = 0x200C;
    monthly.patternType = 3;
    monthly.dayOfWeekMask = 0x04;
    monthly.nthWeek = 2;
    monthly.endType = 0x2021;
    monthly.startDate = sb::PatternDate(2024, 1, 9);
    monthly.endDate = sb::PatternDate(2024, 6, 11);
    // 18 × 60 + 30 = 1110 minutes is 18:30 local, which is 23:30 UTC on 9 January at -0500.
    monthly.startTimeOffset = 18 * 60 + 30;
    monthly.endTimeOffset = 19 * 60 + 30;
    items.push_back(Appointment(u"Second Tuesday", Utc(2024, 1, 9, 23, 30), Utc(2024, 1, 10, 0, 30),
                                sb::AppointmentRecurBytes(monthly)));
    // The second Tuesdays from January to June 2024 fall on 9 Jan, 13 Feb, 12 Mar, 9 Apr, 14 May
    // and 11 Jun, six instances in all, the last on the end date.
    expected.push_back({u"Second Tuesday", "-0500",
                        {"20240109T183000", "20240213T183000", "20240312T183000", "20240409T183000",
                         "20240514T183000", "20240611T183000"}});

    // Every Friday at noon, five times; the third deleted, the fourth moved
    // (a moved instance is listed as deleted too, and stays in the series).
    sb::RecurrenceSpec fridays;
    fridays.patternType = 1;
    fridays.dayOfWeekMask = 0x20;
    fridays.endType = 0x2022;
    fridays.occurrenceCount = 5;
    // The moved date is listed both as deleted and as modified.
    fridays.deleted = {sb::PatternDate(2024, 3, 15), sb::PatternDate(2024, 3, 22)};
    fridays.modified = {sb::PatternDate(2024, 3, 22)};
    fridays.startDate = sb::PatternDate(2024, 3, 1);
    fridays.startTimeOffset = 12 * 60;
    fridays.endTimeOffset = 13 * 60;
    items.push_back(Appointment(u"Fridays, one deleted", Utc(2024, 3, 1, 17), Utc(2024, 3, 1, 18),
                                sb::AppointmentRecurBytes(fridays)));
    // Of the five Fridays (1, 8, 15, 22 and 29 March), only 15 March is dropped, leaving four. The
    // moved 22 March stays at its pattern time.
    expected.push_back({u"Fridays, one deleted", "-0500",
                        {"20240301T120000", "20240308T120000", "20240322T120000", "20240329T120000"}});

    // A holiday: midnight to midnight in New York.
    items.push_back(Appointment(u"Holiday", Utc(2017, 10, 9, 4), Utc(2017, 10, 10, 4), {}, true));
    expected.push_back({u"Holiday", "date", {"20171009"}});

    // A yearly all-day event, four times, the third deleted.
    sb::RecurrenceSpec yearly;
    yearly.frequency = 0x200D;
    yearly.patternType = 2;
    // A period of 12 with day 9 repeats each 9 October. The end offset of 24 × 60 = 1440 minutes
    // spans the whole day.
    yearly.period = 12;
    yearly.dayOfMonth = 9;
    yearly.endType = 0x2022;
    yearly.occurrenceCount = 4;
    yearly.deleted = {sb::PatternDate(2019, 10, 9)};
    yearly.startDate = sb::PatternDate(2017, 10, 9);
    yearly.endTimeOffset = 24 * 60;
    items.push_back(Appointment(u"Yearly holiday", Utc(2017, 10, 9, 4), Utc(2017, 10, 10, 4),
                                sb::AppointmentRecurBytes(yearly), true));
    // Four years from 2017 give 2017 to 2020. Deleting 2019 leaves three dates.
    expected.push_back({u"Yearly holiday", "date", {"20171009", "20181009", "20201009"}});

    // A pattern cut short: the first occurrence, and a note.
    sb::Bytes cut = sb::AppointmentRecurBytes(weekly);
    // The weekly pattern is cut to its first 40 bytes. The item must still save, giving just the
    // stored start in UTC (+0000, 14:00) and one note.
    cut.resize(40);
    items.push_back(Appointment(u"Cut pattern", Utc(2024, 3, 4, 14), Utc(2024, 3, 4, 15), cut));
    expected.push_back({u"Cut pattern", "+0000", {"20240304T140000"}, true});
    return items;
}

std::vector<std::vector<std::string>> Expand(const std::vector<std::string>& paths) {
    // The script is given every file at once, and stderr is merged into the text read back.
    std::string command = "/usr/bin/python3 " OSTR_SOURCE_DIR "/tests/writers/ical_dates.py";
    for (const std::string& p : paths) command += " '" + p + "'";
    int rc = -1;
    const std::string out = testsupport::RunCommand(command + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    std::vector<std::vector<std::string>> files;
    std::istringstream lines(out);
    // Each "file" line opens a new group, and the lines after it belong to that group. Lines
    // before the first "file" line are dropped.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("file\t")) files.emplace_back();
        else if (!files.empty()) files.back().push_back(line);
    }
    return files;
}

TEST(SeriesFromStore, ExpandToTheStoredInstancesInEveryZone) {
    testsupport::TempDir dir;
    std::vector<Expected> expected;
    sb::StoreSpec spec;
    // The items and `expected` are built once and reused for each format, so every store holds the
    // same series.
    sb::FolderSpec folder{kFolder, sb::folder::IpmSubtree, u"Series", true, "IPF.Appointment", false, Items(expected)};
    spec.extraFolders.push_back(folder);
    const char* zones[] = {"America/New_York", "Asia/Kolkata"};
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi, sb::Format::Unicode4K}) {
        SCOPED_TRACE(sb::FormatName(format));
        spec.format = format;
        const std::string path = dir.file(std::string(sb::FormatName(format)) + ".pst");
        const sb::Manifest m = sb::WriteStore(spec, path);
        std::string why;
        // The setting is 3 for Unicode4K and 0 otherwise, since this spec leaves the encoding at
        // its default.
        auto reader = OpenLinked(path, format == sb::Format::Ansi ? 1 : 2, format == sb::Format::Unicode4K ? 3 : 0,
                                 dir, &why);
        ASSERT_TRUE(reader) << why;
        const sb::FolderInfo* info = m.FindFolder(kFolder);
        ASSERT_TRUE(info);
        // The manifest's items must match `expected` one to one, in the same order, because they
        // are paired by index below.
        ASSERT_EQ(info->items.size(), expected.size());

        std::vector<std::string> paths;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(platform::Utf16ToUtf8(expected[i].subject));
            auto item = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), info->items[i].nid);
            ASSERT_TRUE(item);
            std::string texts[2];
            // Each item is built under two process time zones. Both texts must match exactly, and
            // the note count is checked in each zone.
            for (int z = 0; z < 2; ++z) {
                testsupport::ZoneScope zone(zones[z]);
                WriteContext context(*reader);
                std::string error;
                // A build that returns nothing becomes empty text, which then fails the expansion
                // checks.
                texts[z] = BuildICalendar(context, *item, &error).value_or("");
                EXPECT_EQ(context.notes.size(), expected[i].noted ? 1u : 0u);
            }
            EXPECT_EQ(texts[0], texts[1]);
            paths.push_back(dir.file(std::string(sb::FormatName(format)) + std::to_string(i) + ".ics"));
            // Only the text built in the first zone is written for the script to expand.
            std::ofstream(paths.back(), std::ios::binary) << texts[0];
        }
        const auto files = Expand(paths);
        ASSERT_EQ(files.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(platform::Utf16ToUtf8(expected[i].subject));
            // The script's output per file is one "zone" line followed by one "occurrence" line
            // per instance, all tab-separated.
            std::vector<std::string> want{"zone\t" + expected[i].zone};
            for (const std::string& o : expected[i].occurrences) want.push_back("occurrence\t" + o);
            EXPECT_EQ(files[i], want);
        }
    }
}

// The work address of a card: the components the contact holds as address
// tags, else those under the named work-address properties, never a mix.
TEST(SeriesFromStore, WorkAddressFromTheNamedProperties) {
    const sb::Bytes a = sb::PsetidAddress();
    // Each address component is stored as a UTF-16 string under the address property set.
    const auto text = [&](std::uint32_t lid, const std::u16string& v) {
        return Named(a, lid, sb::ptype::String, sb::Utf16Bytes(v));
    };
    const auto contact = [&](const std::u16string& name) {
        sb::MessageSpec m;
        m.messageClass = "IPM.Contact";
        m.subject = name;
        m.extra = {{0x3A06, sb::ptype::String, sb::Utf16Bytes(name), 0}};
        // Both contacts get the same six named components and a CRLF-separated address text.
        m.named = {text(0x804A, u"PO 7"), text(0x8045, u"1 Main St"), text(0x8046, u"Springfield"),
                   text(0x8047, u"IL"), text(0x8048, u"62701"), text(0x8049, u"USA"),
                   text(0x801B, u"1 Main St\r\nSpringfield, IL 62701\r\nUSA")};
        return m;
    };
    sb::MessageSpec tags = contact(u"Tagged");
    // The "Tagged" contact also holds two address tags. Its card must take only these, leaving the
    // other four parts empty rather than filling them from the named values.
    tags.extra.push_back({0x3A29, sb::ptype::String, sb::Utf16Bytes(u"2 Elm Rd"), 0});
    tags.extra.push_back({0x3A27, sb::ptype::String, sb::Utf16Bytes(u"Shelbyville"), 0});
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.extraFolders.push_back({kFolder, sb::folder::IpmSubtree, u"Cards", true, "IPF.Contact", false,
                                 {contact(u"Named"), tags}});
    for (const sb::Format format : {sb::Format::Unicode, sb::Format::Ansi}) {
        spec.format = format;
        const std::string path = dir.file(std::string(sb::FormatName(format)) + ".pst");
        const sb::Manifest m = sb::WriteStore(spec, path);
        std::string why;
        // The setting is 0 for both formats tested here.
        auto reader = OpenLinked(path, format == sb::Format::Ansi ? 1 : 2, 0, dir, &why);
        ASSERT_TRUE(reader) << why;
        std::vector<std::string> paths;
        for (const sb::ItemInfo& info : m.FindFolder(kFolder)->items) {
            auto item = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), info.nid);
            ASSERT_TRUE(item);
            // The file name joins the format name and the subject, so the two contacts and the two
            // formats never share a file.
            paths.push_back(dir.file(std::string(sb::FormatName(format)) + info.subject + ".vcf"));
            ASSERT_TRUE(WriteVCard(*reader, *item, paths.back()).ok());
        }
        const auto parsed = writertest::ParseFiles("vcard", paths);
        // parsed[0] is the "Named" contact and parsed[1] the "Tagged" one, following their order
        // in the folder.
        ASSERT_EQ(parsed.size(), 2u);
        for (const auto& p : parsed) EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        const std::pair<const char*, const char*> named[] = {
            {"box", "PO 7"}, {"street", "1 Main St"}, {"city", "Springfield"},
            {"region", "IL"}, {"code", "62701"}, {"country", "USA"}};
        for (const auto& [part, value] : named) EXPECT_EQ(parsed[0].Get(std::string("ADR.work.") + part), value) << part;
        // The CRLF line breaks of the stored text come back as plain line feeds in the label.
        EXPECT_EQ(parsed[0].Get("LABEL;TYPE=work"), "1 Main St\nSpringfield, IL 62701\nUSA");
        const std::pair<const char*, const char*> tagged[] = {
            {"box", ""}, {"street", "2 Elm Rd"}, {"city", "Shelbyville"}, {"region", ""}, {"code", ""}, {"country", ""}};
        for (const auto& [part, value] : tagged) EXPECT_EQ(parsed[1].Get(std::string("ADR.work.") + part), value) << part;
    }
}

}  // namespace series

// Real mail as the store holds it: the date it was sent, not when it was
// copied into the store; the Internet address of a sender and recipients
// whose stored address is a directory name.
TEST(SaveForms, RealMailKeepsItsDateAndInternetAddresses) {
    testsupport::TempDir dir;
    const std::string out = dir.file("out");
    // Saves the whole mailbox once, and every case below reads from that one output directory.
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
    // Every case path lies under "Root - Mailbox/IPM_SUBTREE" in the output directory.
    for (const Case& c : cases) paths.push_back(out + "/Root - Mailbox/IPM_SUBTREE/" + c.file);
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("eml", paths);
    ASSERT_EQ(parsed.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE(parsed[i].errors.empty()) << paths[i] << ": " << parsed[i].errors.front();
        // All values of the field are compared as a list, so an extra header of the same name
        // fails the case.
        EXPECT_EQ(parsed[i].All(cases[i].field), cases[i].values) << cases[i].file << " " << cases[i].field;
    }
}

}  // namespace
