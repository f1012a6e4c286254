// The compound-file wrapper: a tree becomes an OLE2 file, and names a
// compound file cannot hold are refused rather than written cut or mangled;
// an OLE object's compound file from a store is read only when all of it
// reads back and can be written again, whatever its directory holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/compound_file.h"
#include "platform/codepage.h"
#include "platform/compound_directory.h"
#include "platform/compound_file_maker.h"
#include "test_support.h"

namespace {

using cfbtest::RawEntry;
using platform::CompoundEntry;

// Repeats one four-byte UTF-8 character n times. Each copy is one character but, as the note in
// the name list says, two UTF-16 units, so Emoji(16) overflows a name field that still takes 31
// single-unit characters.
std::string Emoji(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\xF0\x9F\x98\x80";
    return out;
}

TEST(CompoundFile, TreeBecomesAnOle2File) {
    CompoundEntry root = CompoundEntry::Storage("Root Entry");
    root.classId[0] = 0x0B;
    CompoundEntry inner = CompoundEntry::Storage("inner");
    inner.children.push_back(CompoundEntry::Stream("small", "abc"));
    inner.children.push_back(CompoundEntry::Stream("large", std::string(100000, 'x')));  // past the mini stream
    root.children.push_back(std::move(inner));
    root.children.push_back(CompoundEntry::Stream("empty", ""));
    std::string error;
    // CompoundFileBytes gives the whole file or nothing, and writes the reason into error, which
    // the assertion prints when it fails.
    const std::optional<std::string> bytes = platform::CompoundFileBytes(root, &error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(bytes->substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    EXPECT_GT(bytes->size(), 100000u);
    // The large stream must appear as one unbroken run of its 100000 bytes somewhere in the
    // output.
    EXPECT_NE(bytes->find(std::string(100000, 'x')), std::string::npos);
}

TEST(CompoundFile, NamesItCannotHoldAreRefused) {
    for (const std::string& name : {std::string(), std::string("a/b"), std::string("a:b"), std::string("a!b"),
                                   std::string(32, 'n'), std::string("\xFF\xFE"),
                                   Emoji(16) /* 16 characters, 32 UTF-16 units */}) {
        CompoundEntry root = CompoundEntry::Storage("Root Entry");
        CompoundEntry storage = CompoundEntry::Storage("ok");
        storage.children.push_back(CompoundEntry::Stream(name, "data"));
        root.children.push_back(std::move(storage));
        std::string error;
        EXPECT_FALSE(platform::CompoundFileBytes(root, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // One below each limit passes: 31 single-unit characters, and 15 emoji for 30 units. A null
    // error pointer is accepted when nothing fails.
    CompoundEntry root = CompoundEntry::Storage("Root Entry");
    root.children.push_back(CompoundEntry::Stream(std::string(31, 'n'), "data"));
    root.children.push_back(CompoundEntry::Stream(Emoji(15), "data"));
    EXPECT_TRUE(platform::CompoundFileBytes(root, nullptr));
    // Siblings whose names the format takes for one.
    for (const char* other : {"abc", "ABC"}) {
        CompoundEntry twice = CompoundEntry::Storage("Root Entry");
        twice.children.push_back(CompoundEntry::Stream("abc", "1"));
        twice.children.push_back(CompoundEntry::Stream(other, "2"));
        std::string error;
        // Names are compared with case folded, so "abc" and "ABC" collide just as two "abc" do,
        // and the reason must say so.
        EXPECT_FALSE(platform::CompoundFileBytes(twice, &error)) << other;
        EXPECT_NE(error.find("same name"), std::string::npos) << error;
    }
}

// The directory of a compound file this program wrote (the allocation table
// indexed from the header alone), each entry's name, type, colour and links.
struct DirEntry {
    // UTF-16 units of the name, without its terminator.
    std::u16string name;
    // Raw type and colour bytes; TreeCheck reads colour 0 as red.
    std::uint8_t type = 0, colour = 0;
    // Directory indices of the left and right siblings and the first child; Walk treats 0xFFFFFFFF
    // as no link.
    std::uint32_t left = 0, right = 0, child = 0;
};
// Parses the raw bytes itself rather than through the library under test, so the tree shape it
// reports is what the writer put on disk.
std::vector<DirEntry> Directory(const std::string& file) {
    // Reads four bytes at the offset as a little-endian 32-bit value; file.at throws rather than
    // reading past the end of a short file.
    auto get32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(file.at(at + i));
        return v;
    };
    // The sector size is two to the power of the high half of the word at 0x1C, the 16-bit field
    // at 0x1E. A value of 9 gives 512-byte sectors.
    const std::size_t sector = std::size_t{1} << (get32(0x1C) >> 16);
    std::vector<std::uint32_t> fat;
    // Only table sectors listed in the header itself are followed, at most 109. Sector k starts at
    // (k + 1) * sector because the header takes the first sector's place, so with 512-byte
    // sectors, sector 0 starts at offset 512.
    for (std::uint32_t i = 0; i < get32(0x2C) && i < 109; ++i)
        for (std::size_t at = 0; at < sector; at += 4) fat.push_back(get32((get32(0x4C + 4 * i) + 1) * sector + at));
    std::vector<DirEntry> entries;
    // Follows the directory chain through the table from the header's start sector to the
    // end-of-chain value. The million-entry cap stops a chain that loops back on itself.
    for (std::uint32_t s = get32(0x30); s != 0xFFFFFFFE && entries.size() < 1000000; s = fat.at(s))
        for (std::size_t at = (s + 1) * sector; at < (s + 2) * sector; at += 128) {
            DirEntry e;
            // The 16-bit length at 0x40 counts bytes including the terminator, so i + 2 < length
            // leaves it out: a length of 8 reads the units at 0, 2 and 4, three characters.
            for (std::size_t i = 0; i + 2 < (get32(at + 0x40) & 0xFFFF); i += 2)
                e.name.push_back(static_cast<char16_t>(get32(at + i) & 0xFFFF));
            e.type = static_cast<std::uint8_t>(file.at(at + 0x42));
            e.colour = static_cast<std::uint8_t>(file.at(at + 0x43));
            e.left = get32(at + 0x44), e.right = get32(at + 0x48), e.child = get32(at + 0x4C);
            entries.push_back(e);
        }
    return entries;
}

// Checks the tree of siblings below `top`: in the format's order (by length,
// then the upper-case form), a red-black tree (no red entry with a red child,
// the same count of black entries on every path), no deeper than a balanced
// tree of that many; gives the number of entries in it, -1 on a fault.
struct TreeCheck {
    // Borrowed reference; the directory passed in must outlive the check.
    const std::vector<DirEntry>& dir;
    // Names in the order Walk visits them (left side, entry, right side), so a correct search tree
    // yields them sorted.
    std::vector<std::u16string> inOrder;
    // Greatest depth reached, with the top entry counting as 1.
    int height = 0;
    // Black entries down to the missing links, -1 on a fault.
    int Walk(std::uint32_t at, bool parentRed, int depth) {
        // A missing link counts as a black height of 0.
        if (at == 0xFFFFFFFF) return 0;
        const DirEntry& e = dir.at(at);
        // Colour 0 is taken as red and any other value as black.
        const bool red = e.colour == 0;
        if (red && parentRed) return -1;
        height = std::max(height, depth + 1);
        const int left = Walk(e.left, red, depth + 1);
        inOrder.push_back(e.name);
        const int right = Walk(e.right, red, depth + 1);
        // A right side that failed also lands here, because its -1 differs from a non-negative
        // left; unequal black counts on the two sides fail the walk the same way.
        if (left < 0 || left != right) return -1;
        return left + (red ? 0 : 1);
    }
};

// Folds only ASCII letters, which is enough for the names this test writes; other characters
// compare by their code unit.
std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
}

// A storage of 4,096 children (an OLE object kept whole holds up to that
// many) and a few small ones, written to memory and to a file: each is a
// balanced red-black tree in the format's order, and olefile (which walks
// siblings by recursion) reads the file with Python's default limit.
TEST(CompoundFile, EachStoragesChildrenFormABalancedRedBlackTree) {
    CompoundEntry root = CompoundEntry::Storage("Root Entry");
    CompoundEntry big = CompoundEntry::Storage("Big");
    // 7919 is odd and shares no factor with 4096, so i * 7919 % 4096 yields each of 0 to 4095
    // once, in a scattered order. The S/s prefix alternates case, and the numbers vary in length.
    for (int i = 0; i < 4096; ++i)  // names of mixed length and case
        big.children.push_back(CompoundEntry::Stream((i % 2 ? "s" : "S") + std::to_string(i * 7919 % 4096), "x"));
    root.children.push_back(std::move(big));
    // Storages few1 to few7 get 1 to 7 children. Child i is 8 - i copies of one letter, so each
    // later child is shorter and the insertion order runs against the format's order.
    for (const int n : {1, 2, 3, 4, 5, 6, 7})
        for (int i = 0; i < n; ++i) {
            if (i == 0) root.children.push_back(CompoundEntry::Storage("few" + std::to_string(n)));
            root.children.back().children.push_back(CompoundEntry::Stream(std::string(static_cast<std::size_t>(8 - i), static_cast<char>('a' + i)), ""));
        }
    // 'A' sorts before 'b' once case is folded, the reverse of the order in which they are added.
    root.children.push_back(CompoundEntry::Stream("b", "1"));
    root.children.push_back(CompoundEntry::Stream("A", "2"));

    testsupport::TempDir dir;
    std::string error;
    const std::optional<std::string> inMemory = platform::CompoundFileBytes(root, &error);
    ASSERT_TRUE(inMemory) << error;
    {
        // O_EXCL makes the open fail if the file already exists, so the descriptor writer starts
        // on a fresh, empty file.
        const int fd = ::open(dir.file("written.cfb").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(platform::WriteCompoundFile(root, fd, &error)) << error;
        ::close(fd);
    }
    std::ifstream in(dir.file("written.cfb"), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same checks run on the in-memory bytes and on the file written through a descriptor, so
    // both writing paths are covered.
    for (const std::string* file : {&*inMemory, &written}) {
        const std::vector<DirEntry> entries = Directory(*file);
        ASSERT_FALSE(entries.empty());
        // Entry 0 is the root, which must not have siblings.
        EXPECT_EQ(entries[0].left, 0xFFFFFFFFu);
        EXPECT_EQ(entries[0].right, 0xFFFFFFFFu);
        std::size_t storages = 0;
        for (const DirEntry& e : entries) {
            // Only the root and storages (types 1 and 5) have children to check.
            if (e.type != 1 && e.type != 5) continue;
            ++storages;
            SCOPED_TRACE(platform::Utf16ToUtf8(e.name));
            TreeCheck check{entries, {}, 0};
            // The top is walked with parentRed true, so a red top also counts as a fault.
            EXPECT_GE(check.Walk(e.child, true, 0), 0) << "not a red-black tree with a black top";
            const std::size_t n = check.inOrder.size();
            // The comparator is the format's order: shorter names first, then by upper-cased form.
            EXPECT_TRUE(std::is_sorted(check.inOrder.begin(), check.inOrder.end(), [](const auto& a, const auto& b) {
                return a.size() != b.size() ? a.size() < b.size() : Upper(a) < Upper(b);
            }));
            // bit_width(n) is the least height that n entries allow: 4096 gives 13, 7 gives 3, and
            // the root's 10 children give 4.
            EXPECT_EQ(check.height, static_cast<int>(std::bit_width(n)));  // as low as n entries allow
            if (e.name == u"Big") {
                EXPECT_EQ(n, 4096u);
            }
        }
        // The root, Big and few1 to few7 make nine.
        EXPECT_EQ(storages, 9u);
        // Every entry is found again, and only the links changed.
        const auto listed = platform::ListCompoundDirectory(*file, 16, 10000, &error);
        ASSERT_TRUE(listed) << error;
        // The listing leaves out the root and unused slots, so its size is the parsed count minus
        // those; an entry lost or written twice would change it.
        EXPECT_EQ(listed->size(), entries.size() - 1 - std::count_if(entries.begin(), entries.end(), [](const auto& e) {
                                      return e.type == 0;
                                  }));
    }
    int rc = -1;
    // The 2>&1 folds Python's error output into the compared text, so a recursion error shows in
    // the failure message.
    const std::string listed = testsupport::RunCommand(
        "/usr/bin/python3 -c 'import olefile, sys\n"
        "print(len(olefile.OleFileIO(sys.argv[1]).listdir()))' '" + dir.file("written.cfb") + "' 2>&1", &rc);
    EXPECT_EQ(rc, 0) << listed;
    // listdir counts streams only: 4096 in Big, 1 + 2 + ... + 7 = 28 in the few storages, and 2 at
    // the root, 4126 in all.
    EXPECT_EQ(listed, std::to_string(4096 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 2) + "\n");
}

// Returns the first direct child with exactly this name, or nullptr; it does not search deeper.
const CompoundEntry* Child(const CompoundEntry& storage, const std::string& name) {
    for (const CompoundEntry& c : storage.children)
        if (c.name == name) return &c;
    return nullptr;
}

TEST(CompoundFileRead, SoundObjectReadsWholeAndWritesBackTheSame) {
    const std::string file = cfbtest::MakeCompoundFile(cfbtest::OleObject());
    std::string error;
    const std::optional<CompoundEntry> tree = platform::ReadCompoundFile(file, &error);
    ASSERT_TRUE(tree) << error;
    EXPECT_EQ(tree->classId[1], 0x09);
    ASSERT_TRUE(Child(*tree, "\x01Ole"));
    EXPECT_EQ(Child(*tree, "\x01Ole")->bytes.size(), 20u);
    // The literal is split because "\x01C" would otherwise be read as a single hex escape.
    EXPECT_EQ(Child(*tree, "\x01" "CompObj")->bytes, std::string(107, 'c'));
    // Entry 4 of the fixture holds the CONTENTS stream, so its data must come back byte for byte.
    EXPECT_EQ(Child(*tree, "CONTENTS")->bytes, cfbtest::OleObject()[4].data);
    const CompoundEntry* pool = Child(*tree, "ObjectPool");
    ASSERT_TRUE(pool && pool->isStorage);
    EXPECT_EQ(Child(*pool, "Grüße")->bytes, "inner");
    EXPECT_EQ(Child(*pool, "Empty")->bytes, "");

    // Written again and read again: the same tree.
    const std::optional<std::string> again = platform::CompoundFileBytes(*tree, &error);
    ASSERT_TRUE(again) << error;
    const std::optional<CompoundEntry> reread = platform::ReadCompoundFile(*again, &error);
    ASSERT_TRUE(reread) << error;
    EXPECT_TRUE(cfbtest::SameTree(*tree, *reread));
}

// Compound files that no application writes: each is refused with its
// reason before the library reads its directory, without a crash, and
// without a word from the library on standard error.
TEST(CompoundFileRead, HostileDirectoriesAreRefusedWithTheirReason) {
    using Make = std::function<std::string()>;
    // Returns a builder. Each call copies the fixture, applies the change and makes the file, so
    // every case starts from an untouched object.
    auto mutated = [](std::function<void(std::vector<RawEntry>&)> change) {
        return [change] {
            std::vector<RawEntry> e = cfbtest::OleObject();
            change(e);
            return cfbtest::MakeCompoundFile(std::move(e));
        };
    };
    // These builders also defer the work, so the large files are only made when the loop reaches
    // their case.
    auto nested = [](std::size_t n) { return [n] { return cfbtest::MakeCompoundFile(cfbtest::Nested(n)); }; };
    auto siblings = [](std::size_t n) { return [n] { return cfbtest::MakeCompoundFile(cfbtest::Siblings(n)); }; };
    // Puts the name, and optionally a stored byte length that differs from it, on entry 6 of the
    // fixture.
    auto named = [&](std::u16string name, std::optional<std::uint16_t> bytes = std::nullopt) {
        return mutated([name, bytes](std::vector<RawEntry>& e) {
            e[6].name = name;
            e[6].nameBytes = bytes;
        });
    };
    std::u16string emoji16, emoji20;
    // The first 16 emoji go to emoji16 and the last four to emoji20, which is then prefixed with
    // emoji16 so that it holds 20.
    for (int i = 0; i < 20; ++i) (i < 16 ? emoji16 : emoji20) += u"\U0001F600";
    emoji20 = emoji16 + emoji20;
    const struct {
        const char* what;
        Make make;
        // A substring the error must contain, besides the common "cannot be read whole".
        const char* reason;
    } cases[] = {
        {"40,000 nested storages", nested(40000), "nest deeper than 16"},
        {"17 nested storages", nested(17), "nest deeper than 16"},
        {"4,097 siblings", siblings(4097), "more than 4096 entries"},
        {"100,000 siblings", siblings(100000), "more than 4096 entries"},
        {"a sibling that names itself", mutated([](auto& e) { e[7].right = 7; }), "cycle"},
        {"a sibling that names an elder", mutated([](auto& e) { e[4].left = 2; }), "cycle"},
        {"a storage that holds its parent", mutated([](auto& e) { e[7].type = 1, e[7].child = 5; }), "cycle"},
        {"a child beyond the directory", mutated([](auto& e) { e[3].right = 4000; }), "outside the directory"},
        {"a name with !", named(u"a!b"), "'!'"},
        {"a name with :", named(u"a:b"), "'!'"},
        {"a name with /", named(u"a/b"), "'!'"},
        {"a name with \\", named(u"a\\b"), "'!'"},
        {"an empty name", named(u"", 0), "without a name"},
        {"a name of just its terminator", named(u"", 2), "without a name"},
        {"32 characters without a terminator", named(std::u16string(32, u'n'), 64), "terminating zero"},
        {"a name length of 0xFFFF", named(u"abc", 0xFFFF), "length is damaged"},
        {"an odd name length", named(u"abc", 7), "length is damaged"},
        {"a zero inside the name", named(std::u16string(u"a\0b", 3)), "zero inside"},
        {"a lone high surrogate", named(u"a\xD800" u"b"), "lone surrogate"},
        {"a lone low surrogate", named(u"\xDC00"), "lone surrogate"},
        {"16 emoji", named(emoji16), "terminating zero"},
        {"20 emoji", named(emoji20), "terminating zero"},
        {"two siblings A and A", mutated([](auto& e) { e[6].name = u"A", e[7].name = u"A"; }), "same name"},
        {"two siblings abc and ABC", mutated([](auto& e) { e[6].name = u"abc", e[7].name = u"ABC"; }), "same name"},
        {"two siblings ä and Ä", mutated([](auto& e) { e[6].name = u"ä", e[7].name = u"Ä"; }), "same name"},
        {"a small stream larger than its chain", mutated([](auto& e) { e[2].declared = 3000; }),
         "the stream \\x01CompObj holds less than its size"},
        {"a large stream larger than its chain", mutated([](auto& e) { e[4].declared = 12000; }), "leaves the file"},
        {"a stream larger than the file", mutated([](auto& e) { e[4].declared = 0xFFFFFFF0u; }), "more than the file"},
        {"an unallocated entry in the tree", mutated([](auto& e) { e[3].type = 0; }), "unknown type 0"},
        {"a lock-bytes entry", mutated([](auto& e) { e[3].type = 3; }), "unknown type 3"},
        {"a property entry", mutated([](auto& e) { e[3].type = 4; }), "unknown type 4"},
        {"a second root", mutated([](auto& e) { e[3].type = 5; }), "unknown type 5"},
        {"a root with siblings", mutated([](auto& e) { e[0].right = 1; }), "root entry has siblings"},
        {"a cut file", [] { return cfbtest::MakeCompoundFile(cfbtest::OleObject()).substr(0, 12000); }, "leaves the file"},
        {"no compound file", [] { return std::string(4096, 'x'); }, "no compound file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.make();
        std::string error;
        // Standard error is captured around the read alone and must stay empty, so the library may
        // report only through error.
        testing::internal::CaptureStderr();
        const std::optional<CompoundEntry> tree = platform::ReadCompoundFile(file, &error);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(tree);
        EXPECT_NE(error.find("cannot be read whole"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(printed, "");
    }
    // The limits themselves are fine.
    for (const Make& make : std::vector<Make>{nested(16), siblings(4096)}) {
        std::string error;
        // Each limit is met exactly here, while 17 levels and 4097 siblings are refused above.
        EXPECT_TRUE(platform::ReadCompoundFile(make(), &error)) << error;
    }
}

}  // namespace
