// The compound-file wrapper: a tree becomes an OLE2 file, and names a
// compound file cannot hold are refused rather than written cut or mangled.
#include <gtest/gtest.h>

#include "platform/compound_file.h"

namespace {

using platform::CompoundEntry;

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
                                   std::string(32, 'n'), std::string("\xFF\xFE")}) {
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
    EXPECT_TRUE(platform::CompoundFileBytes(root, nullptr));
}

}  // namespace
