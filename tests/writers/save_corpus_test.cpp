// ostdump --save on the real sample stores: every listed item becomes an .eml
// that Python's email package reads without a defect and whose decoded texts
// and attachment data are those of the item's record, or a .vcf or .ics that
// its parser reads as one card or one event.
#include <gtest/gtest.h>

#include "corpus_stores.h"

#include <sstream>

#include "store/reader_support.h"
#include "writers/msg_tools.h"
#include "writers/msg_writer.h"
#include "writers/save_support.h"
#include "writers/writer_support.h"

namespace {

class CorpusSave : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusSave, EveryItemSavedAndReadBackAsItsRecord) {
    const std::string path = std::string(OSTR_CORPUS_DIR) + "/" + GetParam();
    EXPECT_GT(emltest::SaveAndCheck(path, 2, 1), 0u);
}

// The same with --as msg: the mails as .msg files that olefile opens and
// msgconvert reads back as their records.
TEST_P(CorpusSave, EveryMailSavedAsMsgAndReadBackAsItsRecord) {
    REQUIRE_MSG_TOOLS();
    const std::string path = std::string(OSTR_CORPUS_DIR) + "/" + GetParam();
    EXPECT_GT(emltest::SaveAndCheck(path, 2, 1, "msg"), 0u);
}

// The messages of the real stores as .msg files hold every named value each
// item holds, with its type and value, as pypff reads the store's own
// properties (tests/writers/msg_named_yardstick.py): a meeting's sequence, a
// busy status of 0, the end's time zone, values named by strings, values of
// another type than the field of their number.
TEST_P(CorpusSave, MsgFilesKeepEveryNamedValueOfTheStore) {
    REQUIRE_MSG_TOOLS();
    testsupport::TempDir dir;
    const std::string store = std::string(OSTR_CORPUS_DIR) + "/" + GetParam();
    std::string why;
    auto reader = readertest::OpenStandard(store, 2, 1, dir, &why);
    ASSERT_TRUE(reader) << why;
    ASSERT_EQ(reader->LoadNamedPropertyMap(), 1);
    std::string pairs;
    std::size_t messages = 0;
    for (const NodeRecord& node : reader->m_nodes) {
        if (PstClass::NidType(node.nid) != 0x04) continue;
        auto item = reader->LoadMessageRecord(reader->m_ppNamedProps.get(), node.nid);
        if (!item) continue;
        const std::string path = dir.file(std::to_string(node.nid) + ".msg");
        const WriteResult written = WriteMsg(*reader, *item, path);
        ASSERT_TRUE(written.ok()) << written.reason;
        pairs += " " + std::to_string(node.nid) + "='" + path + "'";
        ++messages;
    }
    reader.reset();  // the store is the other reader's now
    if (messages == 0) GTEST_SKIP() << "no message";
    int rc = -1;
    const std::string out = testsupport::RunCommand(
        "/usr/bin/python3 " OSTR_SOURCE_DIR "/tests/writers/msg_named_yardstick.py '" + store + "'" + pairs + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    // Items the other reader cannot read are no yardstick.
    std::size_t checked = 0, unread = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("checked\t", 0) == 0) ++checked;
        else if (line.rfind("unread\t", 0) == 0) ++unread;
        else ADD_FAILURE() << line;
    }
    EXPECT_EQ(checked + unread, messages);
    EXPECT_GT(checked, 0u);
}

// The sample list of three members, a contact among them, saved as the
// list's card and a card per member with the name and address that
// python3-vobject reads.
TEST(CorpusSaveList, MembersBecomeCards) {
    testsupport::TempDir dir;
    const emltest::SaveRun run =
        emltest::RunOstdumpSave(std::string(OSTR_CORPUS_DIR) + "/distlist-unicode.pst", dir.file("out"));
    ASSERT_EQ(run.exitCode, 0);
    std::string list;
    for (const std::string& path : run.saved)
        if (path.ends_with("/test dist list.vcf")) list = path;
    ASSERT_FALSE(list.empty());
    const std::vector<writertest::Parsed> parsed = writertest::ParseFiles("vcard", {list});
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(parsed[0].errors.empty()) << parsed[0].errors.front();
    EXPECT_EQ(parsed[0].All("FN"),
              (std::vector<std::string>{"test dist list", "contact name 1", "dist name 1", "dist name 2"}));
    EXPECT_EQ(parsed[0].All("EMAIL;TYPE=INTERNET"),
              (std::vector<std::string>{"contact1@rjohnson.id.au", "dist1@rjohnson.id.au", "dist2@rjohnson.id.au"}));
    EXPECT_EQ(parsed[0].All("X-ADDRESSBOOKSERVER-MEMBER").size(), 3u);
}

// The OLE objects of a real store's mail (attach method 6, six pictures of
// "RTF newsletter copy"): as .msg attachments they keep their method, their
// display name and their object as a storage, which olefile reads as the
// very entries, streams and class ids of the compound file the store holds
// (taken from the .eml of the same mail, whose data eml_check.py compares
// with the store's).
TEST(CorpusSaveOle, OleObjectsStayOleObjectsInMsg) {
    REQUIRE_MSG_TOOLS();
    testsupport::TempDir dir;
    const std::string store = std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost";
    const emltest::SaveRun eml = emltest::RunOstdumpSave(store, dir.file("eml"));
    const emltest::SaveRun msg = emltest::RunOstdumpSave(store, dir.file("msg"), "msg");
    ASSERT_EQ(eml.exitCode, 0);
    ASSERT_EQ(msg.exitCode, 0);
    const std::string file = "/Sent Items/RTF newsletter copy";
    std::string emlPath, msgPath;
    for (const std::string& p : eml.saved)
        if (p.ends_with(file + ".eml")) emlPath = p;
    for (const std::string& p : msg.saved)
        if (p.ends_with(file + ".msg")) msgPath = p;
    ASSERT_FALSE(emlPath.empty());
    ASSERT_FALSE(msgPath.empty());
    const std::string script = dir.write("ole.py", R"(import io, struct, sys
import olefile
from email import policy
from email.parser import BytesParser

def tree(ole, base):
    out = {}
    for path in ole.listdir(streams=True, storages=True):
        if path[:len(base)] != base or len(path) == len(base):
            continue
        name = "/".join(path)
        key = "/".join(path[len(base):])
        out[key] = ole.openstream(name).read() if ole.get_type(name) == olefile.STGTY_STREAM else ole.getclsid(name)
    return out

with open(sys.argv[1], "rb") as f:
    mail = BytesParser(policy=policy.default).parse(f)
stored = [p.get_payload(decode=True) for p in mail.iter_parts() if p.get_filename() and p.get_filename() != "rtf-body.rtf"]
msg = olefile.OleFileIO(sys.argv[2])
attachments = sorted({e[0] for e in msg.listdir(streams=True, storages=True) if e[0].startswith("__attach_version1.0_#")})
print("attachments", len(attachments), len(stored))
for a, data in zip(attachments, stored):
    props = msg.openstream(a + "/__properties_version1.0").read()
    method = None
    for off in range(8, len(props) - 15, 16):
        tag, _flags, value = struct.unpack_from("<IIQ", props, off)
        if tag == 0x37050003:
            method = value
    name = msg.openstream(a + "/__substg1.0_3001001F").read().decode("utf-16-le") if msg.exists(a + "/__substg1.0_3001001F") else ""
    obj = a + "/__substg1.0_3701000D"
    same = False
    if msg.exists(obj) and msg.get_type(obj) == olefile.STGTY_STORAGE:
        original = olefile.OleFileIO(io.BytesIO(data))
        same = tree(msg, [a, "__substg1.0_3701000D"]) == tree(original, []) and msg.getclsid(obj) == original.root.clsid
    print("attachment", method, name, "same" if same else "differs")
)");
    int rc = -1;
    const std::string out =
        testsupport::RunCommand("/usr/bin/python3 '" + script + "' '" + emlPath + "' '" + msgPath + "' 2>&1", &rc);
    ASSERT_EQ(rc, 0) << out;
    std::string want = "attachments 6 6\n";
    for (int i = 0; i < 6; ++i) want += "attachment 6 Picture (Device Independent Bitmap) same\n";
    EXPECT_EQ(out, want);
}

INSTANTIATE_TEST_SUITE_P(Stores, CorpusSave,
                         testsupport::CorpusStoreNames(), testsupport::CorpusStoreTestName());

}  // namespace
