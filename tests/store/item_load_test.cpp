// Full item records from builder stores of every layout and encoding: each
// item loads with what the builder wrote, attachment bytes included.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/codepage.h"
#include "store/reader_support.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace sb = storebuilder;

namespace {

using Variant = std::tuple<sb::Format, sb::Encoding>;

// A text as an ANSI store gets it back: through the code page and out again.
CString Stored(const CString& text, bool ansi) {
    // Unicode stores keep the text as written. An ANSI store's text makes a round trip through
    // code page 1252, and a failed conversion in either direction gives an empty text.
    if (!ansi) return text;
    const std::string narrow = platform::Utf16ToMultiByte(1252, text).value_or(std::string());
    return platform::MultiByteToUtf16(1252, narrow).value_or(CString());
}

// This is the item type the reader should give each message class; any class not listed here
// counts as ITEM_TYPE_OTHER.
std::int32_t ExpectedType(const std::string& messageClass) {
    if (messageClass == "IPM.Note") return ITEM_TYPE_NOTE;
    if (messageClass == "IPM.Contact") return ITEM_TYPE_CONTACT;
    if (messageClass == "IPM.Appointment") return ITEM_TYPE_APPOINTMENT;
    if (messageClass == "IPM.Task") return ITEM_TYPE_TASK;
    if (messageClass == "IPM.StickyNote") return ITEM_TYPE_STICKY_NOTE;
    if (messageClass == "IPM.Activity") return ITEM_TYPE_ACTIVITY;
    return ITEM_TYPE_OTHER;  // IPM.DistList
}

class ItemLoad : public ::testing::TestWithParam<Variant> {};

TEST_P(ItemLoad, EveryItemLoadsAsWritten) {
    const auto [format, encoding] = GetParam();
    const bool ansi = format == sb::Format::Ansi;
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.format = format;
    spec.encoding = encoding;
    const std::string path = dir.file("store.ost");
    const sb::Manifest m = sb::WriteStore(spec, path);
    // Setting 3 is used for the 4 KiB format whatever the encoding; otherwise the encoding's
    // enumerator value is passed as the setting, while the format argument is 1 for ANSI and 2
    // otherwise.
    const int setting = format == sb::Format::Unicode4K ? 3 : static_cast<int>(encoding);
    std::string why;
    auto r = readertest::OpenStandard(path, ansi ? 1 : 2, setting, dir, &why);
    ASSERT_TRUE(r) << why;
    // The named-property map has to load before items are read. Its map is later passed to
    // LoadEmbeddedMessage and LoadAttachmentData.
    ASSERT_EQ(r->LoadNamedPropertyMap(), 1);
    r->BuildFolderHierarchy();

    // Spec folders and manifest folders are paired by index, and so are the messages in them. Both
    // lists must therefore come in the same order, or every field check compares the wrong item.
    const std::vector<sb::FolderSpec> written = sb::StandardFolders(true);
    ASSERT_EQ(written.size(), m.folders.size());
    std::size_t items = 0, attachments = 0, embedded = 0;
    for (std::size_t f = 0; f < written.size(); ++f) {
        ASSERT_EQ(written[f].messages.size(), m.folders[f].items.size());
        for (std::size_t k = 0; k < written[f].messages.size(); ++k) {
            const sb::MessageSpec& want = written[f].messages[k];
            const sb::ItemInfo& info = m.folders[f].items[k];
            SCOPED_TRACE(info.subject);
            const std::unique_ptr<ItemRecord> rec = r->LoadMessageWithEntryId(info.nid);
            ASSERT_TRUE(rec);
            ++items;
            // Only the ANSI format stores narrow text.
            EXPECT_EQ(rec->bUnicodeText, !ansi);
            EXPECT_EQ(rec->Text8(rec->PidTagMessageClass), info.messageClass);
            EXPECT_EQ(rec->nItemType, ExpectedType(info.messageClass));
            ASSERT_TRUE(rec->pEnvelope && rec->pEnvelope->PidTagSubject);
            EXPECT_EQ(rec->Text8(rec->pEnvelope->PidTagSubject->text), info.subject);
            EXPECT_EQ(rec->pEnvelope->PidTagSubject->controlByte, 0u);
            // The body goes through Stored, so an ANSI store is expected to return the text
            // changed in the same way. The HTML bytes below are compared exactly.
            EXPECT_EQ(rec->Text16(rec->pEnvelope->PidTagBody), Stored(want.body, ansi));
            EXPECT_EQ(rec->pEnvelope->PidTagHtml.value_or(std::vector<std::uint8_t>()),
                      std::vector<std::uint8_t>(want.html.begin(), want.html.end()));
            // Only the presence of the compressed RTF is checked, not its bytes.
            EXPECT_EQ(rec->pEnvelope->PidTagRtfCompressed.has_value(), !want.rtf.empty());
            EXPECT_EQ(rec->PidTagCreationTime, want.time);

            // Entry id: flags, the store's record key, the node id.
            std::vector<std::uint8_t> id(4, 0);
            id.insert(id.end(), m.recordKey.begin(), m.recordKey.end());
            // The node id is appended least significant byte first: nid 0x200024 adds 24 00 20 00
            // after four zero flag bytes and the record key.
            for (int b = 0; b < 4; ++b) id.push_back(static_cast<std::uint8_t>(info.nid >> (8 * b)));
            EXPECT_EQ(rec->entryIdHex, HexText(id));

            ASSERT_EQ(rec->recipients.size(), want.recipients.size());
            for (std::size_t i = 0; i < want.recipients.size(); ++i) {
                EXPECT_EQ(rec->Text16(rec->recipients[i].PidTagDisplayName), Stored(want.recipients[i].name, ansi));
                // A row that keeps its address only in its entry id or name has none here.
                const bool inRow = want.recipients[i].kept == sb::RecipientSpec::Kept::Row;
                // Names go through Stored, but the address is expected exactly as written, or
                // empty when the recipient keeps it elsewhere.
                EXPECT_EQ(rec->Text16(rec->recipients[i].PidTagEmailAddress), inRow ? want.recipients[i].email : u"");
                EXPECT_EQ(rec->recipients[i].PidTagRecipientType, static_cast<std::int32_t>(want.recipients[i].type));
            }

            ASSERT_EQ(rec->attachments.size(), want.attachments.size());
            for (std::size_t i = 0; i < want.attachments.size(); ++i) {
                const sb::AttachmentSpec& a = want.attachments[i];
                AttachmentRecord& got = *rec->attachments[i];
                ++attachments;
                // The file name is checked against the manifest's attachment list, in UTF-8, not
                // against the spec.
                EXPECT_EQ(platform::Utf16ToUtf8(got.PidTagAttachLongFilename.value_or(u"")), info.attachmentList[i].name);
                // Embedded attachments take method 5 and are read as inner messages. The continue
                // skips the data checks, which apply only to method 1 attachments.
                if (a.embedded) {
                    ++embedded;
                    EXPECT_EQ(got.PidTagAttachMethod, 5);
                    const std::unique_ptr<ItemRecord> inner = r->LoadEmbeddedMessage(r->m_ppNamedProps.get(), got);
                    ASSERT_TRUE(inner);
                    ASSERT_TRUE(inner->pEnvelope && inner->pEnvelope->PidTagSubject);
                    EXPECT_EQ(inner->Text16(inner->pEnvelope->PidTagSubject->text), Stored(a.embedded->subject, ansi));
                    EXPECT_EQ(inner->Text16(inner->pEnvelope->PidTagBody), Stored(a.embedded->body, ansi));
                    EXPECT_EQ(inner->recipients.size(), a.embedded->recipients.size());
                    continue;
                }
                EXPECT_EQ(got.PidTagAttachMethod, 1);
                EXPECT_EQ(platform::Utf16ToUtf8(got.PidTagAttachMimeTag.value_or(u"")), platform::Utf16ToUtf8(a.mimeTag));
                std::vector<std::uint8_t> data;
                // A return of 1 means the data loaded; the next checks compare its bytes with the
                // spec and the two size properties with its length.
                EXPECT_EQ(r->LoadAttachmentData(r->m_ppNamedProps.get(), &got, &data), 1);
                EXPECT_EQ(data, a.data);
                EXPECT_EQ(got.cbPidTagAttachDataBinary, a.data.size());
                EXPECT_EQ(got.PidTagAttachSize, static_cast<std::int32_t>(a.data.size()));
            }
        }
    }
    // The counter is raised only after a record loads, so an item that fails the ASSERT above
    // stops the test before this point.
    EXPECT_EQ(items, m.ItemCount());
    EXPECT_GT(attachments, 4u);
    EXPECT_EQ(embedded, 3u);  // a forwarded mail, and the two changed instances of a series
}

// Each attachment object numbers its subnodes afresh, so the data subnodes of
// several attachments share one local id; each attachment must still get its
// own data.
TEST_P(ItemLoad, AttachmentsWhoseDataSubnodesShareAnIdKeepTheirOwnData) {
    const auto [format, encoding] = GetParam();
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.format = format;
    spec.encoding = encoding;
    const sb::Manifest m = sb::WriteStore(spec, dir.file("store.ost"));
    const int setting = format == sb::Format::Unicode4K ? 3 : static_cast<int>(encoding);
    auto r = readertest::OpenStandard(dir.file("store.ost"), format == sb::Format::Ansi ? 1 : 2, setting, dir);
    ASSERT_TRUE(r);
    const sb::ItemInfo* item = nullptr;
    for (const sb::ItemInfo& i : m.FindFolder(sb::folder::Inbox)->items)
        if (i.attachments == 4) item = &i;
    ASSERT_TRUE(item);
    // No named-property map is passed here or to LoadAttachmentData below; this test never loads
    // one.
    const auto rec = r->LoadMessageRecord(nullptr, item->nid);
    ASSERT_TRUE(rec);
    ASSERT_EQ(rec->attachments.size(), 4u);
    const AttachmentRecord& medium = *rec->attachments[1];
    const AttachmentRecord& large = *rec->attachments[2];
    const AttachmentRecord& deep = *rec->attachments[3];
    // The id must be nonzero, so the equalities below cannot pass merely because all three
    // attachments lack a data subnode.
    ASSERT_NE(medium.nidAttachData, 0u);
    EXPECT_EQ(medium.nidAttachData, large.nidAttachData);
    EXPECT_EQ(medium.nidAttachData, deep.nidAttachData);
    // The ids are shared but the block ids differ, and only the block ids can tell the three data
    // streams apart.
    EXPECT_NE(medium.bidAttachData, large.bidAttachData);
    EXPECT_NE(large.bidAttachData, deep.bidAttachData);
    std::vector<std::uint8_t> a, b, c;
    r->LoadAttachmentData(nullptr, rec->attachments[1].get(), &a);
    r->LoadAttachmentData(nullptr, rec->attachments[2].get(), &b);
    r->LoadAttachmentData(nullptr, rec->attachments[3].get(), &c);
    // The three sizes differ, so data read from another attachment's subnode shows up as a wrong
    // size.
    EXPECT_EQ(a.size(), 6000u);
    EXPECT_EQ(b.size(), 100000u);
    EXPECT_EQ(c.size(), 140000u);
}

INSTANTIATE_TEST_SUITE_P(, ItemLoad,
                         ::testing::Combine(::testing::Values(sb::Format::Ansi, sb::Format::Unicode,
                                                              sb::Format::Unicode4K),
                                            ::testing::Values(sb::Encoding::None, sb::Encoding::Permute,
                                                              sb::Encoding::Cyclic)),
                         [](const auto& info) {
                             // The 4K format's name is rewritten from "4k" to "k4", then joined to
                             // the encoding's name with an underscore.
                             const std::string f = sb::FormatName(std::get<0>(info.param));
                             return (f == "4k" ? std::string("k4") : f) + "_" + sb::EncodingName(std::get<1>(info.param));
                         });

}  // namespace

namespace {

// ostdump --item: the record as field and attachment lines; an item that
// cannot be loaded fails.
TEST(OstdumpItem, PrintsTheRecordAsLines) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    const std::string path = dir.file("store.ost");
    const sb::Manifest m = sb::WriteStore(spec, path);
    const sb::ItemInfo* html = nullptr;
    const sb::ItemInfo* attachments = nullptr;
    for (const sb::ItemInfo& i : m.FindFolder(sb::folder::Inbox)->items) {
        if (i.subject == "HTML mail") html = &i;
        if (i.attachments == 4) attachments = &i;
    }
    ASSERT_TRUE(html && attachments);
    // TZ=UTC fixes the zone used to print times, so the delivered line is expected with a Z
    // suffix.
    const std::string tool = "TZ=UTC '" OSTR_TOOLS_DIR "/ostdump' --item ";
    int rc = -1;
    // Here the node id is passed in decimal; the second call passes it as 0x hex, so both forms
    // are exercised.
    const std::string one = testsupport::RunCommand(tool + std::to_string(html->nid) + " '" + path + "'", &rc);
    ASSERT_EQ(rc, 0) << one;
    // Each expected line is searched for with a newline on both sides, so it must match a whole
    // line and not a prefix of a longer value.
    for (const char* line : {"\nfield\tclass\tIPM.Note\n", "\nfield\ttype\t1\n", "\nfield\tsubject\tHTML mail\n",
                             "\nfield\tsender_name\tAlice Sender\n", "\nfield\tsender_address\talice@example.com\n",
                             "\nfield\tto\tBob Receiver <bob@example.com>\n", "\nfield\tcc\tCarol Copy <carol@example.com>\n",
                             "\nfield\tdelivered\t2024-03-01T12:00:00Z\n", "\nfield\thtml_length\t79\n"})
        EXPECT_NE(one.find(line), std::string::npos) << line << "\n" << one;
    char hex[32];
    // The snprintf output, such as 0x200024, fits the 32-byte buffer for any 32-bit nid.
    std::snprintf(hex, sizeof hex, "0x%x", attachments->nid);
    const std::string four = testsupport::RunCommand(tool + hex + " '" + path + "'", &rc);
    ASSERT_EQ(rc, 0) << four;
    EXPECT_NE(four.find("attachment\t1\tsmall.txt\t21\t1\nattachment\t2\tmedium.bin\t6000\t1\n"
                        "attachment\t3\tlarge.bin\t100000\t1\nattachment\t4\tdeep-tree.bin\t140000\t1\n"),
              std::string::npos)
        << four;
    // A well-formed id naming no node gives exit status 1; stderr is merged into the captured
    // output, which is thrown away.
    testsupport::RunCommand(tool + "0x7fffffe4 '" + path + "' 2>&1", &rc);  // no such node
    EXPECT_EQ(rc, 1);
    // An id that does not parse gives exit status 2, the same status the usage-only run returns in
    // the hostile store test.
    testsupport::RunCommand(tool + "0x12x '" + path + "' 2>&1", &rc);
    EXPECT_EQ(rc, 2);
}

}  // namespace
