// Property rows into item records: the item types, the subject, what
// attachment rows may fill, the forms of short or odd values, and the parsers
// of one-off members, voting options and multi-valued strings.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/codepage.h"
#include "store/messaging/one_off_members.h"
#include "store/pst_class.h"
#include "storebuilder/content.h"
#include "storebuilder/property.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes U16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}
Bytes Narrow(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
Bytes Le64(std::uint64_t v) {
    Bytes b = Le32(static_cast<std::uint32_t>(v)), h = Le32(static_cast<std::uint32_t>(v >> 32));
    b.insert(b.end(), h.begin(), h.end());
    return b;
}

PropertyValue V(std::int32_t id, Bytes bytes, std::uint32_t type = 0) {
    PropertyValue v;
    v.nPropId = id;
    v.cbData = bytes.size();
    v.pData = std::move(bytes);
    v.nPropType = type;
    return v;
}
// A value held in a subnode that was not read: no bytes, the subnode's id as its type.
PropertyValue Unread(std::int32_t id, std::uint32_t nid) {
    PropertyValue v;
    v.nPropId = id;
    v.nPropType = nid;
    return v;
}

PropertyRows Rows(std::vector<std::vector<PropertyValue>> rows) {
    PropertyRows out;
    for (auto& r : rows) {
        PropertyRow row;
        row.nRows = static_cast<std::int32_t>(rows.size());
        row.ppValues = std::move(r);
        row.nValues = static_cast<std::int32_t>(row.ppValues.size());
        out.push_back(std::move(row));
    }
    return out;
}

std::unique_ptr<ItemRecord> Map(PstClass& reader, std::vector<PropertyValue> values) {
    auto r = std::make_unique<ItemRecord>();
    PropertyRows rows = Rows({std::move(values)});
    EXPECT_EQ(reader.BuildItemRecord(rows, r.get()), 0);
    return r;
}

TEST(ItemType, MessageAndContainerClasses) {
    const struct {
        const char16_t* cls;
        std::int32_t type;
    } messageClasses[] = {
        {u"IPM.Note", ITEM_TYPE_NOTE},        {u"ipm.NOTE", ITEM_TYPE_NOTE},
        {u"IPM.Note.SMIME", ITEM_TYPE_OTHER}, {u"IPM.TaskRequest", ITEM_TYPE_TASK},
        {u"REPORT.IPM.Note.NDR", ITEM_TYPE_REPORT}, {u"IPM.DistList", ITEM_TYPE_OTHER},
        {u"IPM.StickyNote", ITEM_TYPE_STICKY_NOTE}, {u"IPM.Contact.Custom", ITEM_TYPE_CONTACT},
        {u"IPM.Activity", ITEM_TYPE_ACTIVITY}, {u"IPM.Appointment", ITEM_TYPE_APPOINTMENT},
        // Neither an empty class nor one that stops inside a literal is a sticky note.
        {u"", ITEM_TYPE_OTHER},               {u"IPM", ITEM_TYPE_OTHER},
        {u"IPM.Sticky", ITEM_TYPE_OTHER},     {u"IPM.Not", ITEM_TYPE_OTHER},
    };
    for (const auto& c : messageClasses) EXPECT_EQ(ItemTypeOfMessageClass(c.cls), c.type) << platform::Utf16ToUtf8(c.cls);
    const struct {
        const char16_t* cls;
        std::int32_t type;
    } containerClasses[] = {
        {u"IPF.Note", ITEM_TYPE_NOTE},     {u"IPF.Contact", ITEM_TYPE_CONTACT},
        {u"IPF.Journal", ITEM_TYPE_ACTIVITY}, {u"IPF.Appointment", ITEM_TYPE_APPOINTMENT},
        {u"IPF.StickyNote", ITEM_TYPE_STICKY_NOTE}, {u"IPF.Task", ITEM_TYPE_TASK},
        {u"IPF.Note.OutlookHomepage", ITEM_TYPE_NOTE}, {u"ipf.note", ITEM_TYPE_OTHER},
        {u"IPF.Not", ITEM_TYPE_OTHER},     {u"", ITEM_TYPE_OTHER},
    };
    for (const auto& c : containerClasses)
        EXPECT_EQ(ItemTypeOfContainerClass(c.cls), c.type) << platform::Utf16ToUtf8(c.cls);
}

TEST(ItemMapping, ClassesFirstMessageClassWinsEveryContainerClassReplaces) {
    PstClass unicode;
    auto r = Map(unicode, {V(0x001A, U16(u"IPM.Contact")), V(0x001A, U16(u"IPM.Note"))});
    EXPECT_EQ(r->Text8(r->PidTagMessageClass), "IPM.Contact");
    EXPECT_EQ(r->nItemType, ITEM_TYPE_CONTACT);
    r = Map(unicode, {V(0x3613, U16(u"IPF.Task")), V(0x3613, U16(u"IPF.Contact"))});
    EXPECT_EQ(r->Text8(r->PidTagMessageClass), "IPF.Contact");
    EXPECT_EQ(r->nItemType, ITEM_TYPE_CONTACT);
    Pst32Class ansi;
    r = Map(ansi, {V(0x001A, Narrow("IPM.StickyNote"))});
    EXPECT_FALSE(r->bUnicodeText);
    EXPECT_EQ(r->nItemType, ITEM_TYPE_STICKY_NOTE);
}

// Only a leading 0x01 marks a reply or forward prefix; a subject whose first
// letter is not ASCII keeps every character.
TEST(ItemMapping, SubjectSplitsOnlyOnThePrefixMarker) {
    PstClass unicode;
    Pst32Class ansi;
    const struct {
        PstClass* reader;
        Bytes value;
        std::uint32_t control, prefix;
        std::u16string text;
    } cases[] = {
        {&unicode, U16(u"\u0001\u0004RE: Hello"), 1, 4, u"RE: Hello"},
        {&unicode, U16(u"\u0416\u0443\u0440\u043d\u0430\u043b"), 0, 0, u"\u0416\u0443\u0440\u043d\u0430\u043b"},
        {&unicode, U16(u"\u00c9t\u00e9"), 0, 0, u"\u00c9t\u00e9"},
        {&unicode, U16(u"Plain"), 0, 0, u"Plain"},
        {&unicode, U16(u"\u0001"), 1, 0, u""},
        {&ansi, Bytes{0x01, 0x04, 'R', 'E', ':', ' ', 'x'}, 1, 4, u"RE: x"},
        {&ansi, Bytes{0xC9, 't', 0xE9}, 0, 0, u"\u00c9t\u00e9"},
    };
    for (const auto& c : cases) {
        auto r = Map(*c.reader, {V(0x0037, c.value)});
        ASSERT_TRUE(r->pEnvelope && r->pEnvelope->PidTagSubject);
        const SubjectRecord& s = *r->pEnvelope->PidTagSubject;
        EXPECT_EQ(s.controlByte, c.control);
        EXPECT_EQ(s.prefixLength, c.prefix);
        EXPECT_EQ(r->Text16(s.text), c.text);
    }
    auto r = Map(unicode, {V(0x0037, U16(u"Old")), V(0x0037, {})});
    ASSERT_TRUE(r->pEnvelope);
    EXPECT_FALSE(r->pEnvelope->PidTagSubject);  // an empty subject replaces the earlier one with none
}

// Values too short for their form leave the field alone; a boolean is its
// first byte; a Unicode text's odd last byte is no character.
TEST(ItemMapping, ShortAndOddValues) {
    PstClass unicode;
    auto r = Map(unicode, {V(0x3007, Bytes{1, 2, 3, 4}), V(0x3008, Le64(0x01D9000000000000ull)),
                           V(0x0E07, Bytes{1, 2}), V(0x0063, Bytes{0x00, 0x01, 0x00, 0x00}),
                           V(0x0E1F, Bytes{0x01, 0x00, 0x00, 0x00}), V(0x3004, Bytes{'H', 0, 'i', 0, 'X'}),
                           V(0x0002, Bytes{0, 0, 0, 0}), V(0x8102, Le64(0x3FE0000000000000ull))});
    EXPECT_FALSE(r->PidTagCreationTime);
    EXPECT_EQ(r->PidTagLastModificationTime, 0x01D9000000000000ull);
    ASSERT_TRUE(r->pEnvelope);
    EXPECT_EQ(r->pEnvelope->PidTagMessageFlags, 0);
    EXPECT_EQ(r->PidTagResponseRequested, 0);
    EXPECT_EQ(r->pEnvelope->PidTagRtfInSync, 1);
    EXPECT_EQ(r->Text16(r->PidTagComment), u"Hi");
    EXPECT_EQ(r->pEnvelope->PidTagAlternateRecipientAllowed, -1);
    EXPECT_EQ(r->pEnvelope->PidLidPercentComplete, 0.5);
}

TEST(ItemMapping, DerivedForms) {
    PstClass unicode;
    Bytes changeList{22};
    for (int i = 0; i < 22; ++i) changeList.push_back(static_cast<std::uint8_t>(0xA0 + i));
    // Two children: count, offsets 12 and 18, then "Ann" and "Bob".
    Bytes children = Le32(2);
    for (std::uint32_t o : {12u, 18u}) {
        const Bytes b = Le32(o);
        children.insert(children.end(), b.begin(), b.end());
    }
    for (const Bytes& b : {U16(u"Ann"), U16(u"Bob")}) children.insert(children.end(), b.begin(), b.end());
    auto r = Map(unicode, {V(0x0071, Bytes{0x01, 0xAB, 0x00}), V(0x65E3, changeList), V(0x3A58, children),
                           V(0x853A, children), V(0x1009, {}), V(0x7C07, Bytes(10, 7))});
    ASSERT_TRUE(r->pEnvelope && r->pEnvelope->PidTagConversationIndex);
    EXPECT_EQ(*r->pEnvelope->PidTagConversationIndex, u"01AB00");
    ASSERT_TRUE(r->PidTagRecordKey);
    EXPECT_EQ(*r->PidTagRecordKey, Bytes(changeList.begin() + 1, changeList.begin() + 17));
    ASSERT_TRUE(r->pContact);
    EXPECT_EQ(r->Text16(r->pContact->PidTagChildrensNames), u"Ann");
    EXPECT_EQ(r->PidLidContacts, (std::vector<std::u16string>{u"Ann", u"Bob"}));
    EXPECT_FALSE(r->pEnvelope->PidTagRtfCompressed);  // an empty compressed RTF is none
    ASSERT_TRUE(r->pStore);
    EXPECT_FALSE(r->pStore->Property7C07);  // shorter than 24 bytes
}

TEST(ItemMapping, DroppedValuesAreReleasedKeptOnesStay) {
    PstClass unicode;
    auto r = std::make_unique<ItemRecord>();
    PropertyRows rows = Rows({{V(0x300C, Bytes{1, 2}), V(0x0C1A, U16(u"Sender")), V(0x1000, U16(u"Body"))}});
    ASSERT_EQ(unicode.BuildItemRecord(rows, r.get()), 0);
    EXPECT_FALSE(rows[0].ppValues[0].pData);  // not kept: released
    EXPECT_TRUE(rows[0].ppValues[1].pData);   // recognised and left alone
    EXPECT_TRUE(rows[0].ppValues[2].pData);   // kept: the record has its own copy
    EXPECT_EQ(r->Text16(r->pEnvelope->PidTagBody), u"Body");
    EXPECT_EQ(unicode.BuildItemRecord(rows, nullptr), -1);
}

// An attachment object's rows fill the attachment at the cursor and nothing
// of the message; table rows fill one attachment each; the stored attachment
// size never replaces the data's own length.
TEST(ItemMapping, AttachmentRowsFillOnlyTheirAttachment) {
    PstClass unicode;
    auto r = Map(unicode, {V(0x3007, Le64(100)), V(0x3001, U16(u"Message name")), V(0x3704, U16(u"x.txt"))});
    EXPECT_TRUE(r->attachments.empty());
    for (int i = 0; i < 2; ++i) r->attachments.push_back(std::make_unique<AttachmentRecord>());

    r->pAttachCursor = r->attachments[0].get();
    PropertyRows table = Rows({{V(0x0E20, Le32(10)), V(0x3704, U16(u"A.TXT")), V(0x67F2, Le32(0x8025))},
                               {V(0x3704, U16(u"B.TXT")), V(0x67F2, Le32(0x8045))}});
    ASSERT_EQ(unicode.BuildItemRecord(table, r.get()), 0);
    EXPECT_EQ(r->attachments[0]->PidTagAttachFilename, u"A.TXT");
    EXPECT_EQ(r->attachments[0]->PidTagLtpRowId, 0x8025u);
    EXPECT_EQ(r->attachments[1]->PidTagAttachFilename, u"B.TXT");
    EXPECT_EQ(r->attachments[1]->PidTagLtpRowId, 0x8045u);

    r->pAttachCursor = r->attachments[0].get();
    PropertyRows object = Rows({{V(0x3001, U16(u"Shown name")), V(0x3701, Bytes{1, 2, 3}), V(0x0E20, Le32(999)),
                                 V(0x3007, Le64(200)), V(0x0037, U16(u"Not the subject")), V(0x7FFE, Bytes{1, 0, 0, 0})}});
    ASSERT_EQ(unicode.BuildItemRecord(object, r.get()), 0);
    const AttachmentRecord& a = *r->attachments[0];
    EXPECT_EQ(a.PidTagAttachLongFilename, u"Shown name");
    EXPECT_EQ(a.bLongFilenameIsDisplayName, 1);
    EXPECT_EQ(a.PidTagAttachDataBinary, (Bytes{1, 2, 3}));
    EXPECT_EQ(a.cbPidTagAttachDataBinary, 3u);
    EXPECT_EQ(a.PidTagAttachSize, 999);
    EXPECT_EQ(a.PidTagAttachmentHidden, 1);
    EXPECT_EQ(r->PidTagCreationTime, 100u);
    EXPECT_FALSE(r->pEnvelope);

    r->pAttachCursor = r->attachments[1].get();
    PropertyRows second = Rows({{V(0x3707, U16(u"Long name.txt")), Unread(0x3701, 0x801F), V(0x3001, U16(u"Later"))}});
    ASSERT_EQ(unicode.BuildItemRecord(second, r.get()), 0);
    EXPECT_EQ(r->attachments[1]->PidTagAttachLongFilename, u"Long name.txt");
    EXPECT_EQ(r->attachments[1]->bLongFilenameIsDisplayName, 0);
    EXPECT_EQ(r->attachments[1]->nidAttachData, 0x801Fu);
    EXPECT_FALSE(r->attachments[1]->PidTagAttachDataBinary);

    // ANSI stores: attachment names are code-page text, kept as UTF-16.
    Pst32Class ansi;
    auto n = std::make_unique<ItemRecord>();
    n->attachments.push_back(std::make_unique<AttachmentRecord>());
    n->pAttachCursor = n->attachments[0].get();
    PropertyRows narrow = Rows({{V(0x3707, Bytes{'K', 0xF6, 'l', 'n', '.', 't', 'x', 't', 0}, 0x001E)}});
    ASSERT_EQ(ansi.BuildItemRecord(narrow, n.get()), 0);
    EXPECT_EQ(n->attachments[0]->PidTagAttachLongFilename, u"K\u00f6ln.txt");
}

// Every record owns its lists: two records never see each other's members.
TEST(ItemMapping, EachRecordOwnsItsMemberLists) {
    PstClass unicode;
    const storebuilder::Bytes members = storebuilder::MultiBinaryProp(
        0, {storebuilder::OneOffEntryId(u"Bob", u"bob@example.com"), storebuilder::OneOffEntryId(u"Carol", u"carol@example.com")})
                                         .value;
    auto a = Map(unicode, {V(0x8054, Bytes(members.begin(), members.end()))});
    auto b = Map(unicode, {V(0x8054, Bytes(members.begin(), members.end()))});
    ASSERT_EQ(a->PidLidDistributionListOneOffMembers.size(), 2u);
    ASSERT_EQ(b->PidLidDistributionListOneOffMembers.size(), 2u);
    EXPECT_EQ(a->PidLidDistributionListOneOffMembers[1].displayName, u"Carol");
    EXPECT_EQ(a->PidLidDistributionListOneOffMembers[1].addressType, u"SMTP");
    EXPECT_EQ(a->PidLidDistributionListOneOffMembers[1].emailAddress, u"carol@example.com");
    EXPECT_EQ(a->PidLidDistributionListOneOffMembers[1].memberTag, u"Incoming Member");
    EXPECT_EQ(FreeItemRecord(std::move(a)), 1);
    EXPECT_EQ(b->PidLidDistributionListOneOffMembers.size(), 2u);
    EXPECT_EQ(FreeItemRecord(nullptr), 1);
}

Bytes VerbName(const std::u16string& name) {
    Bytes b{static_cast<std::uint8_t>(name.size())};
    const Bytes t = U16(name);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

TEST(ItemParsers, VerbStream) {
    Bytes stream{0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x01};
    for (const char16_t* n : {u"Reply", u"Reply", u"Reply to Folder", u"Reply to Folder", u"Yes", u"Yes", u"No",
                              u"No", u"Maybe", u"Maybe"}) {
        const Bytes v = VerbName(n);
        stream.insert(stream.end(), v.begin(), v.end());
    }
    EXPECT_EQ(PstClass::ParseVerbStream(stream), u"Yes,No,Maybe");
    Bytes other = stream;
    other[6] = 0x05;  // another version after the last all-ones word
    EXPECT_EQ(PstClass::ParseVerbStream(other), u"");
    EXPECT_EQ(PstClass::ParseVerbStream(Bytes{1, 2, 3}), u"");
    // Names that run past the end are cut there, never read beyond: "Mayb"
    // no longer pairs with "Maybe", and the last name has no partner.
    Bytes cut(stream.begin(), stream.end() - 2);
    cut.push_back(200);
    EXPECT_EQ(PstClass::ParseVerbStream(cut), u"Yes,No,Maybe");
}

TEST(ItemParsers, MultiStringsAndOneOffsStayInsideTheValue) {
    // Offsets out of order, past the end, or naming one range again and again
    // give nothing more than the value holds.
    Bytes v = Le32(6);
    for (std::uint32_t o : {28u, 32u, 28u, 32u, 1000u, 30u}) {
        const Bytes b = Le32(o);
        v.insert(v.end(), b.begin(), b.end());
    }
    const Bytes text = U16(u"abcd");
    v.insert(v.end(), text.begin(), text.end());
    std::vector<std::u16string> strings;
    PstClass::SplitMultiString(v, strings);
    EXPECT_EQ(strings, (std::vector<std::u16string>{u"ab"}));
    strings.clear();
    PstClass::SplitMultiString(Le32(0x40000000), strings);  // a count the value cannot hold
    PstClass::SplitMultiString(Bytes{1, 0}, strings);
    EXPECT_TRUE(strings.empty());

    std::vector<OneOffMember> members;
    Bytes truncated = storebuilder::MultiBinaryProp(0, {storebuilder::OneOffEntryId(u"Dave", u"dave@example.com")}).value;
    truncated.resize(truncated.size() - 10);  // the address runs to the value's end
    PstClass::ParseOneOffMembers(truncated, u"tag", members);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].displayName, u"Dave");
    EXPECT_EQ(members[0].emailAddress, u"dave@example");
    PstClass::ParseOneOffMembers(Le32(5), u"tag", members);
    EXPECT_EQ(members.size(), 1u);
}

// A list's members by PidLidDistributionListMembers and, at the same place,
// PidLidDistributionListOneOffMembers: the one-off of the second list names
// a contact member; a one-off of the first list (also wrapped) stands for
// itself; a contact with no one-off beside it, or bytes that are no entry
// id, give no member.
TEST(ItemMapping, DistributionListMembersByEntryIdAndOneOff) {
    namespace sb = storebuilder;
    const Bytes dave = sb::OneOffEntryId(u"Dave", u"dave@example.com");
    const Bytes erika = sb::OneOffEntryId(u"Erika", u"erika@example.com");
    const Bytes wrappedUid = {0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11,
                              0xA4, 0xA9, 0x00, 0xAA, 0x00, 0x47, 0xFA, 0xA4};
    auto wrapped = [&](std::uint8_t type, const Bytes& inner) {
        Bytes b(4, 0);
        b.insert(b.end(), wrappedUid.begin(), wrappedUid.end());
        b.push_back(type);
        b.insert(b.end(), inner.begin(), inner.end());
        return b;
    };
    const Bytes contact = wrapped(0xC3, Bytes(24, 0x11));
    const Bytes wrappedDave = wrapped(0x00, dave);
    Bytes cut = dave;
    cut.resize(20);
    auto multi = [](const std::vector<Bytes>& v) {
        const Bytes b = sb::MultiBinaryProp(0, std::vector<sb::Bytes>(v.begin(), v.end())).value;
        return Bytes(b.begin(), b.end());
    };
    struct Case {
        const char* what;
        std::vector<Bytes> members, oneOffs;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {"contact named by its one-off", {dave, contact}, {dave, erika}, {u"Dave", u"Erika"}},
        {"members without one-offs", {dave, wrappedDave}, {}, {u"Dave", u"Dave"}},
        {"a contact without a one-off", {contact, dave}, {}, {u"Dave"}},
        {"more one-offs than members", {dave}, {dave, erika}, {u"Dave", u"Erika"}},
        {"bytes that are no entry id", {cut, Bytes(3, 0)}, {cut}, {}},
    };
    PstClass unicode;
    for (const Case& c : cases) {
        std::vector<PropertyValue> values;
        if (!c.members.empty()) values.push_back(V(0x8055, multi(c.members)));
        if (!c.oneOffs.empty()) values.push_back(V(0x8054, multi(c.oneOffs)));
        const auto record = Map(unicode, std::move(values));
        std::vector<std::u16string> names;
        for (const OneOffMember& m : DistributionListMembers(*record)) {
            names.push_back(m.displayName);
            EXPECT_EQ(m.addressType, u"SMTP") << c.what;
        }
        EXPECT_EQ(names, c.names) << c.what;
    }
}

}  // namespace
