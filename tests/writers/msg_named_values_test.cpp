// Named values from a builder store through the reader into the record and
// a .msg file: a field of the record takes a value only when its property
// set, number and type are the field's own; every value, numbered or named
// by a string, zero and false ones too, reaches the file under its own
// name and stored type, as the file's own name map gives them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

#include "platform/codepage.h"
#include "store/ltp/named_property_map.h"
#include "store/reader_support.h"
#include "storebuilder/named_property_map.h"
#include "storebuilder/store_spec.h"
#include "writers/msg_tools.h"
#include "writers/msg_writer.h"

namespace {

namespace sb = storebuilder;

constexpr std::uint32_t kFolder = 0x81E2;

sb::Bytes Le(std::uint64_t v, int width) {
    sb::Bytes b;
    for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

// A multi-valued string as a store holds it: the count, each element's
// offset, then the elements.
sb::Bytes Texts(const std::vector<std::u16string>& texts) {
    sb::Bytes b = Le(texts.size(), 4);
    std::size_t at = 4 + 4 * texts.size();
    for (const auto& t : texts) {
        const sb::Bytes e = Le(at, 4);
        b.insert(b.end(), e.begin(), e.end());
        at += 2 * t.size();
    }
    for (const auto& t : texts) {
        const sb::Bytes e = sb::Utf16Bytes(t);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

std::string Hex(const sb::Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (const std::uint8_t c : b) s += {digits[c >> 4], digits[c & 15]};
    return s;
}

const char* const kAppointment = "00062002-0000-0000-c000-000000000046";
const char* const kTask = "00062003-0000-0000-c000-000000000046";
const char* const kCommon = "00062008-0000-0000-c000-000000000046";
const char* const kPublicStrings = "00020329-0000-0000-c000-000000000046";
const char* const kInternetHeaders = "00020386-0000-0000-c000-000000000046";
const char* const kOther = "12345678-9abc-def0-1234-56789abcdef0";

TEST(NamedValuesFromStore, FieldsTakeOnlyTheirOwnAndTheMsgKeepsEveryValueAsStored) {
    REQUIRE_MSG_TOOLS();
    const std::uint8_t tail[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const sb::Bytes other = sb::GuidBytes(0x12345678, 0x9ABC, 0xDEF0, tail);
    const sb::Bytes ap = sb::PsetidAppointment(), task = sb::PsetidTask(), common = sb::PsetidCommon();
    const sb::Bytes guidValue = sb::GuidBytes(0xCAFEF00D, 0x1234, 0x5678, tail);
    struct Case {
        sb::NamedValue stored;
        std::string key;   // as msg_props_dump.py names it
        std::string want;  // its type and value in the file
    };
    const Case cases[] = {
        // Of another set, with the number of PidLidRecurring.
        {{other, 0x8223, {}, sb::ptype::Boolean, Le(1, 4)}, std::string(kOther) + ":0x8223", "000B 1"},
        // Of the fields' sets, in a type not the field's.
        {{common, 0x8502, {}, sb::ptype::String, sb::Utf16Bytes(u"tomorrow")}, std::string(kCommon) + ":0x8502",
         "001F tomorrow"},
        {{common, 0x8580, {}, sb::ptype::Integer32, Le(7, 4)}, std::string(kCommon) + ":0x8580", "0003 7"},
        {{task, 0x811C, {}, sb::ptype::String, sb::Utf16Bytes(u"yes")}, std::string(kTask) + ":0x811C", "001F yes"},
        {{task, 0x8104, {}, sb::ptype::String, sb::Utf16Bytes(u"soon")}, std::string(kTask) + ":0x8104", "001F soon"},
        // Zero, false and empty, each of its field's own type.
        {{ap, 0x8205, {}, sb::ptype::Integer32, Le(0, 4)}, std::string(kAppointment) + ":0x8205", "0003 0"},
        {{ap, 0x8215, {}, sb::ptype::Boolean, Le(0, 4)}, std::string(kAppointment) + ":0x8215", "000B 0"},
        {{ap, 0x8201, {}, sb::ptype::Integer32, Le(3, 4)}, std::string(kAppointment) + ":0x8201", "0003 3"},
        // Read into a field no writer writes: the end's time zone.
        {{ap, 0x825F, {}, sb::ptype::Binary, sb::Bytes{2, 1, 0x30, 0, 2, 0, 0, 0}},
         std::string(kAppointment) + ":0x825F", "0102 0201300002000000"},
        // A single GUID, and names that are strings.
        {{other, 0x0005, {}, 0x0048, guidValue}, std::string(kOther) + ":0x0005", "0048 " + Hex(guidValue)},
        {{sb::PsPublicStrings(), 0, u"Keywords", 0x101F, Texts({u"red", u"blue"})},
         std::string(kPublicStrings) + ":Keywords", "101F red,blue"},
        {{sb::PsInternetHeaders(), 0, u"x-mailer", sb::ptype::String, sb::Utf16Bytes(u"Tool 1.0")},
         std::string(kInternetHeaders) + ":x-mailer", "001F Tool 1.0"},
        {{sb::PsInternetHeaders(), 0, u"content-class", sb::ptype::String, sb::Utf16Bytes(u"")},
         std::string(kInternetHeaders) + ":content-class", "001F "},
    };
    sb::MessageSpec m;
    m.messageClass = "IPM.Appointment";
    m.subject = u"Named values";
    m.time = sb::kBaseTime;
    for (const Case& c : cases) m.named.push_back(c.stored);
    sb::StoreSpec spec;
    spec.extraFolders.push_back({kFolder, sb::folder::IpmSubtree, u"Named", true, "IPF.Appointment", false, {m}});

    testsupport::TempDir dir;
    const sb::Manifest manifest = sb::WriteStore(spec, dir.file("store.pst"));
    std::string why;
    auto reader = readertest::OpenStandard(dir.file("store.pst"), 2, 0, dir, &why);
    ASSERT_TRUE(reader) << why;
    ASSERT_GE(reader->LoadNamedPropertyMap(), 0);
    const sb::FolderInfo* folder = manifest.FindFolder(kFolder);
    ASSERT_TRUE(folder && folder->items.size() == 1);
    auto item = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), folder->items[0].nid);
    ASSERT_TRUE(item);

    // No value of another set or type reached a field; the values that are
    // the fields' own did, zero too.
    EXPECT_EQ(item->PidLidRecurring, 0);
    ASSERT_TRUE(item->pSchedule);
    EXPECT_FALSE(item->pSchedule->PidLidReminderTime);
    EXPECT_EQ(item->pSchedule->hasPidLidBusyStatus, 1);
    EXPECT_EQ(item->pSchedule->PidLidBusyStatus, 0);
    EXPECT_EQ(item->pSchedule->hasPidLidAppointmentSequence, 1);
    EXPECT_EQ(item->pSchedule->PidLidAppointmentSequence, 3);
    if (item->pEnvelope) {
        EXPECT_FALSE(item->pEnvelope->PidLidInternetAccountName);
        EXPECT_EQ(item->pEnvelope->PidLidTaskComplete, 0);
        EXPECT_FALSE(item->pEnvelope->PidLidTaskStartDate);
    }
    EXPECT_EQ(item->namedValues.size(), std::size(cases));

    const WriteResult result = WriteMsg(*reader, *item, dir.file("named.msg"));
    ASSERT_TRUE(result.ok()) << result.reason;
    const auto values = msgtest::MsgPropertyValues(result.path);
    for (const Case& c : cases) {
        const auto at = values.find("named " + c.key);
        EXPECT_EQ(at == values.end() ? "<absent>" : at->second.type + " " + at->second.value, c.want) << c.key;
    }
    // Nothing was written under a field's name from a value that is not its own.
    EXPECT_EQ(values.count(std::string("named ") + kAppointment + ":0x8223"), 0u);
    const std::size_t named = static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [](const auto& v) { return v.first.starts_with("named "); }));
    EXPECT_EQ(named, std::size(cases));
    // msgconvert reads the file.
    int rc = -1;
    const std::string converted =
        testsupport::RunCommand("cd '" + dir.path().string() + "' && msgconvert --outfile named.eml '" + result.path + "' 2>&1", &rc);
    EXPECT_EQ(rc, 0) << converted;
}

// The record's field for the stored id 0x807F takes that id as it is, but a
// .msg carries every value under the name the store's map gives its index
// 0x7F: a string name (as a real 4 KiB-page store names it
// "EntityExtraction/IRankerScore1.0" in PSETID_Common) stays a string name,
// a number stays that number, never the LID 0x807F.
TEST(NamedValuesFromStore, TheMapsEntryAtIndex0x7FKeepsItsNameInTheMsg) {
    REQUIRE_MSG_TOOLS();
    const std::uint8_t tail[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const sb::Bytes other = sb::GuidBytes(0x12345678, 0x9ABC, 0xDEF0, tail);
    const struct {
        sb::Format format;
        sb::NamedValue stored;
        std::string key;
        std::string want;
    } cases[] = {
        {sb::Format::Unicode4K,
         {sb::PsetidCommon(), 0, u"EntityExtraction/IRankerScore1.0", sb::ptype::String, sb::Utf16Bytes(u"0.97")},
         std::string(kCommon) + ":EntityExtraction/IRankerScore1.0", "001F 0.97"},
        {sb::Format::Unicode,
         {sb::PsInternetHeaders(), 0, u"x-ms-exchange-organization-authas", sb::ptype::String,
          sb::Utf16Bytes(u"Internal")},
         std::string(kInternetHeaders) + ":x-ms-exchange-organization-authas", "001F Internal"},
        {sb::Format::Unicode4K, {other, 0x1234, {}, sb::ptype::Binary, sb::Bytes{1, 2, 3}},
         std::string(kOther) + ":0x1234", "0102 010203"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        testsupport::TempDir dir;
        // Values of other numbers go first, as many as put this one at
        // index 0x7F of the map: how many, a first store tells.
        auto build = [&](std::uint32_t fillers) {
            sb::MessageSpec m;
            m.subject = u"Index 0x7F";
            m.time = sb::kBaseTime;
            for (std::uint32_t i = 0; i < fillers; ++i)
                m.named.push_back({other, 0x9000 + i, {}, sb::ptype::Integer32, Le(i, 4)});
            m.named.push_back(c.stored);
            sb::StoreSpec spec;
            spec.format = c.format;
            spec.extraFolders.push_back({kFolder, sb::folder::IpmSubtree, u"Named", true, "IPF.Note", false, {m}});
            const sb::Manifest manifest = sb::WriteStore(spec, dir.file("store.pst"));
            std::string why;
            auto reader = readertest::OpenStandard(dir.file("store.pst"), 2, c.format == sb::Format::Unicode4K ? 3 : 0,
                                                  dir, &why);
            EXPECT_TRUE(reader) << why;
            if (reader) EXPECT_GE(reader->LoadNamedPropertyMap(), 0);
            std::uint32_t index = 0;
            for (const NamedPropEntry& e : reader && reader->m_ppNamedProps ? reader->m_ppNamedProps->Entries()
                                                                           : std::vector<NamedPropEntry>{})
                if ((c.stored.name.empty() && e.nKind == 1 && e.nLid == c.stored.lid) ||
                    (!c.stored.name.empty() && e.nKind == 2 && e.name == platform::Utf16ToUtf8(c.stored.name)))
                    index = static_cast<std::uint32_t>(e.nMappedId);
            return std::make_tuple(std::move(reader), manifest, index);
        };
        const std::uint32_t first = std::get<2>(build(0));
        ASSERT_GE(first, 0x8000u);
        ASSERT_LE(first, 0x807Fu);
        auto [reader, manifest, index] = build(0x807F - first);
        ASSERT_TRUE(reader);
        ASSERT_EQ(index, 0x807Fu);
        const sb::FolderInfo* folder = manifest.FindFolder(kFolder);
        ASSERT_TRUE(folder && folder->items.size() == 1);
        auto item = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), folder->items[0].nid);
        ASSERT_TRUE(item);
        const WriteResult result = WriteMsg(*reader, *item, dir.file("named.msg"));
        ASSERT_TRUE(result.ok()) << result.reason;
        const auto values = msgtest::MsgPropertyValues(result.path);
        const auto at = values.find("named " + c.key);
        EXPECT_EQ(at == values.end() ? "<absent>" : at->second.type + " " + at->second.value, c.want);
        for (const auto& [key, value] : values)
            EXPECT_FALSE(key.ends_with(":0x807F")) << key << " " << value.type << " " << value.value;
    }
}

}  // namespace
