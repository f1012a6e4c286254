// OLE objects (attach method 6) saved as .msg through ostdump: an object
// whose compound file reads back whole is kept as its storage, equal stream
// by stream to what olefile reads from the stored file (one of 4,096 entries
// too, as olefile reads the .msg); any other (nested
// past the limits, names a compound file cannot hold, duplicate names,
// streams larger than their chains, entries of unknown types) is kept as its
// data with a note, and the mail is saved either way, with nothing from the
// compound-file library on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/codepage.h"
#include "platform/compound_file_maker.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"
#include "writers/msg_tools.h"

namespace {

namespace fs = std::filesystem;
namespace sb = storebuilder;
using cfbtest::RawEntry;

constexpr std::uint32_t kFolder = 0x8E02;

std::string Changed(const std::function<void(std::vector<RawEntry>&)>& change) {
    std::vector<RawEntry> e = cfbtest::OleObject();
    change(e);
    return cfbtest::MakeCompoundFile(std::move(e));
}

// The streams below `prefix` + "/", by their path below it.
std::map<std::string, std::string> Below(const std::map<std::string, std::string>& streams, const std::string& prefix) {
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : streams)
        if (path.starts_with(prefix + "/")) out[path.substr(prefix.size() + 1)] = bytes;
    return out;
}

TEST(MsgOleObject, KeptAsItsStorageWhenWholeElseAsItsDataWithANote) {
    REQUIRE_MSG_TOOLS();
    const struct {
        const char* subject;
        std::string object;
        bool whole;
    } cases[] = {
        {"sound", cfbtest::MakeCompoundFile(cfbtest::OleObject()), true},
        // As many entries as an object kept whole may have: olefile, which
        // walks siblings by recursion, reads the .msg all the same.
        {"siblings 4096", cfbtest::MakeCompoundFile(cfbtest::Siblings(4096)), true},
        {"nested 40000", cfbtest::MakeCompoundFile(cfbtest::Nested(40000)), false},
        {"siblings 100000", cfbtest::MakeCompoundFile(cfbtest::Siblings(100000)), false},
        {"sibling cycle", Changed([](auto& e) { e[7].right = 6; }), false},
        {"name with bang", Changed([](auto& e) { e[6].name = u"a!b"; }), false},
        {"name with colon", Changed([](auto& e) { e[6].name = u"a:b"; }), false},
        {"name with slash", Changed([](auto& e) { e[6].name = u"a/b"; }), false},
        {"name with backslash", Changed([](auto& e) { e[6].name = u"a\\b"; }), false},
        {"empty name", Changed([](auto& e) { e[6].name.clear(); }), false},
        {"no terminator", Changed([](auto& e) { e[6].name = std::u16string(32, u'n'); }), false},
        {"name length 0xFFFF", Changed([](auto& e) { e[6].nameBytes = 0xFFFF; }), false},
        {"lone surrogate", Changed([](auto& e) { e[6].name = u"a\xD800"; }), false},
        {"20 emoji", Changed([](auto& e) {
             e[6].name.clear();
             for (int i = 0; i < 20; ++i) e[6].name += u"\U0001F600";
         }), false},
        {"duplicate A", Changed([](auto& e) { e[6].name = e[7].name = u"A"; }), false},
        {"duplicate abc ABC", Changed([](auto& e) { e[6].name = u"abc", e[7].name = u"ABC"; }), false},
        {"size beyond chain", Changed([](auto& e) { e[4].declared = 30000; }), false},
        {"small size beyond chain", Changed([](auto& e) { e[2].declared = 4000; }), false},
        {"unknown type", Changed([](auto& e) { e[3].type = 0; }), false},
    };
    testsupport::TempDir dir;
    sb::StoreSpec spec;
    sb::FolderSpec folder{kFolder, sb::folder::IpmSubtree, u"Objects", true, "IPF.Note", false, {}};
    for (const auto& c : cases) {
        sb::MessageSpec m;
        m.subject = platform::Utf8ToUtf16(c.subject);
        m.senderName = u"Alice";
        m.senderEmail = u"alice@example.com";
        m.body = u"See the object.";
        m.recipients.push_back({u"Bob", u"bob@example.com"});
        sb::AttachmentSpec a;
        a.filename = a.longFilename = u"object.bin";
        a.data = sb::Bytes(c.object.begin(), c.object.end());
        a.oleObject = true;
        m.attachments.push_back(std::move(a));
        folder.messages.push_back(std::move(m));
    }
    spec.extraFolders.push_back(std::move(folder));
    sb::WriteStore(spec, dir.file("store.pst"));

    int rc = -1;
    const std::string out = testsupport::RunCommand(std::string(OSTR_TOOLS_DIR) + "/ostdump --save '" +
                                                        dir.file("out") + "' --as msg '" + dir.file("store.pst") +
                                                        "' 2>'" + dir.file("stderr") + "'",
                                                    &rc);
    std::ifstream errFile(dir.file("stderr"));
    const std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << out << err;
    EXPECT_EQ(out.find("failed\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\ntotal\t"), std::string::npos) << out;
    // Nothing of the library's own: its checks and warnings stay off the stream.
    for (const char* word : {"CRITICAL", "assertion", "WARNING", "GLib", "gsf"})
        EXPECT_EQ(err.find(word), std::string::npos) << word << "\n" << err;

    std::map<std::string, std::string> saved;  // subject -> path
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("saved\t") && line.ends_with(".msg"))
            saved[fs::path(line.substr(6)).stem().string()] = line.substr(6);

    const std::string attach = "__attach_version1.0_#00000000";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        ASSERT_TRUE(saved.count(c.subject)) << out;
        const std::map<std::string, std::string> streams = msgtest::Streams(saved[c.subject]);
        const std::map<std::string, std::string> storage = Below(streams, attach + "/__substg1.0_3701000D");
        if (std::string(c.subject) == "siblings 4096") {
            EXPECT_EQ(storage.size(), 4096u);
            for (const auto& [name, bytes] : storage) EXPECT_EQ(bytes, "") << name;
        } else if (c.whole) {
            fs::create_directories(dir.file("objects"));
            const std::string original = dir.file("objects/" + std::string(c.subject) + ".cfb");
            std::ofstream(original, std::ios::binary) << c.object;
            EXPECT_EQ(storage.size(), 6u);  // every stream, the storage's own one too
            EXPECT_EQ(storage, msgtest::Streams(original));
            EXPECT_EQ(streams.count(attach + "/__substg1.0_37010102"), 0u);
        } else {
            EXPECT_TRUE(storage.empty());
            ASSERT_TRUE(streams.count(attach + "/__substg1.0_37010102"));
            EXPECT_EQ(streams.at(attach + "/__substg1.0_37010102"), c.object);
        }
    }
    // One note for each object kept as its data, none for the sound one.
    std::size_t notes = 0;
    for (std::size_t at = 0; (at = err.find("the OLE object is kept as its data", at)) != std::string::npos; ++at)
        ++notes;
    EXPECT_EQ(notes, std::size(cases) - 2) << err;
}

}  // namespace
