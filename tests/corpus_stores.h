#pragma once
#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// The sample stores of ../shared/corpus that every per-store test runs on.
inline auto CorpusStoreNames() {
    return ::testing::Values("chunk-unicode.pst", "contacts-unicode.pst", "distlist-unicode.pst",
                             "outlook-unicode.pst", "password-unicode.pst", "sample-unicode.ost",
                             "small-unicode.ost", "source-unicode.pst");
}

// A store's file name as a test name: every other character than a letter or
// a digit becomes '_'.
inline std::string TestNameOf(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The parameter-name generator for tests instantiated over CorpusStoreNames().
struct CorpusStoreTestName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return TestNameOf(info.param);
    }
};

}  // namespace testsupport
