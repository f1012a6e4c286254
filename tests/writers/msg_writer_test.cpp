// The MSG writer on records built by hand: what lands in which stream (the
// subject split at its prefix, one-line texts, bodies as stored, attachments
// that cannot be read left out and numbered without a gap, the named-property
// mapping), and files that are never replaced.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "storebuilder/store_spec.h"
#include "store/reader_support.h"
#include "writers/eml_expectation.h"
#include "writers/msg_tools.h"
#include "writers/msg_writer.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Utf16(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    for (const char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

std::string Bytes(std::u16string_view text) {
    const auto b = Utf16(text);
    return {b.begin(), b.end()};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using msgtest::Streams;

std::unique_ptr<AttachmentRecord> Attachment(std::int32_t method, std::u16string name,
                                             std::optional<std::vector<std::uint8_t>> data) {
    auto a = std::make_unique<AttachmentRecord>();
    a->PidTagAttachMethod = method;
    a->PidTagAttachLongFilename = std::move(name);
    if (data) a->cbPidTagAttachDataBinary = data->size();
    a->PidTagAttachDataBinary = std::move(data);
    return a;
}

ItemRecord HandBuiltMail() {
    ItemRecord item;
    item.nItemType = ITEM_TYPE_NOTE;
    item.PidTagMessageClass = Utf16(u"IPM.Note");
    item.pEnvelope = std::make_unique<EnvelopeRecord>();
    EnvelopeRecord& e = *item.pEnvelope;
    e.PidTagSubject = std::make_unique<SubjectRecord>();
    e.PidTagSubject->controlByte = 1;
    e.PidTagSubject->prefixLength = 4;
    e.PidTagSubject->text = Utf16(u"RE: Hello\r\nBcc: eve@example.com");
    e.PidTagSentRepresentingName = Utf16(u"Alice Sender");
    e.PidTagSentRepresentingEmailAddress = Utf16(u"alice@example.com");
    e.PidTagSentRepresentingAddressType = Utf16(u"SMTP");
    e.PidTagDisplayTo = Utf16(u"Bob Receiver");
    e.PidTagDisplayBcc = Utf16(u"Dave Blind");
    e.PidTagBody = Utf16(u"Line one\r\nLine two: Grüße 日本\r\n");
    e.PidTagRtfCompressed = std::vector<std::uint8_t>{1, 2, 3, 4, 5};  // kept as stored, valid or not
    e.PidLidInternetAccountName = Utf16(u"work account");
    for (auto [type, name, address] : {std::tuple{1, u"Bob Receiver", u"bob@example.com"},
                                       std::tuple{3, u"Dave Blind", u"dave@example.com"}}) {
        RecipientRecord r;
        r.PidTagRecipientType = type;
        r.PidTagDisplayName = Utf16(name);
        r.PidTagSmtpAddress = Utf16(address);
        r.PidTagEmailAddress = Utf16(address);
        r.PidTagAddressType = Utf16(u"SMTP");
        item.recipients.push_back(std::move(r));
    }
    item.attachments.push_back(Attachment(1, u"notes.txt", std::vector<std::uint8_t>{'h', 'i', '\r', '\n'}));
    item.attachments.push_back(Attachment(1, u"lost.bin", std::nullopt));  // no data anywhere
    item.attachments.push_back(Attachment(6, u"object.bin", std::vector<std::uint8_t>{0xD0, 0xCF, 0x11, 0xE0}));
    return item;
}

TEST(MsgWriter, HandBuiltMailLandsInItsStreams) {
    REQUIRE_MSG_TOOLS();
    testsupport::TempDir dir;
    PstClass reader;  // no store: every value of the record is inline
    const ItemRecord item = HandBuiltMail();
    const WriteResult result = WriteMsg(reader, item, dir.file("mail.msg"));
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.path, dir.file("mail.msg"));
    // The attachment without data is left out; the OLE object whose data is
    // no compound file is kept as its data, and says so.
    ASSERT_EQ(result.notes.size(), 2u);
    EXPECT_NE(result.notes[0].find("attachment 2"), std::string::npos) << result.notes[0];
    EXPECT_NE(result.notes[1].find("attachment 3"), std::string::npos) << result.notes[1];
    EXPECT_NE(result.notes[1].find("OLE object"), std::string::npos) << result.notes[1];

    std::map<std::string, std::string> s = Streams(result.path);
    // The subject on one line, split at the prefix its marker gave.
    EXPECT_EQ(s["__substg1.0_0037001F"], Bytes(u"RE: Hello  Bcc: eve@example.com"));
    EXPECT_EQ(s["__substg1.0_003D001F"], Bytes(u"RE: "));
    EXPECT_EQ(s["__substg1.0_0E1D001F"], Bytes(u"Hello  Bcc: eve@example.com"));
    // Bodies as the record holds them; the sender under both its names.
    EXPECT_EQ(s["__substg1.0_1000001F"], Bytes(u"Line one\r\nLine two: Grüße 日本\r\n"));
    EXPECT_EQ(s["__substg1.0_10090102"], std::string("\1\2\3\4\5"));
    EXPECT_EQ(s["__substg1.0_0042001F"], Bytes(u"Alice Sender"));
    EXPECT_EQ(s["__substg1.0_0C1A001F"], Bytes(u"Alice Sender"));
    EXPECT_EQ(s["__substg1.0_0C1F001F"], Bytes(u"alice@example.com"));
    // Two recipients; the two attachments with data numbered 0 and 1, the
    // OLE object's data (no compound file) kept by value.
    EXPECT_EQ(s["__recip_version1.0_#00000001/__substg1.0_3001001F"], Bytes(u"Dave Blind"));
    EXPECT_EQ(s["__attach_version1.0_#00000000/__substg1.0_37010102"], std::string("hi\r\n"));
    EXPECT_EQ(s["__attach_version1.0_#00000001/__substg1.0_37010102"], std::string("\xD0\xCF\x11\xE0"));
    EXPECT_EQ(s["__attach_version1.0_#00000001/__substg1.0_3707001F"], Bytes(u"object.bin"));
    EXPECT_EQ(s.count("__attach_version1.0_#00000002/__properties_version1.0"), 0u);
    // The header counts two recipients and two attachments.
    EXPECT_EQ(s["__properties_version1.0"].substr(8, 16),
              std::string("\2\0\0\0\2\0\0\0\2\0\0\0\2\0\0\0", 16));
    // The account name is the first named property: PSETID_Common, LID
    // 0x8580, GUID index 3, property 0x8000.
    EXPECT_EQ(s["__nameid_version1.0/__substg1.0_00020102"],
              std::string("\x08\x20\x06\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
    EXPECT_EQ(s["__nameid_version1.0/__substg1.0_00030102"], std::string("\x80\x85\0\0\x06\0\0\0", 8));
    EXPECT_EQ(s["__substg1.0_8000001F"], Bytes(u"work account"));

    // And the whole file through the independent readers.
    testsupport::TempDir data;
    emltest::Manifest manifest(reader, data);
    manifest.AddFile(result.path, item);
    const std::string report = manifest.Check("msg_check.py");
    EXPECT_EQ(report, "") << report;
}

// Named values go into the file in their stored type, each in the form the
// file gives that type, numbered ones and those named by a string; a value
// of a type the file cannot hold, or too short for its type, stays out.
TEST(MsgWriter, OtherNamedValuesKeepTheirTypes) {
    REQUIRE_MSG_TOOLS();
    testsupport::TempDir dir;
    PstClass reader;
    ItemRecord item = HandBuiltMail();
    item.attachments.clear();
    const std::array<std::uint8_t, 16> set = {0x90, 0xDA, 0xD8, 0x6E, 0x0B, 0x45, 0x1B, 0x10,
                                              0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05};
    const std::array<std::uint8_t, 16> kPsPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    const std::array<std::uint8_t, 16> kPsInternetHeaders = {0x86, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    using B = std::vector<std::uint8_t>;
    // A multi-valued value as a store holds it: the count, each element's
    // offset, then the elements.
    auto multi = [](std::vector<B> elements) {
        B b;
        auto put32 = [&](std::size_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        put32(elements.size());
        std::size_t at = 4 + 4 * elements.size();
        for (const B& e : elements) {
            put32(at);
            at += e.size();
        }
        for (const B& e : elements) b.insert(b.end(), e.begin(), e.end());
        return b;
    };
    item.namedValues = {
        {set, 0x0002, 0x0002, {0x34, 0x12}},                              // PtypInteger16
        {set, 0x0005, 0x000B, {1, 0, 0, 0}},                              // PtypBoolean
        {set, 0x0006, 0x001E, {'a', 'b', 'c'}},                           // PtypString8
        {set, 0x0007, 0x1048, B(32, 0xAB)},                               // PtypMultipleGuid
        {set, 0x0008, 0x101F, multi({Utf16(u"one"), Utf16(u"two")})},     // PtypMultipleString
        {set, 0x0009, 0x1003, {1, 0, 0, 0, 2, 0, 0, 0}},                  // PtypMultipleInteger32
        {set, 0x000B, 0x1102, multi({{1, 2}, {3}})},                      // PtypMultipleBinary
        {set, 0x000C, 0x0003, {1, 2}},                                    // too short: left out
        {set, 0x000D, 0x000D, {1, 2, 3, 4, 5, 6, 7, 8}},                  // PtypObject: left out
        {set, 0x000E, 0x0048, B(16, 0xCD)},                               // PtypGuid
        // Named by strings, filed in the name map's buckets by their CRC.
        {kPsPublicStrings, 0, 0x101F, multi({Utf16(u"red")}), "Keywords"},
        {kPsInternetHeaders, 0, 0x001F, Utf16(u"Tool 1.0"), "x-mailer"},
    };
    const WriteResult result = WriteMsg(reader, item, dir.file("mail.msg"));
    ASSERT_TRUE(result.ok()) << result.reason;
    std::map<std::string, std::string> s = Streams(result.path);
    // The stored values take their ids in their order, before the fields.
    EXPECT_EQ(s["__substg1.0_8002001E"], "abc");
    EXPECT_EQ(s["__substg1.0_80031048"], std::string(32, '\xAB'));
    EXPECT_EQ(s["__substg1.0_8004101F"], std::string("\x08\0\0\0\x08\0\0\0", 8));
    EXPECT_EQ(s["__substg1.0_8004101F-00000000"], Bytes(u"one") + std::string(2, '\0'));
    EXPECT_EQ(s["__substg1.0_8004101F-00000001"], Bytes(u"two") + std::string(2, '\0'));
    EXPECT_EQ(s["__substg1.0_80051003"], std::string("\1\0\0\0\2\0\0\0", 8));
    EXPECT_EQ(s["__substg1.0_80090048"], std::string(16, '\xCD'));
    EXPECT_EQ(s["__substg1.0_800B001F"], Bytes(u"Tool 1.0"));
    // The string stream: each name's length in bytes, the name, padded to four.
    EXPECT_EQ(s["__nameid_version1.0/__substg1.0_00040102"],
              std::string("\x10\0\0\0", 4) + Bytes(u"Keywords") + std::string("\x10\0\0\0", 4) + Bytes(u"x-mailer"));
    EXPECT_EQ(s["__substg1.0_80061102-00000001"], "\3");
    // Fixed-size values in the property stream: tag, flags, value.
    const std::string& props = s["__properties_version1.0"];
    auto fixed = [&](std::uint32_t tag) -> std::optional<std::uint64_t> {
        for (std::size_t off = 32; off + 16 <= props.size(); off += 16) {
            std::uint32_t t = 0;
            std::uint64_t v = 0;
            for (int i = 0; i < 4; ++i) t |= std::uint32_t{static_cast<std::uint8_t>(props[off + i])} << (8 * i);
            for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<std::uint8_t>(props[off + 8 + i])} << (8 * i);
            if (t == tag) return v;
        }
        return std::nullopt;
    };
    EXPECT_EQ(fixed(0x80000002), 0x1234u);
    EXPECT_EQ(fixed(0x8001000B), 1u);
    EXPECT_EQ(fixed(0x80070003), std::nullopt);
    EXPECT_EQ(fixed(0x8008000D), std::nullopt);
    EXPECT_EQ(s.count("__substg1.0_8008000D"), 0u);

    testsupport::TempDir data;
    emltest::Manifest manifest(reader, data);
    manifest.AddFile(result.path, item);
    const std::string report = manifest.Check("msg_check.py");
    EXPECT_EQ(report, "") << report;
}

// A .msg is written to a new name only: an existing file, and the store
// itself, are left as they are, and a refused write names no path.
TEST(MsgWriter, NeverReplacesAFile) {
    testsupport::TempDir dir;
    const storebuilder::Manifest m = storebuilder::WriteStore({}, dir.file("store.pst"));
    std::string why;
    auto reader = readertest::OpenStandard(dir.file("store.pst"), 2, 0, dir, &why);
    ASSERT_TRUE(reader) << why;
    const ItemRecord item = HandBuiltMail();
    dir.write("taken.msg", "mine");
    for (const std::string& path : {dir.file("taken.msg"), dir.file("store.pst")}) {
        const WriteResult r = WriteMsg(*reader, item, path);
        EXPECT_FALSE(r.ok()) << path;
        EXPECT_TRUE(r.path.empty());
        EXPECT_FALSE(r.reason.empty());
    }
    EXPECT_EQ(ReadFile(dir.file("taken.msg")), "mine");
    EXPECT_EQ(fs::file_size(dir.file("store.pst")), m.storeSize);
    // Nothing else was left behind (no temporary file).
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 3u);  // store.pst, its spill file, taken.msg
}

}  // namespace
