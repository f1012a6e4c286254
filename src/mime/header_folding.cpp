#include "mime/header_folding.h"

#include <vector>

namespace mime {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where a fold may go: the first blank of a run of white space that has text
// after it on the same line (a line of only white space may end the header
// for some readers), and that does not start a line already folded.
std::vector<bool> FoldPoints(std::string_view line, std::size_t firstPoint, bool structured) {
    std::vector<bool> points(line.size(), false);
    bool quoted = false;
    int angles = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (structured) {
            if (quoted) {
                if (c == '\\') {
                    ++i;
                    continue;
                }
                if (c == '"') quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '<') {
                ++angles;
            } else if (c == '>' && angles > 0) {
                --angles;
            }
        }
        if (!IsBlank(c) || i < firstPoint || angles > 0) continue;
        if (IsBlank(line[i - 1]) || line[i - 1] == '\n') continue;
        std::size_t next = i;
        while (next < line.size() && IsBlank(line[next])) ++next;
        if (next < line.size() && line[next] != '\r') points[i] = true;
    }
    return points;
}

}  // namespace

std::string FoldHeaderLine(std::string_view line, std::size_t nameLength, bool structured) {
    // Never at the blank after "Name:": readers keep the white space that
    // would then start the value.
    const std::vector<bool> points = FoldPoints(line, nameLength + 2, structured);
    std::string out;
    out.reserve(line.size() + line.size() / 32 + 8);
    std::size_t lineLength = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            out += "\r\n";
            lineLength = 0;
            i += 2;
            continue;
        }
        // The segment runs to the next fold point or line end.
        std::size_t end = i + 1;
        while (end < line.size() && !points[end] && line[end] != '\r') ++end;
        std::string_view segment = line.substr(i, end - i);

        if (points[i] && lineLength + segment.size() > kPreferredLineLength) {
            out += "\r\n";
            lineLength = 0;
        }
        while (lineLength + segment.size() > kMaxLineLength) {
            std::size_t take = kMaxLineLength - lineLength;
            // Not inside a UTF-8 character, where one can be told.
            for (int back = 0; back < 3 && take > 1 && (static_cast<unsigned char>(segment[take]) & 0xC0) == 0x80;
                 ++back)
                --take;
            out.append(segment.substr(0, take));
            out += "\r\n ";
            lineLength = 1;
            segment.remove_prefix(take);
        }
        out.append(segment);
        lineLength += segment.size();
        i = end;
    }
    return out;
}

}  // namespace mime
