// Serialised messages are read back by Python's standard email package
// (Debian's /usr/bin/python3, default policy): no defects, and the headers and
// decoded payloads are what went in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mime/mime_message.h"
#include "mime/serialise_support.h"
#include "test_support.h"

using namespace mime;

namespace {

using mimetest::Serialise;

constexpr const char* kPython = "/usr/bin/python3";

// Writes each byte as two lowercase hex digits, so any text, including NULs, quotes and high
// bytes, can go into the JSON without escaping.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// What the reader should find in one part, in walk order.
struct Expected {
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    // Maps each address field name to its list of display-name and address pairs, with an empty
    // name standing for a bare address.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> addresses;
    const char* filename = nullptr;
    // Without this flag the payload is written as null, whatever the string holds.
    bool hasPayload = false;
    std::string payload;

    // Builds one part's JSON object. Header values, names, addresses, the filename and the payload
    // go in as hex. The content type and the field names go in raw, so they must not contain a
    // quote or backslash.
    std::string Json() const {
        std::ostringstream j;
        j << "{\"content_type\": \"" << contentType << "\", \"headers\": [";
        for (std::size_t i = 0; i < headers.size(); ++i)
            j << (i ? ", " : "") << "[\"" << headers[i].first << "\", \"" << Hex(headers[i].second)
              << "\"]";
        j << "], \"addresses\": [";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            j << (i ? ", " : "") << "[\"" << addresses[i].first << "\", [";
            const auto& list = addresses[i].second;
            for (std::size_t k = 0; k < list.size(); ++k)
                j << (k ? ", " : "") << "[\"" << Hex(list[k].first) << "\", \"" << Hex(list[k].second)
                  << "\"]";
            j << "]]";
        }
        j << "], \"filename\": ";
        if (filename) j << "\"" << Hex(filename) << "\"";
        else j << "null";
        j << ", \"payload\": ";
        if (hasPayload) j << "\"" << Hex(payload) << "\"";
        else j << "null";
        j << "}";
        return j.str();
    }
};

// Runs the reader; returns its report, empty when all matched.
std::string CheckWithPython(const std::string& eml, const std::vector<Expected>& parts) {
    // Writes the message and the expected parts into a temporary directory. It then runs the check
    // script from the source tree on both files, with its output and errors going to one report
    // file.
    testsupport::TempDir dir;
    const std::string emlPath = dir.write("message.eml", eml);
    std::string json = "{\"parts\": [";
    for (std::size_t i = 0; i < parts.size(); ++i) json += (i ? ", " : "") + parts[i].Json();
    json += "]}";
    const std::string jsonPath = dir.write("expected.json", json);
    const std::string reportPath = dir.file("report.txt");
    // OSTR_SOURCE_DIR is joined as a string literal at compile time, and each path is wrapped in
    // single quotes for the shell.
    const std::string command = std::string(kPython) + " " OSTR_SOURCE_DIR
                                "/tests/mime/email_check.py '" + emlPath + "' '" + jsonPath +
                                "' > '" + reportPath + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(reportPath);
    std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failing run that printed nothing still gives a non-empty report, so a failing exit status
    // never reads as a match.
    if (status != 0 && report.empty()) report = "reader failed with status " + std::to_string(status);
    return status == 0 ? std::string() : report;
}

// The same seed always gives the same bytes, and each byte is the low 8 bits of one draw.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

class EmailInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing interpreter fails each test instead of skipping it.
        if (!std::ifstream(kPython)) GTEST_FAIL() << kPython << " is missing (scripts/install-deps.sh)";
    }
};

}  // namespace

// Builds a mixed message holding an alternative part (quoted-printable text and HTML), a base64
// binary, a base64 photo typed only by its file name, an 8bit text part and a part with no fields.
// The reader must then walk eight parts in that order, with each container before its children.
TEST_F(EmailInterop, NestedPartsNonAsciiWordsLongLinesAndBinary) {
    const std::string subject =
        "R\xC3\xA9sum\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
        "\xE4\xBB\xB6\xE5\x90\x8D and a long tail of plain words to push it past one encoded "
        "word \xF0\x9F\x93\x8E with  two  spaces";
    const std::string from = "J\xC3\xB6hn D\xC5\x93 <john@example.org>";
    const std::string to =
        "\xC3\x9Cn\xC3\xAF" "code Name <u@example.org>, plain@example.org, Zo\xC3\xAB <z@example.org>, "
        "\"Doe, J\xC3\xA4ne\" <jane@example.org>, \"Quoted, Plain\" <qp@example.org>";
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "word" + std::to_string(i) + " = caf\xC3\xA9 ";
    longText += "\r\n.\r\ntrailing space \r\n\tand tab\t\r\n" + std::string(300, 'x') + "\r\nend";
    std::string html = "<html><body><p>" + std::string(500, 'h') + "</p></body></html>\r\n";
    const std::string binary = RandomBytes(5000, 1);
    const std::string jpeg = RandomBytes(777, 2);
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e\r\n8bit line\r\n";

    MimeMessage m;
    m.SetFrom(from, "UTF-8");
    m.SetTo(to, "UTF-8");
    m.SetCc("cc@example.org");
    m.SetSubject(subject, "UTF-8");
    m.SetDate(2024, 7, 1, 14, 0, 0);
    m.SetContentType("multipart/mixed");
    m.SetBoundary();

    MimePart* alt = m.CreatePart();
    alt->SetContentType("multipart/alternative");
    alt->SetBoundary();
    MimePart* plain = alt->CreatePart();
    plain->SetContentType("text/plain");
    plain->SetCharset("UTF-8");
    plain->SetTransferEncoding("quoted-printable");
    plain->SetText(longText.c_str());
    MimePart* htmlPart = alt->CreatePart();
    htmlPart->SetContentType("text/html");
    htmlPart->SetTransferEncoding("quoted-printable");
    htmlPart->SetText(html.c_str());

    MimePart* bin = m.CreatePart();
    bin->SetTransferEncoding("base64");
    bin->SetContentType("application/octet-stream");
    // The expected filename is data.bin, so only the last path component may reach the reader.
    bin->SetContentFromBuffer("C:\\temp\\data.bin", binary.data(), binary.size());
    MimePart* photo = m.CreatePart();
    photo->SetTransferEncoding("base64");
    // No content type is set here, and the reader must still find image/jpeg.
    photo->SetContentFromBuffer("photo.JPG", jpeg.data(), jpeg.size());
    photo->SetContentId("<photo@example.org>");
    MimePart* eight = m.CreatePart();
    eight->SetContentType("text/plain");
    eight->SetCharset("UTF-8");
    eight->SetTransferEncoding("8bit");
    eight->SetText(utf8.c_str());
    MimePart* bare = m.CreatePart();  // no header field at all, as the writer makes some parts
    bare->SetText("plain 7bit text\r\n");

    std::string plainCrlf = longText;  // already CR LF throughout
    // Index 0 is the message itself and index 1 the alternative container; neither sets
    // hasPayload.
    std::vector<Expected> parts(8);
    parts[0].contentType = "multipart/mixed";
    parts[0].headers = {{"Subject", subject}, {"Cc", "cc@example.org"}};
    parts[0].addresses = {
        {"From", {{"J\xC3\xB6hn D\xC5\x93", "john@example.org"}}},
        {"To",
         {{"\xC3\x9Cn\xC3\xAF" "code Name", "u@example.org"}, {"", "plain@example.org"},
          {"Zo\xC3\xAB", "z@example.org"}, {"Doe, J\xC3\xA4ne", "jane@example.org"},
          {"Quoted, Plain", "qp@example.org"}}}};
    parts[1].contentType = "multipart/alternative";
    parts[2] = {"text/plain", {}, {}, nullptr, true, plainCrlf};
    parts[3] = {"text/html", {}, {}, nullptr, true, html};
    parts[4] = {"application/octet-stream", {}, {}, "data.bin", true, binary};
    parts[5] = {"image/jpeg", {{"Content-ID", "<photo@example.org>"}}, {}, "photo.JPG", true, jpeg};
    parts[6] = {"text/plain", {}, {}, nullptr, true, utf8};
    // The part with no header fields must still read as text/plain with its exact text.
    parts[7] = {"text/plain", {}, {}, nullptr, true, "plain 7bit text\r\n"};

    const std::string eml = Serialise(m);
    EXPECT_EQ(CheckWithPython(eml, parts), "") << eml.substr(0, 2000);
}

// Covers one case per transfer encoding on a single-part message with no charset anywhere. The
// cases are quoted-printable with long lines, a line of equals signs and a lone dot; base64 of all
// 256 byte values; empty base64 content; and no declared encoding.
TEST_F(EmailInterop, SinglePartMessagesAndTheWritersPlainForm) {
    struct Case {
        const char* what;
        const char* encoding;
        std::string content;
    } cases[] = {
        {"quoted-printable", "quoted-printable",
         std::string(200, 'a') + " \xC3\xA9\r\n" + std::string(76, '=') + "\r\n.\r\n"},
        {"base64 of every byte", "base64", [] {
             std::string all;
             for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
             return all;
         }()},
        {"base64, empty", "base64", ""},
        {"7bit", nullptr, "Hello\r\nWorld\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MimeMessage m;
        m.SetFrom("Sender Name <sender@example.org>");
        m.SetTo("rcpt@example.org");
        m.SetSubject("Plain subject, no charset");
        m.SetDate(2023, 12, 31, 23, 59, 59);
        m.SetContentType("application/octet-stream");
        if (c.encoding) m.SetTransferEncoding(c.encoding);
        m.SetText(c.content.data(), c.content.size());
        // Empty content also goes through FreeContent, and the reader must still find an empty
        // payload.
        if (c.content.empty()) m.FreeContent();
        std::vector<Expected> parts(1);
        parts[0].contentType = "application/octet-stream";
        parts[0].headers = {{"Subject", "Plain subject, no charset"}};
        parts[0].addresses = {{"From", {{"Sender Name", "sender@example.org"}}},
                              {"To", {{"", "rcpt@example.org"}}}};
        parts[0].hasPayload = true;
        parts[0].payload = c.content;
        const std::string eml = Serialise(m);
        EXPECT_EQ(CheckWithPython(eml, parts), "") << eml.substr(0, 2000);
    }
}

// Sets up headers that need folding: a subject spanning several encoded words with double spaces,
// a 1200-character run with no white space, a long ASCII note, twelve quoted names holding commas
// and twelve bare addresses. The parts carry a long multi-byte name, a quoted non-ASCII filename
// set through Content-Disposition, and a long ASCII name with spaces.
TEST_F(EmailInterop, FoldedHeadersAndExtendedParametersReadBack) {
    std::string subject = "\xC3\x9C" "bersicht \xE2\x80\x94 ";
    for (int i = 0; i < 30; ++i) subject += "Punkt " + std::to_string(i) + (i % 4 ? " " : "  ");
    subject += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    const std::string run(1200, 'z');  // no white space to fold at
    std::string note;
    for (int i = 0; i < 40; ++i) note += "plain note " + std::to_string(i) + " ";
    note += "end";
    std::string to, cc;
    std::vector<std::pair<std::string, std::string>> toList, ccList;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "M\xC3\xBCller, J\xC3\xBCrgen " + std::to_string(i);
        const std::string addr = "j" + std::to_string(i) + "@example.org";
        to += (i ? ", \"" : "\"") + name + "\" <" + addr + ">";
        toList.push_back({name, addr});
        const std::string plain = "plain" + std::to_string(i) + "@example.org";
        cc += (i ? ", " : "") + plain;
        ccList.push_back({"", plain});
    }
    std::string cjkName;
    for (int i = 0; i < 40; ++i) cjkName += "\xE6\x97\xA5\xE6\x9C\xAC";
    cjkName += " \xE5\xA0\xB1\xE5\x91\x8A.pdf";
    const std::string latinName = "R\xC3\xA9sum\xC3\xA9 \"final\" version.pdf";
    const std::string spacedName = "a quite long attachment name with spaces that needs folding somewhere.txt";

    MimeMessage m;
    m.SetFrom("\"Sender, With A Rather Long Display Name That Takes Room\" <sender@example.org>");
    m.SetTo(to, "UTF-8");
    m.SetCc(cc);
    m.SetSubject(subject, "UTF-8");
    m.SetFieldValue("Comments", run, "UTF-8");
    m.SetFieldValue("X-Note", note);
    m.SetBoundary();
    MimePart* cjk = m.CreatePart();
    cjk->SetContentType("application/pdf", "UTF-8");
    cjk->SetName(cjkName);
    cjk->SetTransferEncoding("base64");
    cjk->SetText("%PDF");
    MimePart* latin = m.CreatePart();
    latin->SetContentType("application/pdf");
    latin->SetFieldValue("Content-Disposition", "attachment; filename=\"R\xC3\xA9sum\xC3\xA9 \\\"final\\\" version.pdf\"",
                         "UTF-8");
    latin->SetTransferEncoding("base64");
    latin->SetText("%PDF");
    MimePart* spaced = m.CreatePart();
    spaced->SetContentType("text/plain");
    spaced->SetName(spacedName);
    spaced->SetText("text\r\n");

    std::vector<Expected> parts(4);
    parts[0].contentType = "multipart/mixed";
    parts[0].headers = {{"Subject", subject}, {"Comments", run}, {"X-Note", note}};
    parts[0].addresses = {
        {"From", {{"Sender, With A Rather Long Display Name That Takes Room", "sender@example.org"}}},
        {"To", toList},
        {"Cc", ccList}};
    // The c_str pointers stay valid because the strings live until the end of the test.
    parts[1] = {"application/pdf", {}, {}, cjkName.c_str(), true, "%PDF"};
    parts[2] = {"application/pdf", {}, {}, latinName.c_str(), true, "%PDF"};
    parts[3] = {"text/plain", {}, {}, spacedName.c_str(), true, "text\r\n"};

    const std::string eml = Serialise(m);
    // An empty result from LineFault means no line broke its check at the given limit.
    EXPECT_EQ(mimetest::LineFault(eml, 78), "") << eml.substr(0, 3000);
    // Everything after the first "name" must be free of encoded words, so every parameter has to
    // use RFC 2231 form.
    EXPECT_EQ(eml.find("=?", eml.find("name")), std::string::npos) << "an encoded word in a parameter";
    EXPECT_EQ(CheckWithPython(eml, parts), "") << eml.substr(0, 3000);
}

// Pairs each body's declared encoding, or none, with the encoding the reader must find. Content
// that does not fit the declared form is written as base64 or quoted-printable instead: bare LFs,
// long lines, a NUL or a line equal to the boundary delimiter. Short non-ASCII lines with no
// declaration go out as 8bit, and every payload must read back exactly.
TEST_F(EmailInterop, CopiedContentThatNeedsCodingReadsBackExactly) {
    const std::string longText = std::string(1500, 't') + "\r\nshort\r\n";
    struct Body {
        const char* type;
        const char* declared;  // null: none
        std::string content;
        const char* written;   // the encoding the reader finds
    } bodies[] = {
        {"text/plain", "8bit", "bare\nline ends\n", "base64"},
        {"text/plain", nullptr, longText, "quoted-printable"},
        {"application/octet-stream", "8bit", longText, "base64"},
        {"text/plain", nullptr, "caf\xC3\xA9\r\n", "8bit"},
        {"text/plain", "7bit", "before\r\n--__=_Part_Boundary_fixed--\r\nafter\r\n", "base64"},
        {"text/plain", "binary", std::string("nul\0inside\r\n", 12), "base64"},
    };
    MimeMessage m;
    m.SetSubject("Content checks");
    // A fixed boundary lets one body hold a line equal to its delimiter, which must push that part
    // to base64.
    m.SetBoundary("__=_Part_Boundary_fixed");
    std::vector<Expected> parts(1);
    parts[0].contentType = "multipart/mixed";
    for (const Body& b : bodies) {
        MimePart* p = m.CreatePart();
        p->SetContentType(b.type);
        if (b.declared) p->SetTransferEncoding(b.declared);
        p->SetText(b.content.data(), b.content.size());
        Expected e;
        e.contentType = b.type;
        e.headers = {{"Content-Transfer-Encoding", b.written}};
        e.hasPayload = true;
        e.payload = b.content;
        parts.push_back(e);
    }
    const std::string eml = Serialise(m);
    // LineFault with its default limit must find no faulty line anywhere in the message.
    EXPECT_EQ(mimetest::LineFault(eml), "");
    EXPECT_EQ(CheckWithPython(eml, parts), "") << eml.substr(0, 3000);
}
