#pragma once
// Shared by the writer tests: texts for hand-built item records, and the
// Python parsers' view of the files written (card_dump.py).
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/messaging/item_record.h"
#include "test_support.h"

namespace writertest {

// A text field as a Unicode store holds it: UTF-16LE, no terminator.
inline ItemText Utf16Text(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

// A text field as an ANSI store holds it (code-page bytes).
inline ItemText AnsiText(std::string_view bytes) { return std::vector<std::uint8_t>(bytes.begin(), bytes.end()); }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A UTC calendar time as a store time.
inline std::uint64_t FileTimeOf(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return platform::UnixSecondsToFileTime(timegm(&tm));
}

inline std::string Unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// What the parser found in one file.
struct Parsed {
    int count = -1;                   // cards, or VEVENTs
    std::vector<std::string> errors;  // refusals and defects
    std::multimap<std::string, std::string> values;

    // The first value of a name, or "<absent>".
    std::string Get(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? "<absent>" : it->second;
    }
    std::vector<std::string> All(const std::string& name) const {
        std::vector<std::string> out;
        for (auto [it, end] = values.equal_range(name); it != end; ++it) out.push_back(it->second);
        return out;
    }
    bool Has(const std::string& name) const { return values.count(name) != 0; }
};

// Runs the parser of `kind` ("vcard", "ical" or "eml") over the files, in one
// process; one result per file, in order.
inline std::vector<Parsed> ParseFiles(const std::string& kind, const std::vector<std::string>& paths) {
    std::string command = "/usr/bin/python3 " OSTR_SOURCE_DIR "/tests/writers/card_dump.py " + kind;
    for (const std::string& p : paths) command += " '" + p + "'";
    int rc = -1;
    const std::string out = testsupport::RunCommand(command + " 2>&1", &rc);
    std::vector<Parsed> parsed;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string> f;
        for (std::size_t a = 0, b; a <= line.size(); a = b + 1) {
            b = line.find('\t', a);
            if (b == std::string::npos) b = line.size();
            f.push_back(line.substr(a, b - a));
        }
        if (f[0] == "file") {
            parsed.emplace_back();
        } else if (parsed.empty()) {
            Parsed p;
            p.errors.push_back("parser: " + line);
            parsed.push_back(p);
        } else if (f[0] == "count" && f.size() == 2) {
            parsed.back().count = std::atoi(f[1].c_str());
        } else if (f[0] == "error" && f.size() == 2) {
            parsed.back().errors.push_back(Unhex(f[1]));
        } else if (f[0] == "value" && f.size() == 3) {
            parsed.back().values.emplace(f[1], Unhex(f[2]));
        } else {
            parsed.back().errors.push_back("parser: " + line);
        }
    }
    if (rc != 0 || parsed.size() != paths.size()) {
        Parsed p;
        p.errors.push_back("parser exit " + std::to_string(rc) + ": " + out);
        parsed.assign(paths.size(), p);
    }
    return parsed;
}

// A record text as a parser gives it back: line breaks as LF, and the
// control characters neither format can carry dropped.
inline std::string AsParsed(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.push_back('\n');
        } else if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F)) {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace writertest
