// The compound-file wrapper: a tree becomes an OLE2 file, and names a
// compound file cannot hold are refused rather than written cut or mangled;
// an OLE object's compound file from a store is read only when all of it
// reads back and can be written again, whatever its directory holds.
#include <gtest/gtest.h>

#include <functional>

#include "platform/compound_file.h"
#include "platform/compound_file_maker.h"

namespace {

using cfbtest::RawEntry;
using platform::CompoundEntry;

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
    const std::optional<std::string> bytes = platform::CompoundFileBytes(root, &error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(bytes->substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    EXPECT_GT(bytes->size(), 100000u);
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
        EXPECT_FALSE(platform::CompoundFileBytes(twice, &error)) << other;
        EXPECT_NE(error.find("same name"), std::string::npos) << error;
    }
}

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
    EXPECT_EQ(Child(*tree, "\x01" "CompObj")->bytes, std::string(107, 'c'));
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
    auto mutated = [](std::function<void(std::vector<RawEntry>&)> change) {
        return [change] {
            std::vector<RawEntry> e = cfbtest::OleObject();
            change(e);
            return cfbtest::MakeCompoundFile(std::move(e));
        };
    };
    auto nested = [](std::size_t n) { return [n] { return cfbtest::MakeCompoundFile(cfbtest::Nested(n)); }; };
    auto siblings = [](std::size_t n) { return [n] { return cfbtest::MakeCompoundFile(cfbtest::Siblings(n)); }; };
    auto named = [&](std::u16string name, std::optional<std::uint16_t> bytes = std::nullopt) {
        return mutated([name, bytes](std::vector<RawEntry>& e) {
            e[6].name = name;
            e[6].nameBytes = bytes;
        });
    };
    std::u16string emoji16, emoji20;
    for (int i = 0; i < 20; ++i) (i < 16 ? emoji16 : emoji20) += u"\U0001F600";
    emoji20 = emoji16 + emoji20;
    const struct {
        const char* what;
        Make make;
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
        EXPECT_TRUE(platform::ReadCompoundFile(make(), &error)) << error;
    }
}

}  // namespace
