// Saves that lose part of an item say so: a named-property map that cannot
// be read (or is read from blocks that fail their checks) marks the items
// whose files carry named values; a Deep save marks the items whose
// attachments, recipients or body lie outside the heap it carved; a Deep
// scan of a store cut short says so as the other modes do. Each is told on
// standard error, and the save exits 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_items.h"
#include "model/item_preview.h"
#include "platform/codepage.h"
#include "scan/item_saving.h"
#include "store/reader_support.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace {

namespace sb = storebuilder;

struct SaveRun {
    int rc = -1;
    std::vector<std::string> saved, damaged, failed;
    std::string err;
};

SaveRun Save(const std::string& mode, const std::string& store, const testsupport::TempDir& dir) {
    SaveRun run;
    const std::string into = dir.file("saved-" + mode), err = dir.file("stderr-" + mode);
    std::filesystem::remove_all(into);
    std::istringstream lines(testsupport::RunCommand("'" OSTR_TOOLS_DIR "/ostdump' --mode " + mode + " --save '" +
                                                         into + "' '" + store + "' 2>'" + err + "'",
                                                     &run.rc));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("saved\t", 0) == 0) run.saved.push_back(line);
        if (line.rfind("damaged\t", 0) == 0) run.damaged.push_back(line);
        if (line.rfind("failed\t", 0) == 0) run.failed.push_back(line);
    }
    std::ifstream in(err, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The items whose saved files hold values that only the named-property map
// names: appointments (.ics), contacts and distribution lists (.vcf), meeting
// messages (their calendar).
std::size_t ItemsKeepingNamedValues(const sb::Manifest& m) {
    std::size_t n = 0;
    for (const sb::FolderInfo& f : m.folders)
        for (const sb::ItemInfo& i : f.items)
            for (const char* prefix : {"IPM.Appointment", "IPM.Contact", "IPM.DistList", "IPM.Schedule.Meeting."})
                if (StartsWith(i.messageClass, prefix)) {
                    ++n;
                    break;
                }
    return n;
}

const sb::BlockRecord* DataBlockOfNode(const sb::Manifest& m, std::uint64_t nid) {
    for (const sb::NodeRecord& n : m.nodes)
        if (n.nid == nid)
            for (const sb::BlockRecord& b : m.blocks)
                if ((b.bid & ~1ull) == (n.bidData & ~1ull)) return &b;
    return nullptr;
}

constexpr std::uint64_t kNameToIdMapNid = 0x61;

}  // namespace

// The map's data block with 16 bytes changed: in a store of 512-byte pages
// it fails its CRC and is read all the same, so its entries may name the
// wrong properties; in a 4 KiB-page store its deflated bytes no longer
// inflate and the map is lost. Either way a line names the map and why, and
// each appointment, contact, distribution list and meeting message is saved
// damaged with the map named, in Standard and Advanced; other mail, whose
// .eml holds no named value, stays saved.
TEST(PartialItemSave, AMapOfNamedPropertiesThatCannotBeReadMarksTheItemsThatNeedIt) {
    struct Case {
        sb::Format format;
        sb::Encoding encoding;
        const char* why;  // in the map's line
    };
    const Case cases[] = {
        {sb::Format::Unicode, sb::Encoding::Permute, "CRC"},
        {sb::Format::Ansi, sb::Encoding::None, "CRC"},
        {sb::Format::Unicode4K, sb::Encoding::None, "does not inflate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sb::FormatName(c.format));
        testsupport::TempDir dir;
        sb::StoreSpec spec;
        spec.format = c.format;
        spec.encoding = c.encoding;
        sb::Bytes image;
        const sb::Manifest m = sb::BuildStoreImage(spec, &image);
        const sb::BlockRecord* map = DataBlockOfNode(m, kNameToIdMapNid);
        ASSERT_NE(map, nullptr);
        // A client deflates the map's block: it is far smaller so.
        if (c.format == sb::Format::Unicode4K) ASSERT_GT(map->inflated, map->cb);
        const std::size_t at = static_cast<std::size_t>(m.shift + map->ib + map->cb / 2);
        for (std::size_t k = 0; k < 16; ++k) image[at + k] ^= 0x5A;
        const std::string store = dir.write("store.ost", std::string(image.begin(), image.end()));
        const std::size_t expected = ItemsKeepingNamedValues(m);
        ASSERT_GT(expected, 5u);
        for (const std::string mode : {"standard", "advanced"}) {
            SCOPED_TRACE(mode);
            const SaveRun run = Save(mode, store, dir);
            EXPECT_EQ(run.rc, 2);
            const std::size_t line = run.err.find("Skipped: named-property map: ");
            ASSERT_NE(line, std::string::npos) << run.err;
            EXPECT_NE(run.err.substr(line, run.err.find('\n', line) - line).find(c.why), std::string::npos) << run.err;
            EXPECT_TRUE(run.failed.empty()) << run.failed.front();
            EXPECT_EQ(run.damaged.size(), expected);
            for (const std::string& d : run.damaged)
                EXPECT_NE(d.find("store's named-property map"), std::string::npos) << d;
            for (const std::string& s : run.saved)
                EXPECT_FALSE(s.ends_with(".ics") || s.ends_with(".vcf")) << s;
        }
        // The preview of an appointment notes the same reason.
        auto reader = readertest::OpenStandard(store, c.format == sb::Format::Ansi ? 1 : 2,
                                               c.format == sb::Format::Unicode4K ? 3 : static_cast<int>(c.encoding), dir);
        ASSERT_TRUE(reader);
        reader->LoadNamedPropertyMap();
        std::uint32_t appointment = 0;
        for (const sb::FolderInfo& f : m.folders)
            for (const sb::ItemInfo& i : f.items)
                if (i.messageClass == "IPM.Appointment") appointment = i.nid;
        ASSERT_NE(appointment, 0u);
        const auto record = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), appointment);
        ASSERT_TRUE(record);
        ItemPreviewContent preview = BuildItemPreview(*reader, *record, PreviewRowTexts{}, false);
        NoteItemDamage(preview, {});
        ASSERT_FALSE(preview.notes.empty());
        EXPECT_NE(platform::Utf16ToUtf8(preview.notes.front()).find("store's named-property map"), std::string::npos)
            << platform::Utf16ToUtf8(preview.notes.front());
    }
}

namespace {

// RTF text that compresses little: past what a heap's block holds once
// compressed, so a client keeps it in a subnode.
std::string LongRtf() {
    std::string rtf = "{\\rtf1\\ansi ";
    std::uint32_t x = 12345;
    while (rtf.size() < 9000) {
        x = x * 1103515245u + 12345u;
        rtf.push_back(static_cast<char>('a' + (x >> 16) % 26));
        if ((x >> 8) % 7 == 0) rtf.push_back(' ');
    }
    return rtf + "}";
}

}  // namespace

// A Deep save reads each item from its own heap alone. An item whose heap
// says it has attachments (its flags), recipients (its display lists, unless
// each name there is the address itself, which its .eml carries) or a body
// kept in a subnode (only the formatted one, when the plain body lies in the
// heap) is saved damaged, naming only what its file lacks; an item that has
// none of them was read whole and is saved as such. The same store saves
// every item whole in Standard.
TEST(PartialItemSave, DeepMarksTheItemsItSavesWithoutAPartTheyHave) {
    struct Case {
        const char16_t* subject;
        const char16_t* recipient;  // its display name, null: none
        bool attachment, longBody, longRtf;
        const char* lacks;  // null: saved whole
    };
    const Case cases[] = {
        {u"Whole note", nullptr, false, false, false, nullptr},
        // The recipient's row lies in the table of a subnode; the display
        // list holds its name alone.
        {u"With recipients", u"Bob Reader", false, false, false, "its recipients"},
        // A name that is itself the address: the .eml's To carries it.
        {u"To an address", u"bob@example.com", false, false, false, nullptr},
        {u"With an attachment", nullptr, true, false, false, "its attachments"},
        {u"With a long body", nullptr, false, true, false, "its body"},
        // The plain body lies in the heap, and the .eml holds it; only the
        // formatting is lost.
        {u"With a long RTF body", nullptr, false, false, true, "its formatted body (RTF)"},
        {u"With everything", u"Bob Reader", true, true, false, "its attachments, its recipients and its body"},
    };
    sb::FolderSpec folder;
    folder.nid = 0x8A22;
    folder.parentNid = sb::folder::Inbox;
    folder.name = u"Parts";
    folder.containerClass = "IPF.Note";
    for (const Case& c : cases) {
        sb::MessageSpec mail;
        mail.subject = c.subject;
        mail.senderName = u"Ann Sender";
        mail.senderEmail = u"ann@example.com";
        mail.time = sb::kBaseTime;
        // Past what a heap's block holds, a client keeps the body in a subnode.
        mail.body = c.longBody ? std::u16string(6000, u'x') : u"A few words.";
        if (c.longRtf) mail.rtf = LongRtf();
        if (c.recipient) mail.recipients = {{c.recipient, u"bob@example.com", 1}};
        if (c.attachment) {
            sb::AttachmentSpec a;
            a.filename = a.longFilename = u"notes.txt";
            a.data = sb::Bytes{'h', 'i'};
            mail.attachments.push_back(a);
        }
        folder.messages.push_back(mail);
    }
    for (const auto format : {sb::Format::Unicode, sb::Format::Ansi}) {
        SCOPED_TRACE(sb::FormatName(format));
        testsupport::TempDir dir;
        sb::StoreSpec spec;
        spec.format = format;
        spec.encoding = sb::Encoding::Permute;
        spec.extraFolders = {folder};
        const std::string store = dir.file("store.ost");
        sb::WriteStore(spec, store);

        const SaveRun standard = Save("standard", store, dir);
        EXPECT_EQ(standard.rc, 0) << standard.err;
        EXPECT_TRUE(standard.damaged.empty()) << standard.damaged.front();

        const SaveRun deep = Save("deep", store, dir);
        EXPECT_EQ(deep.rc, 2) << deep.err;
        for (const Case& c : cases) {
            const std::string name = "/" + platform::Utf16ToUtf8(c.subject) + ".eml";
            auto in = [&](const std::vector<std::string>& lines) {
                return std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(name) != std::string::npos; });
            };
            if (!c.lacks) {
                EXPECT_NE(in(deep.saved), deep.saved.end()) << name;
                if (c.recipient) {
                    const auto line = in(deep.saved);
                    ASSERT_NE(line, deep.saved.end());
                    std::ifstream eml(line->substr(line->find('\t') + 1), std::ios::binary);
                    const std::string text((std::istreambuf_iterator<char>(eml)), {});
                    const std::size_t to = text.find("\r\nTo: ");
                    ASSERT_NE(to, std::string::npos) << text;
                    EXPECT_NE(text.substr(to, text.find("\r\n", to + 2) - to).find("<bob@example.com>"), std::string::npos)
                        << text;
                }
                continue;
            }
            const auto line = in(deep.damaged);
            ASSERT_NE(line, deep.damaged.end()) << name;
            EXPECT_TRUE(line->ends_with("\twhat lies outside its carved heap could not be recovered: " + std::string(c.lacks)))
                << *line;
        }
    }
}

// Deep reads the store's header too: a file that ends before the end the
// header names is told as in the other modes, and the save ends with status
// 2 and the line that items may be missing from the file's lost tail (Deep
// reads no node index), as what lay past the cut was never carved. The
// intact store's Deep save, whose damaged items lack only what a Deep scan
// cannot reach, ends with the line that says so, and status 2.
TEST(PartialItemSave, DeepTellsAStoreCutShort) {
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    spec.encoding = sb::Encoding::Permute;
    sb::Bytes image;
    sb::BuildStoreImage(spec, &image);
    const std::size_t whole = image.size();
    image.resize(whole / 2);
    const std::string store = dir.write("cut.ost", std::string(image.begin(), image.end()));
    const SaveRun run = Save("deep", store, dir);
    EXPECT_EQ(run.rc, 2);
    EXPECT_NE(run.err.find("Skipped: store cut short: the file holds " + std::to_string(whole / 2) + " of the " +
                           std::to_string(whole) + " bytes its header names\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.err.ends_with(std::string(kDeepScanLimits) + "\n" + kItemsInLostTailMayBeMissing + "\n"))
        << run.err;
    EXPECT_EQ(run.err.find("node index"), std::string::npos) << run.err;

    // The whole store is not cut.
    sb::StoreSpec wholeSpec;
    wholeSpec.encoding = sb::Encoding::Permute;
    const std::string intact = dir.file("whole.ost");
    sb::WriteStore(wholeSpec, intact);
    const SaveRun all = Save("deep", intact, dir);
    EXPECT_EQ(all.err.find("cut short"), std::string::npos) << all.err;
    EXPECT_EQ(all.rc, 2);
    ASSERT_FALSE(all.damaged.empty());
    EXPECT_TRUE(all.err.ends_with(std::string(kDeepScanLimits) + "\n")) << all.err;
    EXPECT_EQ(all.err.find("Items may be missing"), std::string::npos) << all.err;
}

// A file holds at most 256 attached items, nested at most 8 levels deep. A
// mail whose attached items pass either bound is saved without those past
// it, damaged with the bound named, as .eml and as .msg (exit 2), and its
// preview notes the same reason; a mail at the bounds themselves is whole.
TEST(PartialItemSave, AttachedItemsPastAFilesBoundsMarkTheItem) {
    auto nested = [](const std::u16string& subject, int levels) {
        sb::MessageSpec top = testsupport::PlainMail(subject);
        sb::MessageSpec* at = &top;
        for (int level = 1; level <= levels; ++level) {
            sb::AttachmentSpec a;
            a.embedded = std::make_shared<sb::MessageSpec>(testsupport::PlainMail(u"Level " + platform::Utf8ToUtf16(std::to_string(level))));
            at->attachments.push_back(a);
            at = at->attachments.back().embedded.get();
        }
        return top;
    };
    auto many = [](const std::u16string& subject, int count) {
        sb::MessageSpec top = testsupport::PlainMail(subject);
        for (int i = 1; i <= count; ++i) {
            sb::AttachmentSpec a;
            a.embedded = std::make_shared<sb::MessageSpec>(testsupport::PlainMail(u"Forwarded " + platform::Utf8ToUtf16(std::to_string(i))));
            top.attachments.push_back(a);
        }
        return top;
    };
    const struct {
        sb::MessageSpec mail;
        const char* reason;  // null: saved whole
    } cases[] = {
        {nested(u"Nested 8", 8), nullptr},
        {nested(u"Nested 9", 9), "attached items nested deeper than 8 levels are left out"},
        {many(u"Attached 256", 256), nullptr},
        {many(u"Attached 257", 257), "attached items past the 256 that one file holds are left out"},
    };
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    sb::FolderSpec folder = testsupport::MailFolderBelowInbox(0x8422, u"Bounds");
    for (const auto& c : cases) folder.messages.push_back(c.mail);
    spec.extraFolders.push_back(folder);
    const sb::Manifest m = sb::WriteStore(spec, dir.file("store.ost"));

    for (const char* as : {"eml", "msg"}) {
        SCOPED_TRACE(as);
        SaveRun run;
        const std::string into = dir.file(std::string("saved-") + as);
        std::istringstream lines(testsupport::RunCommand("'" OSTR_TOOLS_DIR "/ostdump' --save '" + into + "' --as " +
                                                             as + " '" + dir.file("store.ost") + "' 2>/dev/null",
                                                         &run.rc));
        std::map<std::string, std::string> lineOf;  // subject -> its line
        for (std::string line; std::getline(lines, line);)
            if (line.find("/Bounds/") != std::string::npos) {
                const std::size_t name = line.find("/Bounds/") + 8;
                lineOf[line.substr(name, line.find('.', name) - name)] = line;
            }
        EXPECT_EQ(run.rc, 2);
        for (const auto& c : cases) {
            const std::string subject = platform::Utf16ToUtf8(c.mail.subject);
            SCOPED_TRACE(subject);
            const std::string& line = lineOf[subject];
            if (!c.reason) {
                EXPECT_TRUE(StartsWith(line, "saved\t")) << line;
            } else {
                EXPECT_TRUE(StartsWith(line, "damaged\t")) << line;
                EXPECT_TRUE(line.ends_with(std::string("\t") + c.reason)) << line;
            }
        }
    }

    // The preview says it as the save does.
    auto reader = readertest::OpenStandard(dir.file("store.ost"), 2, 0, dir);
    ASSERT_TRUE(reader);
    reader->LoadNamedPropertyMap();
    const sb::FolderInfo* saved = m.FindFolder(0x8422);
    ASSERT_TRUE(saved && saved->items.size() == std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(saved->items[i].subject);
        const auto record = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), saved->items[i].nid);
        ASSERT_TRUE(record);
        ItemPreviewContent preview = BuildItemPreview(*reader, *record, PreviewRowTexts{}, false);
        NoteItemDamage(preview, {});
        if (!cases[i].reason) {
            EXPECT_TRUE(preview.notes.empty());
        } else {
            ASSERT_EQ(preview.notes.size(), 1u);
            EXPECT_EQ(platform::Utf16ToUtf8(preview.notes[0]),
                      platform::Utf16ToUtf8(kDamagedItemNote) + cases[i].reason + ".");
        }
    }
}
