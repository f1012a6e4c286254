#pragma once
// The independent readers the .msg tests judge files with: Debian's
// msgconvert and Python's olefile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// Every stream of a compound file by its path ("a/b/c", UTF-8), read with
// olefile.
inline std::map<std::string, std::string> Streams(const std::string& path) {
    const std::string out = testsupport::RunCommand(
        "/usr/bin/python3 -c 'import olefile, sys\n"
        "o = olefile.OleFileIO(sys.argv[1])\n"
        "for e in o.listdir():\n"
        "    print(\"/\".join(e).encode(\"utf-8\").hex() + \"\\t\" + o.openstream(e).read().hex())' '" +
        path + "'");
    auto unhex = [](const std::string& hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    };
    std::map<std::string, std::string> streams;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) streams[unhex(line.substr(0, tab))] = unhex(line.substr(tab + 1));
    }
    return streams;
}

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

// A .msg file's properties as msg_props_dump.py prints them through the
// file's own name map: "named SET:NAME" or "prop TAG" to its type and value.
// An "error" line of the dump fails the test.
struct MsgValue {
    std::string type;
    std::string value;
};
inline std::map<std::string, MsgValue> MsgPropertyValues(const std::string& path) {
    int rc = -1;
    const std::string out = testsupport::RunCommand(
        "/usr/bin/python3 " OSTR_SOURCE_DIR "/tests/writers/msg_props_dump.py '" + path + "' 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    std::map<std::string, MsgValue> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string one; std::getline(fields, one, '\t');) f.push_back(one);
        if (!f.empty() && f[0] == "error") ADD_FAILURE() << path << ": " << line;
        if (f.size() >= 3) values[f[0] + " " + f[1]] = {f[2], f.size() >= 4 ? f[3] : ""};
    }
    return values;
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
