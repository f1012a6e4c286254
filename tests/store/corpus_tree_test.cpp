// ostdump --tree --items on the real stores: the folders and item counts that
// another, independent reader exports from them (the corpus README), with the
// differences explained where that reader counts or names otherwise.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// One expected folder. items is both the message count on its folder line and the number of item
// lines under it, since the test expects the two to agree.
struct Folder {
    const char* path;  // names from the store root's children down, joined by '/'
    unsigned items;
};

// The folders go into a multiset, so their order here is free. A name a store uses twice, such as
// the two SubInbox folders, must be listed twice. The root is never listed, because Folders()
// skips depth 0.
struct Store {
    const char* name;
    std::vector<Folder> folders;  // every folder of the store
};

// Counts are the README's unless a comment says otherwise.
const Store kStores[] = {
    {"chunk-unicode.pst",
     {{"SPAM Search Folder 2", 0},
      {"Search Root", 0},
      {"Top of Personal Folders", 0},
      {"Top of Personal Folders/Calendar", 9},
      // The folder holds 21 contact nodes, all readable: six named contacts
      // twice over and nine copies of one more. The README's reader exports 9.
      {"Top of Personal Folders/Contacts", 21},
      {"Top of Personal Folders/Deleted Items", 0},
      // The README's reader renames a folder whose name a sibling already has
      // ("Folder00002", "Folder00013"); the store names both "SubInbox" and
      // both "Inbox".
      {"Top of Personal Folders/Deleted Items/SubInbox", 0},
      {"Top of Personal Folders/Deleted Items/SubInbox", 0},
      {"Top of Personal Folders/Drafts", 0},
      {"Top of Personal Folders/Inbox", 0},
      {"Top of Personal Folders/Inbox", 0},
      {"Top of Personal Folders/Journal", 0},
      {"Top of Personal Folders/Junk E-mail", 0},
      {"Top of Personal Folders/Notes", 0},
      {"Top of Personal Folders/Outbox", 0},
      {"Top of Personal Folders/RSS Feeds", 0},
      {"Top of Personal Folders/Sent Items", 31},
      {"Top of Personal Folders/Tasks", 0}}},
    {"contacts-unicode.pst",
     {{"SPAM Search Folder 2", 0},
      {"Search Root", 0},
      {"Top of Personal Folders", 0},
      {"Top of Personal Folders/Contacts", 6},
      {"Top of Personal Folders/Deleted Items", 0}}},
    {"distlist-unicode.pst",
     {// A free/busy message (IPM.Microsoft.ScheduleData.FreeBusy, without a
      // name of its own) is listed here; the README's reader exports nothing.
      {"Freebusy Data", 1},
      {"IPM_COMMON_VIEWS", 0},
      {"IPM_VIEWS", 0},
      {"ItemProcSearch", 0},
      {"Reminders", 0},
      {"SPAM Search Folder 2", 0},
      {"Search Root", 0},
      {"Search Root/All Messages", 0},
      {"To-Do Search", 0},
      {"Top of Personal Folders", 0},
      {"Top of Personal Folders/Calendar", 1},
      {"Top of Personal Folders/Contacts", 2},  // 1 contact, 1 distribution list
      {"Top of Personal Folders/Deleted Items", 0},
      {"Top of Personal Folders/Drafts", 0},
      {"Top of Personal Folders/Inbox", 0},
      {"Top of Personal Folders/Journal", 0},
      {"Top of Personal Folders/Junk E-mail", 0},
      {"Top of Personal Folders/Notes", 0},
      {"Top of Personal Folders/Outbox", 0},
      {"Top of Personal Folders/RSS Feeds", 0},
      {"Top of Personal Folders/Sent Items", 0},
      {"Top of Personal Folders/Tasks", 0},
      {"Tracked Mail Processing", 0}}},
    {"outlook-unicode.pst",
     {{"Freebusy Data", 1},  // as in distlist-unicode.pst
      {"IPM_COMMON_VIEWS", 0},
      {"IPM_VIEWS", 0},
      {"ItemProcSearch", 0},
      {"Reminders", 0},
      {"SPAM Search Folder 2", 0},
      {"Search Root", 0},
      {"Search Root/All Messages", 0},
      {"To-Do Search", 0},
      {"Top of Personal Folders", 0},
      {"Top of Personal Folders/Calendar", 1},
      {"Top of Personal Folders/Contacts", 1},
      {"Top of Personal Folders/Custom Folder 1", 0},
      {"Top of Personal Folders/Custom Folder 2", 0},
      {"Top of Personal Folders/Deleted Items", 0},
      {"Top of Personal Folders/Drafts", 0},
      {"Top of Personal Folders/Inbox", 8},
      {"Top of Personal Folders/Inbox/SubInbox", 0},
      {"Top of Personal Folders/Journal", 0},
      {"Top of Personal Folders/Junk E-mail", 0},
      {"Top of Personal Folders/Notes", 0},
      {"Top of Personal Folders/Outbox", 0},
      {"Top of Personal Folders/RSS Feeds", 0},
      {"Top of Personal Folders/Sent Items", 6},
      {"Top of Personal Folders/Tasks", 0},
      {"Tracked Mail Processing", 0}}},
    {"password-unicode.pst",
     {{"IPM_COMMON_VIEWS", 0},
      {"ItemProcSearch", 0},
      {"SPAM Search Folder 2", 0},
      {"Search Root", 0},
      {"Top of Personal Folders", 0},
      {"Top of Personal Folders/Deleted Items", 14},
      {"Top of Personal Folders/Inbox", 4}}},
    {"sample-unicode.ost",
     {{"Root - Mailbox", 0},
      {"Root - Mailbox/Common Views", 0},
      {"Root - Mailbox/Drizzle", 0},
      {"Root - Mailbox/Finder", 0},
      {"Root - Mailbox/Finder/MS-OLK-BGPooledSearchFolder3ED8C595DE871D4595AD30810BCC6727", 0},
      {"Root - Mailbox/Finder/MS-OLK-BGPooledSearchFolderEBE0F70B1C85B64A8D846B6E1C667354", 0},
      {"Root - Mailbox/Finder/MS-OLK-FGPooledSearchFolder7FBF89A52E12564E918E6B92B626AAB9", 0},
      {"Root - Mailbox/Finder/Reminders", 0},
      {"Root - Mailbox/Finder/To-Do Search", 0},
      {"Root - Mailbox/Finder/Tracked Mail Processing", 0},
      {"Root - Mailbox/IPM_SUBTREE", 0},
      {"Root - Mailbox/IPM_SUBTREE/Calendar", 1},
      {"Root - Mailbox/IPM_SUBTREE/Contacts", 0},
      {"Root - Mailbox/IPM_SUBTREE/Conversation Action Settings", 0},
      {"Root - Mailbox/IPM_SUBTREE/Deleted Items", 10},  // 4 appointments, 5 meetings, 1 message
      {"Root - Mailbox/IPM_SUBTREE/Drafts", 0},
      {"Root - Mailbox/IPM_SUBTREE/Inbox", 12},  // 1 meeting, 11 messages
      {"Root - Mailbox/IPM_SUBTREE/Inbox/sub1", 25},
      {"Root - Mailbox/IPM_SUBTREE/Inbox/sub2", 29},
      {"Root - Mailbox/IPM_SUBTREE/Journal", 0},
      {"Root - Mailbox/IPM_SUBTREE/Junk E-Mail", 0},
      {"Root - Mailbox/IPM_SUBTREE/News Feed", 0},
      {"Root - Mailbox/IPM_SUBTREE/Notes", 0},
      {"Root - Mailbox/IPM_SUBTREE/Outbox", 0},
      {"Root - Mailbox/IPM_SUBTREE/Quick Step Settings", 0},
      {"Root - Mailbox/IPM_SUBTREE/RSS Feeds", 0},
      {"Root - Mailbox/IPM_SUBTREE/Sent Items", 6},
      {"Root - Mailbox/IPM_SUBTREE/Suggested Contacts", 0},
      {"Root - Mailbox/IPM_SUBTREE/Sync Issues", 9},
      {"Root - Mailbox/IPM_SUBTREE/Sync Issues/Conflicts", 0},
      {"Root - Mailbox/IPM_SUBTREE/Sync Issues/Local Failures", 0},
      {"Root - Mailbox/IPM_SUBTREE/Sync Issues/Server Failures", 0},
      {"Root - Mailbox/IPM_SUBTREE/Tasks", 0},
      {"Root - Mailbox/ItemProcSearch", 0},
      {"Root - Mailbox/SPAM Search Folder 2", 0},
      {"Root - Mailbox/Shared Data", 0},
      {"Root - Mailbox/Shortcuts", 0},
      {"Root - Mailbox/Views", 0},
      // The README's reader writes "_MAPISP(Internal)": it replaces the "~"
      // of the stored name, which it uses as a file name.
      {"Root - Mailbox/~MAPISP(Internal)", 0},
      {"Root - Public", 0},
      {"Root - Public/IPM_SUBTREE", 0},
      {"Root - Public/NON_IPM_SUBTREE", 0},
      {"Root - Public/NON_IPM_SUBTREE/EFORMS REGISTRY", 0},
      {"Root - Public/NON_IPM_SUBTREE/EFORMS REGISTRY/Organization Forms", 0}}},
    {"small-unicode.ost",
     {{"ItemProcSearch", 0},
      {"SPAM Search Folder 2", 0},
      {"Search Root", 0},
      {"Top of Personal Folders", 0},
      {"Top of Personal Folders/Deleted Items", 0},
      {"Top of Personal Folders/Inbox", 0},
      {"Top of Personal Folders/myInbox", 18}}},
    {"source-unicode.pst",
     {{"Freebusy Data", 1},  // as in distlist-unicode.pst
      {"IPM_COMMON_VIEWS", 0},
      {"IPM_VIEWS", 0},
      {"ItemProcSearch", 0},
      {"Reminders", 0},
      {"SPAM Search Folder 2", 0},
      {"Search Root", 0},
      {"Search Root/All Messages", 0},
      {"To-Do Search", 0},
      {"Top of Personal Folders", 0},
      {"Top of Personal Folders/Calendar", 1},
      {"Top of Personal Folders/Contacts", 1},
      {"Top of Personal Folders/Deleted Items", 0},
      {"Top of Personal Folders/Drafts", 0},
      {"Top of Personal Folders/Inbox", 8},
      {"Top of Personal Folders/Inbox/SubInbox", 0},
      {"Top of Personal Folders/Journal", 0},
      {"Top of Personal Folders/Junk E-mail", 0},
      {"Top of Personal Folders/Notes", 0},
      {"Top of Personal Folders/Outbox", 0},
      {"Top of Personal Folders/RSS Feeds", 0},
      {"Top of Personal Folders/Sent Items", 6},
      {"Top of Personal Folders/Tasks", 0},
      {"Tracked Mail Processing", 0}}},
};

// Lets gtest show the store's file name for the parameter in failure messages.
void PrintTo(const Store& s, std::ostream* os) { *os << s.name; }

// One line per folder below the root: "path<TAB>messages<TAB>item lines".
std::multiset<std::string> Folders(const std::string& dump) {
    // A multiset, because sibling folders with one name produce identical lines and both must
    // count.
    std::multiset<std::string> out;
    // path[0] is the root's name, and path[d] is the name of the latest folder at depth d.
    std::vector<std::string> path;
    std::istringstream in(dump);
    std::string line;
    std::string current;
    // Counts for the folder being read, reset at each folder line.
    unsigned messages = 0, items = 0;
    // Emits the folder just finished. current is empty for the root, so the root gets no line, and
    // item lines met before the first child folder are lost.
    auto flush = [&] {
        if (!current.empty()) out.insert(current + "\t" + std::to_string(messages) + "\t" + std::to_string(items));
        current.clear();
    };
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        // Fields are split on tabs. Lines with other shapes, such as the store line, match neither
        // branch and are ignored.
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        // An item line counts for the folder line last seen above it.
        if (f.size() == 5 && f[0] == "item") {
            ++items;
        } else if (f.size() == 4 && f[0] == "folder") {
            // Must come before messages, items and path change, or the previous folder would be
            // emitted with this one's values.
            flush();
            // std::stoul throws std::invalid_argument on a non-numeric field, which ends the test
            // with an exception.
            const std::size_t depth = std::stoul(f[1]);
            // Cutting path to depth before the push makes path[depth] this folder: after folder
            // lines at depths 0, 1 and 2, a new line at depth 1 drops the old depth-1 and depth-2
            // names.
            path.resize(depth);
            path.push_back(f[2]);
            messages = static_cast<unsigned>(std::stoul(f[3]));
            items = 0;
            // The root line leaves current empty, so flush writes nothing for it.
            if (depth == 0) continue;
            // Names are joined from path[1], so paths start at the root's children: depths 0, 1
            // and 2 named store.pst, Top of Personal Folders and Inbox give Top of Personal
            // Folders/Inbox.
            for (std::size_t k = 1; k < path.size(); ++k) current += (k > 1 ? "/" : "") + path[k];
        }
    }
    // The last folder has no later folder line to flush it.
    flush();
    return out;
}

class CorpusTree : public ::testing::TestWithParam<Store> {};

TEST_P(CorpusTree, FoldersAndItemsAreThoseOfTheStore) {
    const Store& s = GetParam();
    int rc = -1;
    // Running from the corpus directory with the bare file name makes that name the root's label,
    // and TZ=UTC keeps the output from varying with the runner's local zone.
    const std::string dump = testsupport::RunCommand("cd '" OSTR_CORPUS_DIR "' && TZ=UTC '" OSTR_TOOLS_DIR "/ostdump' --tree --items " +
                                     std::string(s.name),
                                 &rc);
    // A non-zero exit fails at once and shows the tool's output.
    ASSERT_EQ(rc, 0) << dump;
    // The root line must show depth 0, the file name as given, and no messages.
    EXPECT_NE(dump.find(std::string("folder\t0\t") + s.name + "\t0\n"), std::string::npos);
    std::multiset<std::string> expected;
    // Every message of these stores is listed: the count and the item lines agree.
    for (const Folder& f : s.folders)
        expected.insert(std::string(f.path) + "\t" + std::to_string(f.items) + "\t" + std::to_string(f.items));
    // Whole multisets are compared, so a missing, extra or duplicated folder fails, as well as a
    // wrong count.
    EXPECT_EQ(Folders(dump), expected);
}

// Without a name generator gtest numbers the instances, and PrintTo supplies the store name in
// messages.
INSTANTIATE_TEST_SUITE_P(Stores, CorpusTree, ::testing::ValuesIn(kStores));

}  // namespace
