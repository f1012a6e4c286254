// The EML writer, the body-text writer and the save service on records built
// by hand: what the files hold, what they leave out, and that the record and
// files already on disk stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/codepage.h"
#include "store/pst_class.h"
#include "test_support.h"
#include "writers/body_text_writer.h"
#include "writers/eml_expectation.h"
#include "writers/eml_writer.h"
#include "writers/save_service.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Utf16(std::u16string_view s) {
    std::vector<std::uint8_t> b;
    for (char16_t c : s) b.insert(b.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    return b;
}
// Copies the bytes as they stand, with no code page conversion; a NUL inside the view is kept,
// which is how an HTML value whose first byte is 0 gets built.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Binary mode keeps every CR and LF as written, which the CRLF checks need; a file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An uncompressed RTF value ([MS-OXRTFCP] "MELA") whose header claims
// `rawSize` bytes, more than it holds.
std::vector<std::uint8_t> UncompressedRtf(std::string_view rtf, std::uint32_t rawSize) {
    std::vector<std::uint8_t> v;
    // Each 32-bit word goes out least significant byte first.
    auto put32 = [&](std::uint32_t x) {
        for (int k = 0; k < 4; ++k) v.push_back(static_cast<std::uint8_t>(x >> (8 * k)));
    };
    // The first word counts the bytes after it: the three 4-byte words that follow plus the text,
    // so the 10-byte "{\rtf1 hi}" gives 22.
    put32(static_cast<std::uint32_t>(rtf.size() + 12));
    // The claimed raw size is written as given, 5000 in FullMail, far above the 10 bytes of text
    // that follow.
    put32(rawSize);
    v.insert(v.end(), {'M', 'E', 'L', 'A'});
    put32(0);
    v.insert(v.end(), rtf.begin(), rtf.end());
    return v;
}

// The stored byte count is always the data's length, so an empty string gives a count of 0.
std::unique_ptr<AttachmentRecord> Attachment(std::u16string name, std::string_view data) {
    auto a = std::make_unique<AttachmentRecord>();
    a->PidTagAttachLongFilename = std::move(name);
    a->PidTagAttachDataBinary = Bytes(data);
    a->cbPidTagAttachDataBinary = data.size();
    a->PidTagAttachMethod = 1;
    return a;
}

// A mail of a Unicode store with everything the writer handles.
std::unique_ptr<ItemRecord> FullMail() {
    // The attachments are indexed 0 to 4 in push order; the writer's notes count from one, so the
    // one without data (index 2) shows as "attachment 3" and the attached item (index 3) as
    // "attachment 4".
    auto item = std::make_unique<ItemRecord>();
    item->nItemType = ITEM_TYPE_NOTE;
    item->PidTagCreationTime = 133537608000000000ull;  // 2024-03-01 10:00 UTC
    auto& e = *(item->pEnvelope = std::make_unique<EnvelopeRecord>());
    e.PidTagSubject = std::make_unique<SubjectRecord>();
    // A long subject made mostly of characters outside ASCII, which a mail header can carry only
    // in an encoded form.
    e.PidTagSubject->text = Utf16(u"R\u00e9union \u2013 " + std::u16string(60, u'\u00fc') + u" end");
    e.PidTagSentRepresentingName = Utf16(u"M\u00fcller, J\u00fcrgen");
    e.PidTagSentRepresentingEmailAddress = Utf16(u"jm@example.com");
    // Mixes CRLF with a bare LF, so the text part's line-end handling is exercised.
    e.PidTagBody = Utf16(u"Line one\r\nline two\nbare LF\r\n");
    // A single 0xE9 byte, read through the ANSI code page that SetUp sets to 1252; the HTML part
    // must still come out declared as UTF-8.
    e.PidTagHtml = Bytes("<p>caf\xE9</p>");
    e.PidTagInternetCodepage = 0;  // the ANSI code page
    e.PidTagRtfCompressed = UncompressedRtf("{\\rtf1 hi}", 5000);
    item->recipients.push_back({1, Utf16(u"Bob"), Utf16(u"SMTP"), Utf16(u"bob@example.com"), Utf16(u"bob@example.com")});
    item->recipients.push_back({static_cast<std::int32_t>(0x80000001), Utf16(u"Name Only"), {}, {}, {}});
    // A display name with a comma, which cannot stand unquoted in an address header, next to a
    // directory address and an SMTP address.
    item->recipients.push_back({2, Utf16(u"Carol, C."), Utf16(u"EX"), Utf16(u"/O=ORG/CN=CAROL"), Utf16(u"carol@example.com")});
    // The slash cannot stay in a file name; the part's name comes out as "a_b.txt".
    item->attachments.push_back(Attachment(u"a/b.txt", "slash"));
    item->attachments.push_back(Attachment(u"empty.bin", ""));
    // Stored without angle brackets; the part's Content-ID header has them added.
    item->attachments.back()->PidTagAttachContentId = u"image001.png@01D";
    auto unreadable = std::make_unique<AttachmentRecord>();  // no data anywhere
    unreadable->PidTagAttachLongFilename = u"gone.bin";
    unreadable->PidTagAttachMethod = 1;
    item->attachments.push_back(std::move(unreadable));
    auto attachedItem = std::make_unique<AttachmentRecord>();  // an attached item that cannot be loaded
    attachedItem->PidTagAttachMethod = 5;
    item->attachments.push_back(std::move(attachedItem));
    item->attachments.push_back(Attachment(u"\u65e5\u672c.txt", "wide name"));
    return item;
}

// Boundary tokens may differ from one write to the next, so each is replaced by "B" before two
// writes of one record are compared.
std::string WithoutBoundaries(std::string eml) {
    return std::regex_replace(eml, std::regex("__=_Part_Boundary_[0-9_.]+"), "B");
}

class EmlWriter : public ::testing::Test {
protected:
    // Setting the ANSI code page makes the 8-bit bytes of ANSI values and of code-page-0 HTML
    // convert the same way on any host.
    void SetUp() override { platform::SetAnsiCodePage(1252); }
    PstClass reader;  // no store: the records hold their data
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(EmlWriter, FullMailReadsBackAsItsRecord) {
    const auto item = FullMail();
    const WriteResult r = WriteEml(reader, *item, dir.file("m.eml"));
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.path, dir.file("m.eml"));
    // The unreadable attachment and the attached item are noted, not written as empty parts.
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_NE(r.notes[0].find("attachment 3"), std::string::npos) << r.notes[0];
    EXPECT_NE(r.notes[1].find("attachment 4"), std::string::npos) << r.notes[1];

    testsupport::TempDir data;
    emltest::Manifest manifest(reader, data);
    // The manifest compares the written file with the record it came from; the test expects an
    // empty report.
    manifest.AddFile(r.path, *item);
    const std::string report = manifest.Check();
    EXPECT_EQ(report, "") << report;

    const std::string eml = ReadFile(r.path);
    // The header runs to the first blank line; the +2 keeps the last header line's CRLF, so
    // searches ending in "\r\n" also match the final field.
    const std::string header = eml.substr(0, eml.find("\r\n\r\n") + 2);
    EXPECT_NE(header.find("\r\nMIME-Version: 1.0\r\n"), std::string::npos);
    EXPECT_EQ(header.find("X-"), std::string::npos);  // no X- field in a Unicode store's mail
    EXPECT_NE(eml.find("Content-ID: <image001.png@01D>\r\n"), std::string::npos);
    EXPECT_NE(eml.find("text/html; charset=\"UTF-8\""), std::string::npos);
    EXPECT_NE(eml.find("name=\"a_b.txt\""), std::string::npos);
    // The RTF part holds what the value gives, not the size its header claims.
    EXPECT_NE(eml.find("rtf-body.rtf\"\r\n\r\ne1xydGYxIGhpfQ==\r\n"), std::string::npos);
}

// Two writes must give the same file apart from boundaries, and the record must keep its five
// attachments, its code page of 0 and the unreadable attachment's zero byte count.
TEST_F(EmlWriter, TheRecordIsOnlyRead) {
    const auto item = FullMail();
    const WriteResult first = WriteEml(reader, *item, dir.file("1.eml"));
    const WriteResult second = WriteEml(reader, *item, dir.file("2.eml"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(WithoutBoundaries(ReadFile(first.path)), WithoutBoundaries(ReadFile(second.path)));
    EXPECT_EQ(item->attachments.size(), 5u);
    EXPECT_EQ(item->pEnvelope->PidTagInternetCodepage, 0);
    EXPECT_EQ(item->attachments[2]->cbPidTagAttachDataBinary, 0u);
}

TEST_F(EmlWriter, PlainTextPartAndBodyChoices) {
    auto item = FullMail();
    // With WriterOptions{true} the mail holds a UTF-8 text/plain part, placed before the HTML
    // part.
    WriteContext context(reader, WriterOptions{true});
    std::string error;
    std::optional<std::string> eml = BuildEml(context, *item, &error);
    ASSERT_TRUE(eml) << error;
    const std::size_t plain = eml->find("Content-Type: text/plain; charset=\"UTF-8\"");
    ASSERT_NE(plain, std::string::npos);
    EXPECT_LT(plain, eml->find("Content-Type: text/html"));

    // HTML whose first byte is 0 does not count; an item without any body
    // still has one (empty) text part, and no envelope gives no envelope field.
    item->pEnvelope->PidTagHtml = Bytes(std::string("\0<p>x</p>", 9));
    // A default context, with the HTML now starting with a NUL byte: no text/html part may appear.
    WriteContext plainContext(reader);
    eml = BuildEml(plainContext, *item, &error);
    ASSERT_TRUE(eml);
    EXPECT_EQ(eml->find("text/html"), std::string::npos);
    ItemRecord bare;
    WriteContext bareContext(reader);
    eml = BuildEml(bareContext, bare, &error);
    ASSERT_TRUE(eml);
    // rfind with a start of 0 only tests whether the text begins with the string: no From field at
    // the top, and MIME-Version as the very first line.
    EXPECT_EQ(eml->rfind("From:", 0), std::string::npos);
    EXPECT_EQ(eml->rfind("MIME-Version: 1.0\r\n", 0), 0u);
    EXPECT_NE(eml->find("Content-Type: text/plain; charset=\"UTF-8\""), std::string::npos);
}

// An item of an ANSI store: each 8-bit byte is read through code page 1252 from SetUp, and unlike
// the Unicode mail this one carries an X-Priority field.
TEST_F(EmlWriter, AnsiItemsConvertFromTheCodePage) {
    ItemRecord item;
    item.bUnicodeText = false;
    auto& e = *(item.pEnvelope = std::make_unique<EnvelopeRecord>());
    e.PidTagSubject = std::make_unique<SubjectRecord>();
    e.PidTagSubject->text = Bytes("Gr\xFC\xDF" "e");
    e.PidTagBody = Bytes("caf\xE9");
    e.PidTagSentRepresentingName = Bytes("J\xFCrgen");
    const WriteResult r = WriteEml(reader, item, dir.file("a.eml"));
    ASSERT_TRUE(r.ok()) << r.reason;
    testsupport::TempDir data;
    emltest::Manifest manifest(reader, data);
    manifest.AddFile(r.path, item);
    const std::string report = manifest.Check();
    EXPECT_EQ(report, "") << report;
    EXPECT_NE(ReadFile(r.path).find("X-Priority: 3 (Normal)\r\n"), std::string::npos);
}

TEST_F(EmlWriter, NeverReplacesAFileNorWritesTheStore) {
    const auto item = FullMail();
    dir.write("taken.eml", "mine");
    // A name already taken fails with a reason and no path, and the file keeps its bytes.
    const WriteResult taken = WriteEml(reader, *item, dir.file("taken.eml"));
    EXPECT_FALSE(taken.ok());
    EXPECT_TRUE(taken.path.empty());
    EXPECT_FALSE(taken.reason.empty());
    EXPECT_EQ(ReadFile(dir.file("taken.eml")), "mine");

    dir.write("store.pst", "store bytes");
    // Once the reader holds store.pst open, writing to that path or through a symlink to it is
    // refused with a reason naming the store, and the save service will not take it as output
    // folder; three entries remain in the directory afterwards.
    ASSERT_TRUE(reader.OpenStoreFile(dir.file("store.pst")));
    fs::create_symlink(dir.file("store.pst"), dir.file("link.eml"));
    for (const char* target : {"store.pst", "link.eml"}) {
        const WriteResult r = WriteEml(reader, *item, dir.file(target));
        EXPECT_FALSE(r.ok()) << target;
        EXPECT_NE(r.reason.find("store"), std::string::npos) << r.reason;
    }
    SaveService service(reader);
    std::string error;
    EXPECT_FALSE(service.SetOutputFolder(dir.file("store.pst"), &error));
    EXPECT_EQ(ReadFile(dir.file("store.pst")), "store bytes");
    // No file appeared under a name of the writer's own choosing.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 3);
}

// Body text files start with the mark FF FE, then UTF-16LE: the Unicode body as it is, the ANSI
// item's HTML byte 0xE9 as U+00E9 through code page 1252 when its plain body is empty, and only
// the mark for an item with no envelope.
TEST_F(EmlWriter, BodyTextIsUtf16WithItsMark) {
    ItemRecord unicode;
    unicode.pEnvelope = std::make_unique<EnvelopeRecord>();
    unicode.pEnvelope->PidTagBody = Utf16(u"h\u00e9");
    ItemRecord ansiHtml;
    ansiHtml.bUnicodeText = false;
    ansiHtml.pEnvelope = std::make_unique<EnvelopeRecord>();
    ansiHtml.pEnvelope->PidTagBody = Bytes("");
    ansiHtml.pEnvelope->PidTagHtml = Bytes("\xE9");
    ansiHtml.pEnvelope->PidTagInternetCodepage = 1252;
    const std::pair<const ItemRecord*, std::string> cases[] = {
        {&unicode, std::string("\xFF\xFEh\0\xE9\0", 6)},
        {&ansiHtml, std::string("\xFF\xFE\xE9\0", 4)},  // HTML converted, never 8-bit after the mark
        {nullptr, std::string("\xFF\xFE", 2)},
    };
    // The null case writes this record, which has no envelope.
    ItemRecord empty;
    int n = 0;
    for (const auto& [item, bytes] : cases) {
        const std::string path = dir.file("body" + std::to_string(++n) + ".txt");
        const WriteResult r = WriteBodyText(reader, item ? *item : empty, path);
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(ReadFile(path), bytes) << n;
    }
    // body1.txt already exists from the first case, so writing there again fails.
    EXPECT_FALSE(WriteBodyText(reader, unicode, dir.file("body1.txt")).ok());
}

TEST_F(EmlWriter, SaveServiceNamesFilesAfterTheItem) {
    const auto item = FullMail();
    // A subject of "../../x" and a folder named ".." come out as "_.._x.eml" under "___", so the
    // file lands inside the output folder.
    item->pEnvelope->PidTagSubject->text = Utf16(u"../../x");
    SaveService service(reader);
    std::string error;
    ASSERT_TRUE(service.SetOutputFolder(dir.file("out"), &error)) << error;
    const SaveOutcome a = service.SaveRecord(*item, 0x24, {u"Inbox", u".."});
    // Saving the same item again gets " (2)" added instead of replacing the first file.
    const SaveOutcome b = service.SaveRecord(*item, 0x44, {u"Inbox", u".."});
    ASSERT_TRUE(a.ok() && b.ok()) << a.reason << b.reason;
    EXPECT_EQ(a.path, dir.file("out") + "/Inbox/___/_.._x.eml");
    EXPECT_EQ(b.path, dir.file("out") + "/Inbox/___/_.._x (2).eml");
    // Two notes, as the direct write of FullMail gives.
    EXPECT_EQ(a.notes.size(), 2u);
    EXPECT_FALSE(fs::exists(dir.file("x.eml")));
}
