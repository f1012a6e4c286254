// What a saved distribution list and a saved .msg keep of the store, judged
// by independent readers on the builder's default store: the list's members
// with their names and addresses as vCards that python3-vobject reads; a
// meeting request's start, end, location and recurrence as named properties
// that olefile finds through the file's own name mapping, and the sender's
// name beside the represented sender's, with the SMTP addresses, as olefile
// and msgconvert read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/codepage.h"
#include "scan/folder_listing.h"
#include "store/messaging/appointment_recurrence.h"
#include "store/reader_support.h"
#include "storebuilder/meeting_content.h"
#include "storebuilder/store_spec.h"
#include "writers/builder_save.h"
#include "writers/msg_tools.h"
#include "writers/writer_support.h"

namespace {

namespace sb = storebuilder;

constexpr const char* kAppointmentSet = "00062002-0000-0000-c000-000000000046";
constexpr const char* kAddressSet = "00062004-0000-0000-c000-000000000046";
constexpr const char* kCommonSet = "00062008-0000-0000-c000-000000000046";
constexpr const char* kMeetingSet = "6ed8da90-450b-101b-98da-00aa003f1305";

struct Store {
    Store(sb::Format format) {
        sb::StoreSpec spec;
        spec.format = format;
        manifest = sb::WriteStore(spec, dir.file("store.pst"));
    }
    // The saved file named `name`, the store saved once for each format.
    std::string Saved(const std::string& format, const std::string& name) {
        if (!runs.count(format)) {
            const std::string out = dir.file("out-" + (format.empty() ? std::string("eml") : format));
            runs[format] = emltest::RunOstdumpSave(dir.file("store.pst"), out, format);
            EXPECT_EQ(runs[format].exitCode, 0);
        }
        for (const std::string& path : runs[format].saved)
            if (path.ends_with("/" + name)) return path;
        ADD_FAILURE() << name << " not saved";
        return {};
    }
    void Forget(const std::string& format) {
        runs.erase(format);
        std::filesystem::remove_all(dir.file("out-" + (format.empty() ? std::string("eml") : format)));
    }
    // The node id of the item with this subject.
    std::uint32_t Nid(const std::string& subject) const {
        for (const sb::FolderInfo& f : manifest.folders)
            for (const sb::ItemInfo& i : f.items)
                if (i.subject == subject) return i.nid;
        ADD_FAILURE() << subject << " not in the store";
        return 0;
    }
    testsupport::TempDir dir;
    sb::Manifest manifest;
    std::map<std::string, emltest::SaveRun> runs;
};

// "named GUID:NAME" or "prop TAG" of msg_props_dump.py, to its value.
std::map<std::string, std::string> MsgProperties(const std::string& path) {
    std::map<std::string, std::string> props;
    for (const auto& [key, v] : msgtest::MsgPropertyValues(path)) props[key] = v.value;
    return props;
}

std::string Named(const char* set, const char* lid) { return std::string("named ") + set + ":" + lid; }

// The headers msgconvert writes for a .msg file, unfolded.
std::string Converted(const std::string& path, const std::string& dir) {
    int rc = -1;
    testsupport::RunCommand("cd '" + dir + "' && msgconvert --outfile converted.eml '" + path + "' 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    std::string text = testsupport::RunCommand("cat '" + dir + "/converted.eml'");
    text = text.substr(0, text.find("\n\n"));
    std::string unfolded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) continue;
        unfolded += text[i];
    }
    return unfolded;
}

std::string HeaderLine(const std::string& headers, const std::string& name) {
    std::istringstream lines(headers);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    return "<absent>";
}

class ListAndMeetingSave : public ::testing::TestWithParam<sb::Format> {};

// A list becomes its own card, marked as a group naming each member's card,
// and a card per member with the name and the Internet address: the one-off
// members, and the contact member by the one-off stored beside its entry id.
TEST_P(ListAndMeetingSave, ListMembersAsCards) {
    Store store(GetParam());
    struct Want {
        const char* file;
        std::vector<std::string> names, addresses;
    };
    const Want wants[] = {
        {"Project team.vcf",
         {"Project team", "Dave Blind", "Erika Mustermann", "Frank Fern\u00e1ndez"},
         {"dave@example.com", "erika@example.com", "frank@example.org"}},
        {"Team list.vcf", {"Team list", "Bob Receiver", "Carol Copy"}, {"bob@example.com", "carol@example.com"}},
    };
    for (const Want& w : wants) {
        const std::string path = store.Saved("", w.file);
        const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("vcard", {path});
        ASSERT_EQ(parsed.size(), 1u);
        const writertest::Parsed& p = parsed[0];
        EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_EQ(p.count, static_cast<int>(w.names.size())) << w.file;
        EXPECT_EQ(p.All("FN"), w.names) << w.file;
        EXPECT_EQ(p.All("EMAIL;TYPE=INTERNET"), w.addresses) << w.file;
        EXPECT_EQ(p.Get("X-ADDRESSBOOKSERVER-KIND"), "group");
        // The group names the member cards by their UIDs.
        std::vector<std::string> uids = p.All("UID");
        ASSERT_EQ(uids.size(), w.names.size());
        uids.erase(uids.begin());
        for (std::string& u : uids) u = "urn:uuid:" + u;
        EXPECT_EQ(p.All("X-ADDRESSBOOKSERVER-MEMBER"), uids) << w.file;
    }
    // Saved again, the same cards: the UIDs come from the list itself.
    const std::string first = testsupport::RunCommand("cat '" + store.Saved("", "Project team.vcf") + "'");
    store.Forget("");
    EXPECT_EQ(testsupport::RunCommand("cat '" + store.Saved("", "Project team.vcf") + "'"), first);
}

// As a .msg, a meeting request keeps its start, end, location and
// recurrence under their names, and its two senders apart; a mail keeps the
// SMTP addresses beside the directory ones; a list its stored members.
TEST_P(ListAndMeetingSave, MsgKeepsNamedPropertiesAndBothSenders) {
    REQUIRE_MSG_TOOLS();
    Store store(GetParam());
    const std::string meeting = store.Saved("msg", "Design review.msg");
    auto p = MsgProperties(meeting);
    const std::uint64_t start = sb::kBaseTime + 72 * 36000000000ull;
    EXPECT_EQ(p[Named(kAppointmentSet, "0x820D")], std::to_string(start));
    EXPECT_EQ(p[Named(kAppointmentSet, "0x820E")], std::to_string(start + 36000000000ull));
    EXPECT_EQ(p[Named(kAppointmentSet, "0x8208")], "Room 2.17");
    EXPECT_EQ(p[Named(kAppointmentSet, "0x8223")], "1");
    std::vector<std::uint8_t> recur;
    const std::string hex = p[Named(kAppointmentSet, "0x8216")];
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) recur.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    std::string why;
    const auto pattern = ParseAppointmentRecurrence(recur, &why);
    ASSERT_TRUE(pattern) << why;
    EXPECT_EQ(pattern->dayOfWeekMask, 0x02u);
    EXPECT_EQ(p["prop 0C1A"], "Room Booking Service");
    EXPECT_EQ(p["prop 0042"], "Alice Sender");
    EXPECT_EQ(p["prop 5D01"], "rooms@example.com");
    EXPECT_EQ(p["prop 5D02"], "alice@example.com");
    const std::string headers = Converted(meeting, store.dir.path().string());
    // The converter takes From from the sending name and address.
    EXPECT_EQ(HeaderLine(headers, "From"), "Room Booking Service <rooms@example.com>") << headers;

    const std::string mail = store.Saved("msg", "Directory addresses.msg");
    p = MsgProperties(mail);
    EXPECT_EQ(p["prop 0C1A"], "Grace Hopper");
    EXPECT_EQ(p["prop 0C1E"], "EX");
    EXPECT_EQ(p["prop 5D01"], "grace@example.com");
    EXPECT_EQ(p["prop 5D02"], "grace@example.com");
    const std::string mailHeaders = Converted(mail, store.dir.path().string());
    EXPECT_NE(HeaderLine(mailHeaders, "To").find("bob@example.com"), std::string::npos) << mailHeaders;

    p = MsgProperties(store.Saved("msg", "Project team.msg"));
    EXPECT_EQ(p[Named(kAddressSet, "0x8053")], "Project team");
    const std::string members = p[Named(kAddressSet, "0x8055")];
    const std::string oneOffs = p[Named(kAddressSet, "0x8054")];
    EXPECT_EQ(std::count(members.begin(), members.end(), ','), 2) << members;
    EXPECT_EQ(std::count(oneOffs.begin(), oneOffs.end(), ','), 2) << oneOffs;
}

// A meeting's request, acceptance and cancellation as .msg files keep the
// meeting's global object ids (PSETID_Meeting 0x3 and 0x23) as the store
// holds them, the request its reminder time, and every other named value
// the store holds for them under its own property set, as olefile reads
// them through the file's name mapping; msgconvert reads each file.
TEST_P(ListAndMeetingSave, MeetingMsgFilesKeepTheMeetingIdsAndEveryNamedValue) {
    REQUIRE_MSG_TOOLS();
    Store store(GetParam());
    const std::uint64_t start = 133541208000000000ull + 9 * 864000000000ull;  // 2024-03-14 14:00 UTC
    std::string id = sb::kMeetingGlobalIdHex;
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Want {
        const char* file;
        const char* sequence;
    };
    for (const Want& w : {Want{"Budget review.msg", "0"}, Want{"Accepted: Budget review.msg", "0"},
                          Want{"Canceled: Budget review.msg", "1"}}) {
        SCOPED_TRACE(w.file);
        const std::string path = store.Saved("msg", w.file);
        auto p = MsgProperties(path);
        std::string goid = p[Named(kMeetingSet, "0x0003")], clean = p[Named(kMeetingSet, "0x0023")];
        for (std::string* hex : {&goid, &clean})
            for (char& c : *hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(goid, id);
        EXPECT_EQ(clean, id);
        // Named values no field of the record holds, as stored.
        EXPECT_EQ(p[Named(kAppointmentSet, "0x8201")], w.sequence);
        EXPECT_EQ(p[Named(kAppointmentSet, "0x8224")], "2");
        EXPECT_EQ(p[Named(kMeetingSet, "0x0026")], "1");
        EXPECT_EQ(p[Named(kMeetingSet, "0x001A")], std::to_string(start - 3 * 864000000000ull));
        if (std::string(w.file) == "Budget review.msg") {
            EXPECT_EQ(p[Named(kCommonSet, "0x8503")], "1");
            EXPECT_EQ(p[Named(kCommonSet, "0x8502")], std::to_string(start));
            EXPECT_EQ(p[Named(kCommonSet, "0x8501")], "15");
        } else {
            EXPECT_EQ(p.count(Named(kCommonSet, "0x8502")), 0u);
        }
        const std::string headers = Converted(path, store.dir.path().string());
        EXPECT_NE(HeaderLine(headers, "Subject"), "<absent>") << headers;
    }
}

// A mail a service sent on a person's behalf lists that person's name with
// that person's address, never with the sending service's: in ostdump's
// --items, in the grid's rows (the folder listing) and in --item.
TEST_P(ListAndMeetingSave, DelegateSentMailListsTheRepresentedNameWithItsOwnAddress) {
    Store store(GetParam());
    const std::string ostdump = std::string(OSTR_TOOLS_DIR) + "/ostdump";
    const std::string storePath = store.dir.file("store.pst");
    const std::string items = testsupport::RunCommand(ostdump + " --items '" + storePath + "' 2>/dev/null");
    EXPECT_NE(items.find("item\tIPM.Schedule.Meeting.Request\tAlice Sender <alice@example.com>\tDesign review\t"),
              std::string::npos)
        << items;
    EXPECT_EQ(items.find("rooms@example.com"), std::string::npos) << items;

    const std::uint32_t nid = store.Nid("Design review");
    const std::string item =
        testsupport::RunCommand(ostdump + " --item " + std::to_string(nid) + " '" + storePath + "' 2>/dev/null");
    EXPECT_NE(item.find("field\tsender_name\tAlice Sender\n"), std::string::npos) << item;
    EXPECT_NE(item.find("field\tsender_address\talice@example.com\n"), std::string::npos) << item;

    std::string why;
    const int fileType = GetParam() == sb::Format::Ansi ? 1 : 2;
    auto reader = readertest::OpenStandard(storePath, fileType, GetParam() == sb::Format::Unicode4K ? 3 : 0,
                                           store.dir, &why);
    ASSERT_TRUE(reader) << why;
    ASSERT_GE(reader->LoadNamedPropertyMap(), 0);
    reader->BuildFolderHierarchy();
    struct Rows : FolderListingSink {
        std::size_t AddSummaryRow(const SummaryFields& s, int) override {
            rows.push_back(s);
            return rows.size();
        }
        void Progress(std::uint64_t) override {}
        std::vector<SummaryFields> rows;
    } grid;
    const std::int64_t inbox = reader->FindNodeIndex(sb::folder::Inbox);
    ASSERT_GE(inbox, 0);
    ListFolderItems(*reader, static_cast<std::size_t>(inbox), grid, nullptr);
    std::vector<std::string> froms;
    for (const SummaryFields& row : grid.rows)
        if (platform::Utf16ToUtf8(row.subject) == "Design review") froms.push_back(platform::Utf16ToUtf8(row.from));
    EXPECT_EQ(froms, std::vector<std::string>{"Alice Sender <alice@example.com>"});
}

INSTANTIATE_TEST_SUITE_P(Formats, ListAndMeetingSave,
                         ::testing::Values(sb::Format::Unicode, sb::Format::Ansi, sb::Format::Unicode4K),
                         [](const auto& info) {
                             const std::string name = sb::FormatName(info.param);
                             return name == "4k" ? std::string("pages4k") : name;
                         });

}  // namespace
