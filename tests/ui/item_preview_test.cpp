// What the preview shows of an item, built from records made here: the kind
// of view, the header band, the attachment names, the Name/Value lists and
// the bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/codepage.h"
#include "store/messaging/item_record.h"
#include "store/pst_class.h"
#include "model/item_preview.h"

namespace {

ItemText Text(const std::u16string& s) {
    std::vector<std::uint8_t> b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

std::string U8(const CString& s) { return platform::Utf16ToUtf8(s); }

std::map<std::string, std::string> AsMap(const std::vector<PreviewProperty>& rows) {
    std::map<std::string, std::string> out;
    for (const auto& r : rows) out[U8(r.name)] = U8(r.value);
    return out;
}

// 1601-01-01 plus the seconds of a Unix time.
std::uint64_t FileTime(std::int64_t unixSeconds) {
    return static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ull;
}

class ItemPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    std::unique_ptr<ItemRecord> Item(std::int32_t type, const std::u16string& messageClass) {
        auto item = std::make_unique<ItemRecord>();
        item->nItemType = type;
        item->PidTagMessageClass = Text(messageClass);
        item->pEnvelope = std::make_unique<EnvelopeRecord>();
        return item;
    }
    PstClass reader;  // no store: the records hold their data
    PreviewRowTexts row{u"Alice <a@example.com>", u"Subject of the row", u"01-Mar-2024"};
};

TEST_F(ItemPreviewTest, TheKindFollowsTheTypeAndTheDistributionListClass) {
    const struct {
        std::int32_t type;
        const char16_t* cls;
        PreviewKind kind;
    } cases[] = {
        {ITEM_TYPE_NOTE, u"IPM.Note", PreviewKind::MailPage},
        {ITEM_TYPE_TASK, u"IPM.Task", PreviewKind::MailPage},
        {ITEM_TYPE_STICKY_NOTE, u"IPM.StickyNote", PreviewKind::MailPage},
        {ITEM_TYPE_ACTIVITY, u"IPM.Activity", PreviewKind::MailPage},
        {ITEM_TYPE_REPORT, u"REPORT.IPM.Note.NDR", PreviewKind::MailPage},
        {ITEM_TYPE_OTHER, u"IPM.Post", PreviewKind::MailPage},
        {ITEM_TYPE_OTHER, u"IPM.DistList", PreviewKind::DistList},
        {ITEM_TYPE_CONTACT, u"IPM.Contact", PreviewKind::Contact},
        {ITEM_TYPE_APPOINTMENT, u"IPM.Appointment", PreviewKind::Appointment},
        // Meeting requests, responses and cancellations are mail.
        {ITEM_TYPE_OTHER, u"IPM.Schedule.Meeting.Request", PreviewKind::MailPage},
        {ITEM_TYPE_OTHER, u"ipm.schedule.meeting.resp.pos", PreviewKind::MailPage},
        {ITEM_TYPE_OTHER, u"IPM.Schedule.Meeting.Canceled", PreviewKind::MailPage},
        {0, u"", PreviewKind::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.cls));
        const ItemPreviewContent content = BuildItemPreview(reader, *Item(c.type, c.cls), row);
        EXPECT_TRUE(content.hasEnvelope);
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.subject, row.subject);
        EXPECT_EQ(content.from, row.from);
        EXPECT_EQ(content.date, row.date);
    }
    // Without an envelope the blank page shows, under the row's texts and a
    // note that says why nothing more does.
    auto bare = Item(ITEM_TYPE_NOTE, u"IPM.Note");
    bare->pEnvelope.reset();
    const ItemPreviewContent unread = BuildItemPreview(reader, *bare, row);
    EXPECT_FALSE(unread.hasEnvelope);
    EXPECT_EQ(unread.subject, row.subject);
    EXPECT_EQ(unread.notes, std::vector<CString>{kUnreadableItemNote});
    EXPECT_EQ(UnreadableItemPreview(row).notes, std::vector<CString>{kUnreadableItemNote});
}

TEST_F(ItemPreviewTest, AttachmentNamesAndTheEmbeddedPartsOfAnHtmlMail) {
    auto item = Item(ITEM_TYPE_NOTE, u"IPM.Note");
    item->pEnvelope->PidTagHtml = std::vector<std::uint8_t>{'<', 'p', '>', 'h', 'i'};
    item->pEnvelope->PidTagDisplayTo = Text(u"Bob");
    auto add = [&](std::optional<std::u16string> longName, std::optional<std::u16string> shortName,
                   std::optional<std::u16string> cid, std::vector<std::uint8_t> data) {
        auto a = std::make_unique<AttachmentRecord>();
        a->PidTagAttachLongFilename = longName;
        a->PidTagAttachFilename = shortName;
        a->PidTagAttachContentId = cid;
        a->PidTagAttachMimeTag = u"image/png";
        a->PidTagAttachMethod = 1;
        a->cbPidTagAttachDataBinary = data.size();
        a->PidTagAttachDataBinary = std::move(data);
        item->attachments.push_back(std::move(a));
    };
    add(u"picture.png", u"PICTUR~1.PNG", u" <img1@host> ", {1, 2, 3});
    add(std::nullopt, u"SHORT.TXT", std::nullopt, {4});
    add(std::nullopt, std::nullopt, u"<img1@host>", {5});  // a second part of the same id: the first stays
    add(u"rtf-body.rtf", std::nullopt, std::nullopt, {6});

    const ItemPreviewContent c = BuildItemPreview(reader, *item, row);
    EXPECT_EQ(c.to, u"Bob");
    EXPECT_EQ(c.attachLabel, u"Attachments: ");
    ASSERT_EQ(c.attachments.size(), 3u);  // the nameless one is not listed
    EXPECT_EQ(c.attachments[0].name, u"picture.png");
    EXPECT_EQ(c.attachments[1].name, u"SHORT.TXT");
    EXPECT_EQ(c.attachments[2].name, u"rtf-body.rtf");
    EXPECT_EQ(c.attachments[2].ordinal, 4u);
    ASSERT_TRUE(c.hasHtml && c.html);
    EXPECT_EQ(*c.html, "<p>hi");
    ASSERT_EQ(c.cidParts.size(), 1u);
    EXPECT_EQ(c.cidParts.at("img1@host").bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(c.cidParts.at("img1@host").mimeType, "image/png");

    // A sticky note lists none.
    item->nItemType = ITEM_TYPE_STICKY_NOTE;
    const ItemPreviewContent note = BuildItemPreview(reader, *item, row);
    EXPECT_TRUE(note.attachments.empty());
    EXPECT_EQ(note.attachLabel, u"");
}

// An uncompressed ("MELA") compressed-RTF value holding `rtf`.
std::vector<std::uint8_t> RtfValue(const std::string& rtf) {
    std::vector<std::uint8_t> value(16);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) value[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, static_cast<std::uint32_t>(rtf.size() + 12));
    put32(4, static_cast<std::uint32_t>(rtf.size()));
    put32(8, 0x414C454D);
    value.insert(value.end(), rtf.begin(), rtf.end());
    return value;
}

// A carved item's note gives the parts it lacks as a save names them, no
// more: its attachments (by its flags), its recipients unless each name of
// its display lists is an address its .eml carries (an appointment's .ics
// carries none), and of its bodies kept apart only the ones lost beside
// those its heap held. An item read from its node, or one whose heap held
// all it names, has no note.
TEST_F(ItemPreviewTest, ACarvedItemsNoteNamesOnlyWhatItsFileLacks) {
    struct Case {
        const char* what;
        bool carved = true;
        std::int32_t type = ITEM_TYPE_NOTE;
        const char16_t* cls = u"IPM.Note";
        std::int32_t flags = 0x01;
        const char16_t* to = nullptr;
        const char16_t* plain = nullptr;
        const char* rtf = nullptr;
        ItemRecord::BodiesKeptApart apart{};
        const char* lacks = nullptr;  // null: no note
    };
    const Case cases[] = {
        {.what = "attachments", .flags = 0x11, .plain = u"body", .lacks = "its attachments"},
        {.what = "no attachments", .plain = u"body"},
        {.what = "read from its node", .carved = false, .flags = 0x10, .to = u"Bob Reader", .apart = {true, true, true}},
        {.what = "names that are addresses", .to = u"bob@example.com; 'ann@example.com' ;"},
        {.what = "a name", .to = u"bob@example.com; Bob Reader", .lacks = "its recipients"},
        {.what = "an appointment's address", .type = ITEM_TYPE_APPOINTMENT, .cls = u"IPM.Appointment",
         .to = u"bob@example.com", .lacks = "its recipients"},
        {.what = "no body in the heap", .apart = {.plain = true}, .lacks = "its body"},
        {.what = "plain body, RTF apart", .plain = u"the text", .apart = {.rtf = true},
         .lacks = "its formatted body (RTF)"},
        {.what = "blank plain body, HTML apart", .plain = u" \r\n", .apart = {.html = true},
         .lacks = "its formatted body (HTML)"},
        {.what = "plain body, RTF and HTML apart", .plain = u"the text", .apart = {false, true, true},
         .lacks = "its formatted body (RTF and HTML)"},
        {.what = "RTF in the heap, plain body apart", .rtf = R"({\rtf1 words})", .apart = {.plain = true},
         .lacks = "its plain-text body"},
        {.what = "no body at all"},
        {.what = "everything", .flags = 0x11, .to = u"Bob Reader", .apart = {true, true, false},
         .lacks = "its attachments, its recipients and its body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto item = Item(c.type, c.cls);
        item->fromCarvedHeap = c.carved;
        item->bodiesKeptApart = c.apart;
        item->pEnvelope->PidTagMessageFlags = c.flags;
        if (c.to) item->pEnvelope->PidTagDisplayTo = Text(c.to);
        // A body kept apart is in the record empty: there by name only.
        if (c.plain || c.apart.plain) item->pEnvelope->PidTagBody = Text(c.plain ? c.plain : u"");
        if (c.apart.html) item->pEnvelope->PidTagHtml = std::vector<std::uint8_t>{};
        if (c.rtf) item->pEnvelope->PidTagRtfCompressed = RtfValue(c.rtf);
        ItemPreviewContent content = BuildItemPreview(reader, *item, row, c.carved);
        EXPECT_TRUE(content.attachments.empty());
        NoteItemDamage(content, {});
        const std::string reason = c.lacks ? std::string("what lies outside its carved heap could not be recovered: ") + c.lacks
                                           : std::string();
        EXPECT_EQ(content.damage, c.lacks ? std::vector<std::string>{reason} : std::vector<std::string>{});
        EXPECT_EQ(content.notes, c.lacks ? std::vector<CString>{kDamagedItemNote + platform::Utf8ToUtf16(reason) + u"."}
                                         : std::vector<CString>{});
    }
}

// A damaged item's reasons, each once, in the order met, after those of
// its record; the note gives them all, as a save's line does.
TEST_F(ItemPreviewTest, ADamagedItemsNoteGivesEveryReason) {
    auto item = Item(ITEM_TYPE_NOTE, u"IPM.Note");
    item->damage = {"block 0x40 fails its CRC"};
    ItemPreviewContent content = BuildItemPreview(reader, *item, row);
    EXPECT_EQ(content.damage, std::vector<std::string>{"block 0x40 fails its CRC"});
    EXPECT_TRUE(content.notes.empty());  // the caller adds what its reads met, then the note
    NoteItemDamage(content, {"block 0x40 fails its CRC", "attachment 1: its data is cut short by a damaged block"});
    EXPECT_EQ(content.notes, std::vector<CString>{CString(kDamagedItemNote) +
                                                  u"block 0x40 fails its CRC; attachment 1: its data is cut short by a "
                                                  u"damaged block."});
    // A whole item gets no note.
    ItemPreviewContent whole = BuildItemPreview(reader, *Item(ITEM_TYPE_NOTE, u"IPM.Note"), row);
    NoteItemDamage(whole, {});
    EXPECT_TRUE(whole.notes.empty());
}

// The panes shown are those with the item's body: a mail's HTML, the HTML
// its RTF carries, else its formatted RTF and its plain text side by side
// (either alone when the other is empty); the list of a contact or an
// appointment with its RTF notes beside it. A meeting message is mail.
TEST_F(ItemPreviewTest, ThePanesShownAreTheOnesWithTheBody) {
    const struct {
        const char* what;
        std::int32_t type;
        const char16_t* cls;
        bool html;
        const char* rtf;  // null: none
        const char16_t* plain;
        PreviewBody body;
    } cases[] = {
        {"HTML and RTF", ITEM_TYPE_NOTE, u"IPM.Note", true, R"({\rtf1 x})", u"x", PreviewBody::Page},
        {"RTF and text", ITEM_TYPE_NOTE, u"IPM.Note", false, R"({\rtf1 \b Hello})", u"Hello",
         PreviewBody::RichAndText},
        {"RTF, blank text", ITEM_TYPE_NOTE, u"IPM.Note", false, R"({\rtf1 \b Hello})", u" \r\n", PreviewBody::Rich},
        {"RTF only", ITEM_TYPE_NOTE, u"IPM.Note", false, R"({\rtf1 \b Hello})", nullptr, PreviewBody::Rich},
        {"empty HTML and text", ITEM_TYPE_NOTE, u"IPM.Note", true, nullptr, u"the text", PreviewBody::Text},
        {"HTML in RTF", ITEM_TYPE_NOTE, u"IPM.Note", false, R"({\rtf1\fromhtml1 {\*\htmltag <p>}hi})", u"hi",
         PreviewBody::Page},
        {"RTF without text", ITEM_TYPE_NOTE, u"IPM.Note", false, R"({\rtf1 \par\~})", u"the text", PreviewBody::Text},
        {"text only", ITEM_TYPE_NOTE, u"IPM.Note", false, nullptr, u"the text", PreviewBody::Text},
        {"nothing", ITEM_TYPE_NOTE, u"IPM.Note", false, nullptr, nullptr, PreviewBody::Text},
        {"contact", ITEM_TYPE_CONTACT, u"IPM.Contact", false, nullptr, u"note", PreviewBody::List},
        // Notes of a line break and a NUL show nothing: no pane for them.
        {"contact with blank notes", ITEM_TYPE_CONTACT, u"IPM.Contact", false, "{\\rtf1 \\par\\u0?}", u"note",
         PreviewBody::List},
        {"contact with notes", ITEM_TYPE_CONTACT, u"IPM.Contact", false, R"({\rtf1 notes})", u"notes",
         PreviewBody::RichAndList},
        {"appointment with notes", ITEM_TYPE_APPOINTMENT, u"IPM.Appointment", false, R"({\rtf1 notes})", nullptr,
         PreviewBody::RichAndList},
        {"meeting request", ITEM_TYPE_OTHER, u"IPM.Schedule.Meeting.Request", false, R"({\rtf1\fromhtml1 x})", u"x",
         PreviewBody::Page},
        {"meeting response", ITEM_TYPE_OTHER, u"IPM.Schedule.Meeting.Resp.Pos", false, R"({\rtf1 Yes})", u"Yes",
         PreviewBody::RichAndText},
        {"distribution list", ITEM_TYPE_OTHER, u"IPM.DistList", false, R"({\rtf1 x})", nullptr, PreviewBody::List},
        {"no kind", 0, u"", false, nullptr, u"x", PreviewBody::Page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto item = Item(c.type, c.cls);
        if (c.html) item->pEnvelope->PidTagHtml = std::vector<std::uint8_t>{'<', 'p', '>', 'x'};
        // With no RTF beside it, the HTML is blank: a value whose data was lost.
        if (c.html && c.plain && c.rtf == nullptr) item->pEnvelope->PidTagHtml = std::vector<std::uint8_t>{' ', '\r', '\n'};
        if (c.rtf) item->pEnvelope->PidTagRtfCompressed = RtfValue(c.rtf);
        if (c.plain) item->pEnvelope->PidTagBody = Text(c.plain);
        const ItemPreviewContent content = BuildItemPreview(reader, *item, row);
        EXPECT_EQ(content.body, c.body);
        EXPECT_TRUE(content.notes.empty());
    }
}

// An attached item is marked as one, so its name can be offered as mail.
TEST_F(ItemPreviewTest, AttachedItemsAreMarked) {
    auto item = Item(ITEM_TYPE_NOTE, u"IPM.Note");
    for (std::int32_t method : {1, kAttachMethodEmbedded}) {
        auto a = std::make_unique<AttachmentRecord>();
        a->PidTagAttachLongFilename = method == 1 ? u"data.bin" : u"Forwarded mail";
        a->PidTagAttachMethod = method;
        item->attachments.push_back(std::move(a));
    }
    const ItemPreviewContent c = BuildItemPreview(reader, *item, row);
    ASSERT_EQ(c.attachments.size(), 2u);
    EXPECT_FALSE(c.attachments[0].embedded);
    EXPECT_TRUE(c.attachments[1].embedded);
    // An attached item that cannot be read for its type is offered as mail.
    EXPECT_EQ(c.attachments[0].itemExtension, "");
    EXPECT_EQ(c.attachments[1].itemExtension, ".eml");
}

TEST_F(ItemPreviewTest, AMailWithoutHtmlGivesItsRtfReadAndItsText) {
    auto item = Item(ITEM_TYPE_NOTE, u"IPM.Note");
    item->pEnvelope->PidTagBody = Text(u"plain text");
    // An uncompressed ("MELA") value whose RAWSIZE claims more than it holds.
    const std::string rtf = "{\\rtf1\\ansi Hello RTF\\par}";
    std::vector<std::uint8_t> value(16);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) value[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, static_cast<std::uint32_t>(rtf.size() + 12));
    put32(4, 4096);  // RAWSIZE past the data
    put32(8, 0x414C454D);
    value.insert(value.end(), rtf.begin(), rtf.end());
    item->pEnvelope->PidTagRtfCompressed = value;

    const ItemPreviewContent c = BuildItemPreview(reader, *item, row);
    EXPECT_FALSE(c.hasHtml);
    EXPECT_EQ(c.plainText, u"plain text");
    ASSERT_TRUE(c.rtf);
    EXPECT_EQ(U8(c.rtf->text), "Hello RTF\n");
}

TEST_F(ItemPreviewTest, ContactRowsKeepDatesBefore1970) {
    auto item = Item(ITEM_TYPE_CONTACT, u"IPM.Contact");
    item->pContact = std::make_unique<ContactRecord>();
    ContactRecord& c = *item->pContact;
    c.PidTagGivenName = Text(u"Otto");
    c.PidTagSurname = Text(u"Alt");
    c.Property8011 = Text(u"otto@example.com");
    c.PidTagBirthday = FileTime(-468633600);            // 1955-02-25 00:00 UTC
    c.PidTagWeddingAnniversary = FileTime(-86400 * 3);  // 1969-12-29
    item->pEnvelope->PidTagBody = Text(u"a note");

    std::vector<PreviewProperty> rows = ContactProperties(*item);
    ASSERT_EQ(rows.size(), 54u);
    EXPECT_EQ(U8(rows.front().name), "Full Name");
    EXPECT_EQ(U8(rows.back().name), "Internet Free Busy Address");
    auto m = AsMap(rows);
    EXPECT_EQ(m["Full Name"], "Otto Alt ");
    EXPECT_EQ(m["Email Address1"], "otto@example.com");
    EXPECT_EQ(m["Note"], "a note");
    EXPECT_EQ(m["Birthday"], "1955,02,25");
    EXPECT_EQ(m["Wedding Anniversary"], "1969,12,29");

    // A birthday no calendar holds reads "Unknown"; an anniversary stays empty.
    c.PidTagBirthday = 0x8000000000000000ull;
    c.PidTagWeddingAnniversary = 0x8000000000000000ull;
    m = AsMap(ContactProperties(*item));
    EXPECT_EQ(m["Birthday"], "Unknown");
    EXPECT_EQ(m["Wedding Anniversary"], "");

    item->pContact.reset();
    EXPECT_TRUE(ContactProperties(*item).empty());
    // The preview still lists the name and the note of such a contact.
    const ItemPreviewContent lost = BuildItemPreview(reader, *item, row);
    ASSERT_EQ(lost.properties.size(), 2u);
    EXPECT_EQ(U8(lost.properties[0].name), "Full Name");
    EXPECT_EQ(U8(lost.properties[1].name), "Note");
    EXPECT_EQ(U8(lost.properties[1].value), "a note");
}

TEST_F(ItemPreviewTest, AppointmentRowsAndTheirFallbacks) {
    auto item = Item(ITEM_TYPE_APPOINTMENT, u"IPM.Appointment");
    item->pSchedule = std::make_unique<ScheduleRecord>();
    ScheduleRecord& s = *item->pSchedule;
    s.PidLidAppointmentStartWhole = FileTime(1709287200);  // 2024-03-01 10:00 UTC
    s.PidLidAppointmentEndWhole = FileTime(-3600);         // 1969-12-31 23:00 UTC
    s.PidLidBusyStatus = 1;
    s.PidLidAppointmentColor = 10;
    s.PidLidReminderSet = 1;
    s.PidLidReminderDelta = 15;
    item->pEnvelope->PidTagSubject = std::make_unique<SubjectRecord>();
    item->pEnvelope->PidTagSubject->text = Text(u"Meeting");
    item->PidTagCreationTime = FileTime(1709287200);

    auto m = AsMap(AppointmentProperties(*item));
    EXPECT_EQ(m.size(), 12u);
    EXPECT_EQ(m["Appointment Start"], "20240301T100000");
    EXPECT_EQ(m["Appointment End"], "19691231T230000");
    EXPECT_EQ(m["Show As"], "STATUS:TENTATIVE");
    EXPECT_EQ(m["Label"], "CATEGORIES:PHONE-CALL");
    EXPECT_EQ(m["Alarm Minutes"], "15");
    EXPECT_EQ(m["Importance"], "");
    EXPECT_EQ(m["Summary"], "Meeting");
    EXPECT_EQ(m["Date Created"], "20240301T1000Z");
    EXPECT_EQ(m["Modify date"], "");

    s.PidLidBusyStatus = 7;
    s.PidLidAppointmentColor = 11;
    s.PidLidReminderSet = 0;
    m = AsMap(AppointmentProperties(*item));
    EXPECT_EQ(m["Show As"], "");
    EXPECT_EQ(m["Label"], "");
    EXPECT_EQ(m["Alarm Minutes"], "");

    // Without schedule properties, the rows of the envelope and the record stay.
    item->pSchedule.reset();
    const auto rows = AppointmentProperties(*item);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(U8(rows[0].name), "Importance");
    EXPECT_EQ(U8(rows[4].name), "Modify date");
}

TEST_F(ItemPreviewTest, DistributionListMembersInOrder) {
    auto item = Item(ITEM_TYPE_OTHER, u"IPM.DistList");
    for (const char16_t* name : {u"A", u"B", u"C"})
        item->PidLidDistributionListOneOffMembers.push_back(
            {name, u"SMTP", std::u16string(name) + u"@example.com", u"Incoming Member"});
    // Without members the list says that none could be read.
    auto empty = Item(ITEM_TYPE_OTHER, u"IPM.DistList");
    const ItemPreviewContent none = BuildItemPreview(reader, *empty, row);
    ASSERT_EQ(none.properties.size(), 2u);
    EXPECT_EQ(U8(none.properties[1].name), "Members");
    EXPECT_EQ(U8(none.properties[1].value), "none could be read");

    const ItemPreviewContent c = BuildItemPreview(reader, *item, row);
    ASSERT_EQ(c.properties.size(), 3u);
    EXPECT_EQ(U8(c.properties[0].name), "A");
    EXPECT_EQ(U8(c.properties[0].value), "SMTP A@example.com Incoming Member");
    EXPECT_EQ(U8(c.properties[2].name), "C");
}

}  // namespace
