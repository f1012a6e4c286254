/*
 * Runs the Python reader script once on a list of files and splits its tab-separated output, keyed
 * by each file's name without its directory, into the lines each parser read and the errors it
 * reported. Agreed then keeps the lines of one kind and fails the test when the icalendar and
 * vobject parsers read them differently. ReadEvents must run first, and Agreed works on one of its
 * results.
 */
#pragma once
// The events of iCalendar files (or of mail files' text/calendar parts) as
// both of Debian's parsers read them (tests/writers/ical_events.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace icaltest {

using Line = std::vector<std::string>;

// What the two parsers read of one file: its lines without the parser's
// name, per parser.
struct Read {
    std::map<std::string, std::vector<Line>> byParser;
    std::vector<std::string> errors;
};

inline std::map<std::string, Read> ReadEvents(const std::vector<std::string>& paths) {
    std::string command = "/usr/bin/python3 " OSTR_SOURCE_DIR "/tests/writers/ical_events.py";
    for (const std::string& p : paths) command += " '" + p + "'";
    int rc = -1;
    const std::string out = testsupport::RunCommand(command + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    std::map<std::string, Read> files;
    Read* current = nullptr;
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
        Line f;
        // A bound of a <= size keeps a trailing empty field: "a\tb\t" splits into "a", "b" and "".
        for (std::size_t a = 0, b; a <= text.size(); a = b + 1) {
            b = text.find('\t', a);
            if (b == std::string::npos) b = text.size();
            f.push_back(text.substr(a, b - a));
        }
        if (f[0] == "file" && f.size() == 2) {
            // Files are keyed by name only, so two paths ending in the same name share one entry.
            current = &files[std::filesystem::path(f[1]).filename().string()];
        } else if (!current || f.size() < 3) {
            ADD_FAILURE() << "unexpected output: " << text;
        } else if (f[0] == "error") {
            current->errors.push_back(f[1] + ": " + f[2]);
        } else {
            const std::string parser = f[1];
            // The parser name, the second field, is dropped so each stored line begins with its
            // kind.
            f.erase(f.begin() + 1);
            current->byParser[parser].push_back(f);
        }
    }
    return files;
}

// The lines of kind `kind` both parsers read alike; a difference fails.
inline std::vector<Line> Agreed(const Read& read, const std::string& kind) {
    std::vector<Line> out;
    for (const auto& [parser, lines] : read.byParser)
        for (const Line& l : lines)
            if (l[0] == kind) out.push_back(l);
    const auto ical = read.byParser.find("icalendar"), vob = read.byParser.find("vobject");
    EXPECT_TRUE(ical != read.byParser.end() && vob != read.byParser.end());
    if (ical != read.byParser.end() && vob != read.byParser.end()) {
        std::vector<Line> a, b;
        for (const Line& l : ical->second) if (l[0] == kind) a.push_back(l);
        for (const Line& l : vob->second) if (l[0] == kind) b.push_back(l);
        // Both lists are sorted so that only their contents, not their order, must match.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "icalendar and vobject read the " << kind << " lines differently";
        return a;
    }
    return out;
}

}  // namespace icaltest
