// A sender whose address the store keeps only in the represented sender's
// one-off entry id or search key: the listing (ostdump --items, the grid's
// rows) shows the address the saved .eml's From holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "scan/folder_listing.h"
#include "store/reader_support.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "writers/save_support.h"

namespace {

namespace sb = storebuilder;

constexpr std::uint32_t kFolder = 0x81E3;

// Builds a mail whose sender is described only by the properties in `sender`, placed in `extra`,
// so the listing and the .eml can take the address only from those.
sb::MessageSpec Mail(const std::u16string& subject, std::vector<sb::Property> sender) {
    sb::MessageSpec m;
    m.subject = subject;
    m.body = u"Hello.\r\n";
    m.time = sb::kBaseTime;
    m.recipients = {{u"Bob Receiver", u"bob@example.com", 1}};
    m.extra = std::move(sender);
    return m;
}

// The address in a saved mail's From line.
std::string FromAddress(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Prefers a From line that starts after a newline, skipping that newline with +1, and
    // otherwise falls back to the first "From: " anywhere, which covers a From on the file's first
    // line.
    const std::size_t from = text.find("\nFrom: ") != std::string::npos ? text.find("\nFrom: ") + 1 : text.find("From: ");
    if (from == std::string::npos) return "<no From>";
    // When no newline follows, find returns npos and the subtraction runs past the end, so substr
    // takes the rest of the text.
    const std::string line = text.substr(from, text.find('\n', from) - from);
    const std::size_t open = line.find('<'), close = line.find('>');
    return open == std::string::npos || close < open ? "<no address>" : line.substr(open + 1, close - open - 1);
}

TEST(ListingSender, AddressFromTheEntryIdOrSearchKeyAsTheEmlHasIt) {
    const std::string key = "SMTP:KEY@EXAMPLE.COM";
    sb::Bytes searchKey(key.begin(), key.end());
    // The search key is stored with a terminating zero byte after its text.
    searchKey.push_back(0);
    struct Case {
        sb::MessageSpec mail;
        std::string listed;  // the listing's From
        std::string address;
    };
    // With an empty display name only the bracketed address is listed; the search key's "SMTP:"
    // prefix is dropped in both the listing and the .eml.
    const Case cases[] = {
        {Mail(u"Entry id only", {{0x0041, sb::ptype::Binary, sb::OneOffEntryId(u"", u"ok@b.c"), 0}}), "<ok@b.c>",
         "ok@b.c"},
        {Mail(u"Search key and name",
              {{0x0042, sb::ptype::String, sb::Utf16Bytes(u"Key Person"), 0},
               {0x003B, sb::ptype::Binary, searchKey, 0}}),
         "Key Person <KEY@EXAMPLE.COM>", "KEY@EXAMPLE.COM"},
    };
    sb::StoreSpec spec;
    spec.extraFolders.push_back({kFolder, sb::folder::IpmSubtree, u"Senders", true, "IPF.Note", false, {}});
    // All cases share the one folder, so each is later told apart by its subject.
    for (const Case& c : cases) spec.extraFolders.back().messages.push_back(c.mail);
    testsupport::TempDir dir;
    const std::string store = dir.file("store.pst");
    const sb::Manifest manifest = sb::WriteStore(spec, store);

    const std::string items =
        testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump --items '" + store + "' 2>/dev/null");
    const emltest::SaveRun run = emltest::RunOstdumpSave(store, dir.file("out"));
    ASSERT_EQ(run.exitCode, 0);
    std::string why;
    auto reader = readertest::OpenStandard(store, 2, 0, dir, &why);
    ASSERT_TRUE(reader) << why;
    const sb::FolderInfo* folder = manifest.FindFolder(kFolder);
    ASSERT_TRUE(folder);
    for (const Case& c : cases) {
        const std::string subject = platform::Utf16ToUtf8(c.mail.subject);
        SCOPED_TRACE(subject);
        // The listing's columns are tab-separated, with the From column directly before the
        // subject column.
        EXPECT_NE(items.find("\t" + c.listed + "\t" + subject + "\t"), std::string::npos) << items;
        for (const sb::ItemInfo& info : folder->items) {
            if (info.subject != subject) continue;
            // The reader's item summary must give the same From as the listing.
            EXPECT_EQ(platform::Utf16ToUtf8(SummaryFieldsOf(*reader->ReadItemSummary(info.nid)).from), c.listed);
        }
        std::string saved;
        // Each case's .eml is found by a saved path ending in "/" plus its subject plus ".eml".
        for (const std::string& path : run.saved)
            if (path.ends_with("/" + subject + ".eml")) saved = path;
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(FromAddress(saved), c.address);
    }
}

}  // namespace
