#pragma once
// The independent readers the .msg tests judge files with: Debian's
// msgconvert and Python's olefile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "test_support.h"

namespace msgtest {

// The first reader that is not installed, or "" when both are.
inline std::string MissingMsgTool() {
    int rc = -1;
    testsupport::RunCommand("command -v msgconvert >/dev/null 2>&1", &rc);
    if (rc != 0) return "msgconvert (libemail-outlook-message-perl)";
    testsupport::RunCommand("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1", &rc);
    if (rc != 0) return "olefile (python3-olefile)";
    return {};
}

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace msgtest

// Skips the test when a reader is missing; under CI it fails instead, since
// CI installs them.
#define REQUIRE_MSG_TOOLS()                                                          \
    do {                                                                             \
        const std::string missing = msgtest::MissingMsgTool();                       \
        if (!missing.empty()) {                                                      \
            if (msgtest::InCi()) FAIL() << "not installed: " << missing;             \
            GTEST_SKIP() << "not installed: " << missing;                            \
        }                                                                            \
    } while (0)
