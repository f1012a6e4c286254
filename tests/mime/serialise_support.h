#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mime/mime_part.h"

namespace mimetest {

// The whole serialised body, checked against its own size estimate, the
// way the writers do it: prepared once, then sized and stored.
inline std::string Serialise(const mime::MimePart& body) {
    const mime::PreparedPart prepared = body.Prepare();
    const std::uint64_t length = prepared.Length();
    std::string out(static_cast<std::size_t>(length), '\0');
    const mime::StoreResult r = prepared.Store(out.data(), out.size());
    EXPECT_TRUE(r.ok());
    EXPECT_LE(r.size, length);
    out.resize(static_cast<std::size_t>(r.size));
    return out;
}

// The first line of a serialised message that breaks the line rules, or
// empty: CR LF line ends only, no line over 998 octets, and no header line
// over `headerLimit` (header lines run from the start and from each
// delimiter line to the next empty line), 7-bit header lines.
inline std::string LineFault(const std::string& message, std::size_t headerLimit = 998) {
    bool inHeader = true;
    std::size_t start = 0;
    while (start < message.size()) {
        std::size_t end = message.find("\r\n", start);
        if (end == std::string::npos) end = message.size();
        const std::string line = message.substr(start, end - start);
        const std::string where = "line at " + std::to_string(start) + ": " + line.substr(0, 100);
        if (line.find_first_of("\r\n") != std::string::npos) return "bare line end, " + where;
        if (line.size() > 998) return "over 998, " + where;
        if (inHeader && line.size() > headerLimit) return "long header line, " + where;
        if (inHeader)
            for (unsigned char c : line)
                if (c >= 0x80) return "8-bit header, " + where;
        if (line.empty()) inHeader = false;
        if (line.rfind("--", 0) == 0) inHeader = true;
        start = end + 2;
    }
    return {};
}

// A header as readers see it: the line ends of folds taken out.
inline std::string Unfold(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0 && i + 2 < text.size() && (text[i + 2] == ' ' || text[i + 2] == '\t')) {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace mimetest
