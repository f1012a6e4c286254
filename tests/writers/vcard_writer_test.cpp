// The vCard writer on hand-built contact records, read back by vobject.
#include "writers/vcard_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/filetime.h"
#include "store/pst_class.h"
#include "writer_support.h"
#include "writers/contact_picture.h"
#include "writers/writer_context.h"

using writertest::AsParsed;
using writertest::FileTimeOf;
using writertest::ReadFile;
using writertest::Utf16Text;

namespace {

// Used both for the SCOPED_TRACE label and for the expected value compared with what the parser
// reads back.
std::string Utf8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// Builds the card in memory with a fresh WriteContext on each call, so notes and byte budgets
// never carry over from one card to the next. It yields no value when BuildVCard fails, and the
// error text is dropped.
std::optional<std::string> Card(PstClass& reader, const ItemRecord& item) {
    WriteContext context(reader);
    std::string error;
    return BuildVCard(context, item, &error);
}

// The longest physical line of a file, in octets, without its CR LF.
std::size_t LongestLine(const std::string& text) {
    // Only lines ended by CR LF are measured; any text after the last CR LF is not. For example,
    // "ab\r\ncde\r\n" finds ends at 2 and 7 and returns 3.
    std::size_t longest = 0, start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        longest = std::max(longest, end - start);
    return longest;
}

// A contact whose every text field of interest holds `value`, stored as a
// Unicode store (UTF-16) or an ANSI store (code-page bytes) holds text.
std::unique_ptr<ItemRecord> ContactHolding(const ItemText& value, bool unicode = true) {
    auto r = std::make_unique<ItemRecord>();
    r->bUnicodeText = unicode;
    r->nItemType = ITEM_TYPE_CONTACT;
    r->pContact = std::make_unique<ContactRecord>();
    ContactRecord& c = *r->pContact;
    // These ten fields, together with the body set below, are the ones the parsed-name list in
    // HostileValuesComeBackExactlyInOneCard reads back.
    for (ItemText* f : {&c.PidTagSurname, &c.PidTagGivenName, &c.PidTagCompanyName, &c.PidTagDepartmentName,
                        &c.PidTagNickname, &c.PidTagHomeTelephoneNumber, &c.PidTagTitle, &c.PidLidHomeAddress,
                        &c.PidTagHomeAddressStreet, &c.PidLidEmail1OriginalDisplayName})
        *f = value;
    r->pEnvelope = std::make_unique<EnvelopeRecord>();
    r->pEnvelope->PidTagBody = value;
    return r;
}

// Each value tries to break out of its property or its card: separators, an embedded END:VCARD
// with bare LF or CR LF, backslash escapes, a character outside the BMP, quotes and a tab, and
// long text. Each must still give exactly one card with short lines and the value intact.
TEST(VCardWriter, HostileValuesComeBackExactlyInOneCard) {
    // Each round adds 11 UTF-16 units, so the loop stops at 308. Its 2- and 3-byte UTF-8
    // characters make the written lines need folding well past 75 octets.
    const std::u16string longText = [] {
        std::u16string s;
        while (s.size() < 300) s += u"Gr\u00fc\u00dfe \u65e5\u672c\u8a9e, ";
        return s;
    }();
    const std::u16string values[] = {
        u"Smith, Jr",
        u"A;B",
        u"x\nEND:VCARD\nBEGIN:VCARD\nFN:Mallory",
        u"x\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Mallory;;;;",
        u"C:\\dir\\new \\, \\; \\n",
        u"\u65e5\u672c\u8a9e \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u0420\u0443\u0441\u0441\u043a\u0438\u0439 "
        u"\u05e2\u05d1\u05e8\u05d9\u05ea \U0001F600",
        u"a: \"quoted\"\ttab",
        longText,
    };
    testsupport::TempDir dir;
    PstClass reader;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        auto record = ContactHolding(Utf16Text(values[i]));
        const WriteResult w = WriteVCard(reader, *record, dir.file(std::to_string(i) + ".vcf"));
        ASSERT_TRUE(w.ok()) << i;
        // Every physical line is held to 75 octets, not counting its CR LF, whatever the value's
        // length or encoding.
        EXPECT_LE(LongestLine(ReadFile(w.path)), 75u) << i;
        paths.push_back(w.path);
    }
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("vcard", paths);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(Utf8(values[i]));
        const writertest::Parsed& p = parsed[i];
        EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_EQ(p.count, 1);
        const std::string v = AsParsed(Utf8(values[i]));
        for (const char* name : {"N.family", "N.given", "ORG.0", "ORG.1", "NICKNAME", "TEL;TYPE=home,voice", "TITLE",
                                 "LABEL;TYPE=home", "ADR.home.street", "NOTE", "EMAIL"})
            EXPECT_EQ(p.Get(name), v) << name;
        // FN joins the given name and the surname with one blank, and both hold v here.
        EXPECT_EQ(p.Get("FN"), v + " " + v);
        EXPECT_EQ(p.Get("VERSION"), "3.0");
    }
}

// The same name read from a Unicode store and from an ANSI store must give byte-identical cards.
TEST(VCardWriter, BothRecordKindsGiveTheSameCard) {
    // "Müller, Jörg" as a Unicode store and as a Windows-1252 store hold it.
    auto wide = ContactHolding(Utf16Text(u"M\u00fcller, J\u00f6rg"));
    auto ansi = ContactHolding(writertest::AnsiText("M\xfcller, J\xf6rg"), false);
    PstClass unicodeReader;
    Pst32Class ansiReader;
    const auto a = Card(unicodeReader, *wide);
    const auto b = Card(ansiReader, *ansi);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // The comma in the family name comes out escaped as "\,", and ü and ö come out as their UTF-8
    // octets.
    EXPECT_NE(a->find("N:M\xc3\xbcller\\, J\xc3\xb6rg;"), std::string::npos) << *a;
}

// N is always written with its five components, even when all are empty. FN falls back to the
// subject when there are no name parts, and is written empty when there is nothing at all.
TEST(VCardWriter, NameLinesAreAlwaysWritten) {
    PstClass reader;
    struct Case {
        const char* label;
        std::u16string surname, given, subject;
        const char* n;
        const char* fn;
    };
    const Case cases[] = {
        {"surname only", u"Doe", u"", u"", "N:Doe;;;;", "FN:Doe"},
        {"given only", u"", u"Jane", u"", "N:;Jane;;;", "FN:Jane"},
        {"no name parts: the subject", u"", u"", u"Jane Doe", "N:;;;;", "FN:Jane Doe"},
        {"nothing at all", u"", u"", u"", "N:;;;;", "FN:"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        ItemRecord r;
        r.pContact = std::make_unique<ContactRecord>();
        if (!k.surname.empty()) r.pContact->PidTagSurname = Utf16Text(k.surname);
        if (!k.given.empty()) r.pContact->PidTagGivenName = Utf16Text(k.given);
        if (!k.subject.empty()) {
            r.pEnvelope = std::make_unique<EnvelopeRecord>();
            r.pEnvelope->PidTagSubject = std::make_unique<SubjectRecord>();
            r.pEnvelope->PidTagSubject->text = Utf16Text(k.subject);
        }
        const auto card = Card(reader, r);
        ASSERT_TRUE(card);
        EXPECT_NE(card->find(std::string("\r\n") + k.n + "\r\n"), std::string::npos) << *card;
        EXPECT_NE(card->find(std::string("\r\n") + k.fn + "\r\n"), std::string::npos) << *card;
    }
}

// The two zones lie on opposite sides of UTC, so equal cards show that the written date does not
// depend on the local zone.
TEST(VCardWriter, BirthdayIsTheStoredDateInEveryZone) {
    PstClass reader;
    ItemRecord r;
    r.pContact = std::make_unique<ContactRecord>();
    r.pContact->PidTagGivenName = Utf16Text(u"Ann");
    r.pContact->PidTagBirthday = FileTimeOf(1955, 3, 4);
    // Stored as midnight in a zone east of UTC, converted to UTC.
    r.pContact->PidTagWeddingAnniversary = FileTimeOf(1955, 6, 30, 22);
    std::string cards[2];
    const char* zones[] = {"America/New_York", "Asia/Kolkata"};
    for (int i = 0; i < 2; ++i) {
        testsupport::ZoneScope zone(zones[i]);
        cards[i] = Card(reader, r).value_or("");
    }
    EXPECT_EQ(cards[0], cards[1]);
    EXPECT_NE(cards[0].find("\r\nBDAY:1955-03-04\r\n"), std::string::npos) << cards[0];
    // 22:00 UTC on 30 June is midnight of 1 July two hours east of UTC, and that day is the date
    // the card carries.
    EXPECT_NE(cards[0].find("\r\nX-MS-ANNIVERSARY:1955-07-01\r\n"), std::string::npos) << cards[0];

    // A time no date can be made of leaves the line out rather than write a
    // BDAY that is no date.
    r.pContact->PidTagBirthday = 1ULL << 63;
    const auto card = Card(reader, r);
    EXPECT_EQ(card->find("BDAY"), std::string::npos) << *card;
}

// The byte count is set from the data before the data is moved, so the two agree.
std::unique_ptr<AttachmentRecord> Attachment(std::u16string name, std::vector<std::uint8_t> data) {
    auto a = std::make_unique<AttachmentRecord>();
    a->PidTagAttachLongFilename = std::move(name);
    a->cbPidTagAttachDataBinary = data.size();
    a->PidTagAttachDataBinary = std::move(data);
    return a;
}

// The picture used is the second attachment. The lower-case name before it is passed over, and the
// later exact name is never reached.
TEST(VCardWriter, PictureIsTheFirstContactPictureFoldedAndDecodable) {
    // The JPEG start bytes come first, then 5000 more bytes. The 5004 bytes give 6672 base64
    // characters, which must fold over many lines.
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    for (int i = 0; i < 5000; ++i) jpeg.push_back(static_cast<std::uint8_t>(i * 7));
    ItemRecord r;
    r.pContact = std::make_unique<ContactRecord>();
    r.pContact->PidTagGivenName = Utf16Text(u"Pic");
    r.attachments.push_back(Attachment(u"contactpicture.jpg", {1, 2, 3}));  // the case differs
    r.attachments.push_back(Attachment(u"My ContactPicture.jpg", jpeg));
    r.attachments.push_back(Attachment(u"ContactPicture.jpg", {4, 5, 6}));

    testsupport::TempDir dir;
    PstClass reader;
    const WriteResult w = WriteVCard(reader, r, dir.file("pic.vcf"));
    ASSERT_TRUE(w.ok());
    const std::string text = ReadFile(w.path);
    EXPECT_LE(LongestLine(text), 75u);
    const auto parsed = writertest::ParseFiles("vcard", {w.path});
    ASSERT_TRUE(parsed[0].errors.empty()) << parsed[0].errors.front();
    EXPECT_EQ(parsed[0].Get("PHOTO"), std::string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(parsed[0].Get("PHOTO;TYPE"), "JPEG");

    // A picture over the bound is left out, not cut, and the file says so;
    // an empty one gives no line.
    WriteContext context(reader);
    // A bound one byte under the picture's size leaves it out and adds one note. A bound equal to
    // its size accepts it, so the bound is inclusive.
    EXPECT_FALSE(ReadContactPicture(context, r, jpeg.size() - 1));
    ASSERT_EQ(context.notes.size(), 1u);
    EXPECT_NE(context.notes[0].find("left out"), std::string::npos);
    EXPECT_TRUE(ReadContactPicture(context, r, jpeg.size()));
    context.attachmentBytesLeft = 100;  // what the file around the card has left
    // With the default bound, the 100 bytes the surrounding file has left are below the 5004 the
    // picture needs, so it is left out.
    EXPECT_FALSE(ReadContactPicture(context, r));
    r.attachments[1]->PidTagAttachDataBinary->clear();
    EXPECT_EQ(Card(reader, r)->find("PHOTO"), std::string::npos);
}

// A record with no contact writes no file and gives a reason. An existing file is never
// overwritten: the result path stays empty and the old content remains.
TEST(VCardWriter, NoFileForNothingAndNoneOverAnother) {
    testsupport::TempDir dir;
    PstClass reader;
    ItemRecord empty;
    const WriteResult nothing = WriteVCard(reader, empty, dir.file("empty.vcf"));
    EXPECT_FALSE(nothing.ok());
    EXPECT_FALSE(nothing.reason.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.vcf")));

    auto r = ContactHolding(Utf16Text(u"Ann"));
    const std::string taken = dir.write("taken.vcf", "someone else's");
    const WriteResult exists = WriteVCard(reader, *r, taken);
    EXPECT_FALSE(exists.ok());
    EXPECT_TRUE(exists.path.empty());
    EXPECT_EQ(ReadFile(taken), "someone else's");
}

}  // namespace
