/*
 * Exercises the MIME field, part and message classes through their public calls: header and
 * parameter editing, content buffers, boundary generation, serialising, loading and the choice of
 * transfer encoding. Most tests build a part or message and write it with mimetest::Serialise,
 * which prepares the body, sizes it with Length, then stores it into a buffer of that size. The
 * output is then compared byte for byte or read back with Load. The thread's boundary generator is
 * shared state: FixedBoundaries swaps in a counting source for one scope, and the registry test
 * registers a "text" body factory and removes it again before it ends.
 */
#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>

#include "mime/boundary.h"
#include "mime/mime_message.h"
#include "mime/registry.h"
#include "mime/serialise_support.h"

using namespace mime;

namespace {

using mimetest::Serialise;

// Fixes the boundaries the thread makes for one scope.
class FixedBoundaries {
public:
    // ThreadBoundaryGenerator returns a reference, so this assignment changes the generator for
    // every later call on this thread. The lambda yields 1111, 2222, 3333 and so on, so the
    // boundaries become the same on every run.
    FixedBoundaries() {
        ThreadBoundaryGenerator() = BoundaryGenerator([n = 0u]() mutable { return ++n * 1111u; });
    }
    // Puts back a default-constructed generator, so later tests on this thread do not keep drawing
    // from the counting source.
    ~FixedBoundaries() { ThreadBoundaryGenerator() = BoundaryGenerator(); }
};

}  // namespace

// Setting a field that already exists replaces it where it stands rather than appending it. The
// lowercase "subject" stays second of three, but it now carries SetSubject's spelling of the name.
// Lookup ignores case, and a field that is absent gives nullptr rather than an empty string.
TEST(MimeHeader, FieldSetAgainKeepsItsPlaceAndTakesTheNewNameAndValue) {
    MimeMessage m;
    m.SetFieldValue("X-First", "1");
    m.SetFieldValue("subject", "old");
    m.SetFieldValue("X-Last", "3");
    m.SetSubject("new");
    ASSERT_EQ(m.Fields().size(), 3u);
    EXPECT_EQ(m.Fields()[1].GetName(), "Subject");
    EXPECT_EQ(m.Fields()[1].GetValue(), "new");
    EXPECT_STREQ(m.GetFieldValue("SUBJECT"), "new");
    EXPECT_EQ(m.GetFieldValue("Missing"), nullptr);
}

// Each case names one attribute to look up in a Content-Type value, whether it should be found,
// and the text expected. The cases show that attribute names match without regard to case and only
// as whole names, that blanks around "=" and ";" are dropped, that backslash escapes inside quotes
// are undone, and that an unclosed quote runs to the end of the value.
TEST(MimeField, Parameters) {
    struct Case {
        const char* value;
        const char* attribute;
        bool found;
        const char* expected;
    } cases[] = {
        {"text/plain; charset=\"UTF-8\"", "charset", true, "UTF-8"},
        {"text/plain; CHARSET = utf-8 ; name=a.txt", "charset", true, "utf-8"},
        {"text/plain; charset=utf-8; name=\"a.b c\"", "name", true, "a.b c"},
        {"text/plain; charsetx=1", "charset", false, ""},
        {"text/plain", "charset", false, ""},
        // A parameter without "=" does not lend the next one's value.
        {"text/plain; flag; name=\"n\"", "flag", false, ""},
        {"text/plain; flag; name=\"n\"", "name", true, "n"},
        {"text/plain; name=\"say \\\"hi\\\"\"; x=1", "name", true, "say \"hi\""},
        {"text/plain; name=\"say \\\"hi\\\"\"; x=1", "x", true, "1"},
        {"text/plain; name=\"unterminated", "name", true, "unterminated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.attribute);
        MimeField f("Content-Type", c.value);
        // Starts as "junk" so the expected "" on a miss shows that GetParameter clears its output
        // rather than leaving it untouched.
        std::string out = "junk";
        EXPECT_EQ(f.GetParameter(c.attribute, out), c.found);
        EXPECT_EQ(out, c.expected);
    }
}

// SetParameter appends the parameter, or replaces it where it stands, as the x=1 case shows. It
// always writes the value in quotes and escapes embedded quotes and backslashes. A value already
// wrapped in quotes is written as given, while a value that only opens with a quote is escaped
// like any other text.
TEST(MimeField, SetParameterQuotesAndEscapes) {
    struct Case {
        const char* start;
        const char* attribute;
        std::string value;
        const char* expected;
    } cases[] = {
        {"text/plain", "charset", "UTF-8", "text/plain; charset=\"UTF-8\""},
        {"text/plain; charset=us-ascii; x=1", "charset", "UTF-8", "text/plain; charset=\"UTF-8\"; x=1"},
        {"text/plain", "name", "\"already\"", "text/plain; name=\"already\""},
        {"text/plain", "name", "a\"b\\c", "text/plain; name=\"a\\\"b\\\\c\""},
        {"text/plain", "name", "\"open", "text/plain; name=\"\\\"open\""},
        {"text/plain", "name", "", "text/plain; name=\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        MimeField f("Content-Type", c.start);
        f.SetParameter(c.attribute, c.value);
        EXPECT_EQ(f.GetValue(), c.expected);
        std::string back;
        ASSERT_TRUE(f.GetParameter(c.attribute, back));
        // The comparison is skipped for values that are already wrapped in quotes. Those are
        // stored as given and read back without their quotes: "\"already\"" comes back as already.
        if (c.value.size() < 2 || c.value.front() != '"' || c.value.back() != '"') {
            EXPECT_EQ(back, c.value);
        }
    }
}

// The type comes from the text after the last dot, compared without regard to case, so "a.b.JPG"
// is image/jpeg. No dot, an unknown extension or a trailing dot gives application/octet-stream.
// The mp3 row checks the mapping exactly as the registry gives it.
TEST(MimePart, SetNameChoosesTheTypeByExtension) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Report.PDF", "application/pdf; name=\"Report.PDF\""},
        {"a.b.JPG", "image/jpeg; name=\"a.b.JPG\""},
        {"song.mp3", "audio/basic; name=\"song.mp3\""},
        {"README", "application/octet-stream; name=\"README\""},
        {"x.unknown", "application/octet-stream; name=\"x.unknown\""},
        {"trailing.", "application/octet-stream; name=\"trailing.\""},
    };
    for (const auto& c : cases) {
        MimePart p;
        p.SetName(c.name);
        EXPECT_STREQ(p.GetContentType(), c.expected) << c.name;
    }
    // When a type is already set, SetName keeps it and only adds the name parameter.
    MimePart typed;
    typed.SetContentType("text/html");
    typed.SetName("a.pdf");
    EXPECT_STREQ(typed.GetContentType(), "text/html; name=\"a.pdf\"");
}

// Sizes of 0 and of the limit itself are refused for copying, yet the call still returns true and
// sets the name. The name is the last path component after the final backslash, here file.zip.
TEST(MimePart, SetContentFromBufferSizes) {
    const std::uint64_t limit = MimePart::kMaxContentSize;
    ASSERT_EQ(limit, 31457280u);
    // One buffer of the limit's length serves every case, so even the largest size is read within
    // its bounds.
    std::string data(static_cast<std::size_t>(limit), 'x');
    struct Case {
        std::uint64_t size;
        bool copied;
    } cases[] = {{0, false}, {1, true}, {limit - 1, true}, {limit, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        MimePart p;
        EXPECT_TRUE(p.SetContentFromBuffer("C:\\dir\\sub\\file.zip", data.data(), c.size));
        EXPECT_EQ(p.GetContentLength(), c.copied ? c.size : 0);
        EXPECT_EQ(p.GetContent() != nullptr, c.copied);
        if (c.copied) {
            // Copied content carries a NUL one past its length, which is why GetContent can be
            // used as a C string.
            EXPECT_EQ(p.GetContent()[c.size], '\0');
        }
        EXPECT_EQ(p.GetFieldParameter("Content-Type", "name"), "file.zip");
    }
}

// Without a length, SetText copies up to the first NUL; with one, it copies that many bytes.
// Either way it returns the count copied.
TEST(MimePart, SetTextTakesTheLengthOrRunsToTheNul) {
    MimePart p;
    EXPECT_EQ(p.SetText("hello"), 5u);
    EXPECT_STREQ(p.GetContent(), "hello");
    EXPECT_EQ(p.SetText("hello", 3), 3u);
    EXPECT_STREQ(p.GetContent(), "hel");
    // An allocation that cannot succeed fails cleanly. It also drops the earlier "hel", leaving a
    // null pointer and zero length rather than the old content.
    EXPECT_FALSE(p.AllocateContent(~0ull));
    EXPECT_EQ(p.GetContent(), nullptr);
    EXPECT_EQ(p.GetContentLength(), 0u);
}

// SetBoundary forces a multipart type. When there is no Content-Type, or a non-multipart one, the
// result is multipart/mixed and other parameters such as charset are gone. An existing multipart
// subtype is kept as written, case included, and an old boundary is replaced.
TEST(MimePart, SetBoundary) {
    struct Case {
        const char* type;  // null: no Content-Type
        const char* expected;
    } cases[] = {
        {nullptr, "multipart/mixed; boundary=\"B\""},
        {"text/plain; charset=\"UTF-8\"", "multipart/mixed; boundary=\"B\""},
        {"multipart/mixed", "multipart/mixed; boundary=\"B\""},
        {"multipart/mixed; boundary=\"old\"", "multipart/mixed; boundary=\"B\""},
        {"Multipart/Alternative", "Multipart/Alternative; boundary=\"B\""},
    };
    for (const auto& c : cases) {
        MimePart p;
        if (c.type) p.SetContentType(c.type);
        p.SetBoundary("B");
        EXPECT_STREQ(p.GetContentType(), c.expected);
        EXPECT_EQ(p.GetBoundary(), "B");
    }
}

// The lambda draws 1000001, then 1000002. The first boundary writes count 001, then the second
// draw and the first draw as six digits each, second first. So "000002.000001" follows the count.
TEST(MimeBoundary, GeneratedBoundariesCountOneToNineAndDifferPerThread) {
    BoundaryGenerator g([n = 0u]() mutable { return 1000000u + ++n; });
    EXPECT_EQ(g.Next(), "__=_Part_Boundary_001_000002.000001");
    EXPECT_EQ(g.Next(), "__=_Part_Boundary_002_000004.000003");
    // The calls for counts 3 to 9 are discarded, so the tenth call shows the count wrapping back
    // to 001.
    for (int i = 3; i <= 9; ++i) g.Next();
    EXPECT_EQ(g.Next().substr(0, 22), "__=_Part_Boundary_001_");

    // Each thread starts its own count with its own random draws.
    std::string a, b;
    // Each new thread gets its own generator starting at count 001. The two boundaries differ only
    // through the random draws, and their length is 22 + 6 + 1 + 6 = 35.
    std::thread([&] { a = ThreadBoundaryGenerator().Next(); }).join();
    std::thread([&] { b = ThreadBoundaryGenerator().Next(); }).join();
    EXPECT_EQ(a.substr(0, 22), "__=_Part_Boundary_001_");
    EXPECT_EQ(b.substr(0, 22), "__=_Part_Boundary_001_");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 35u);
}

// Pins the exact bytes of a two-level message. Each part's fields appear in the order they were
// set. Because SetContentFromBuffer sets the type after SetTransferEncoding,
// Content-Transfer-Encoding comes first for the binary part. Every delimiter is preceded by CR LF
// even when the content already ends in one, and the base64 part carries AQID.
TEST(MimeMessage, SerialisedFormByteForByte) {
    MimeMessage m;
    m.SetFrom("a@x.org");
    m.SetSubject("Hi");
    m.SetContentType("multipart/mixed");
    m.SetBoundary("BND");
    MimePart* text = m.CreatePart();
    text->SetContentType("text/plain");
    text->SetCharset("UTF-8");
    text->SetTransferEncoding("8bit");
    text->SetText("line\r\n");
    MimePart* bin = m.CreatePart();
    bin->SetTransferEncoding("base64");
    bin->SetContentFromBuffer("d.bin", "\x01\x02\x03", 3);
    // The second argument places the new part before the given sibling, so the output lists
    // "first" ahead of the text part.
    MimePart* first = m.CreatePart(nullptr, text);  // inserted before the text part
    first->SetText("first");

    EXPECT_EQ(Serialise(m),
              "From: a@x.org\r\n"
              "Subject: Hi\r\n"
              "Content-Type: multipart/mixed; boundary=\"BND\"\r\n"
              "\r\n"
              "--BND\r\n"
              "\r\n"
              "first"
              "\r\n--BND\r\n"
              "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "\r\n"
              "line\r\n"
              "\r\n--BND\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Type: application/octet-stream; name=\"d.bin\"\r\n"
              "\r\n"
              "AQID\r\n"
              "\r\n--BND--\r\n");

    // A message without parts ends after its header and blank line, and an empty part serialises
    // to the blank line alone.
    MimeMessage bare;
    bare.SetSubject("x");
    EXPECT_EQ(Serialise(bare), "Subject: x\r\n\r\n");
    EXPECT_EQ(Serialise(MimePart()), "\r\n");
}

// Each CR and each LF inside a header value becomes one space, so "\r\n" leaves two spaces and a
// lone "\n" leaves one. The same happens inside a quoted name parameter. No new header line can
// start inside a value.
TEST(MimeMessage, HeaderValuesCannotInjectFields) {
    MimeMessage m;
    m.SetSubject("hi\r\nBcc: victim@x.org");
    m.SetTo("a@x.org\nX-Evil: 1");
    m.SetContentType("text/plain");
    m.SetName("evil\r\n.txt");
    const std::string out = Serialise(m);
    EXPECT_EQ(out,
              "Subject: hi  Bcc: victim@x.org\r\n"
              "To: a@x.org X-Evil: 1\r\n"
              "Content-Type: text/plain; name=\"evil  .txt\"\r\n"
              "\r\n");
}

// Store reports failures through status and keeps size as the count of bytes actually written.
// With parts but no boundary, it stops after the header and reports NoBoundary, and those written
// bytes are checked.
TEST(MimeMessage, StoreFailuresAreReportedNotPassedAsSizes) {
    MimeMessage m;
    m.SetSubject("subject");
    m.CreatePart()->SetText("x");
    std::string buf(1000, '\0');
    StoreResult r = m.Store(buf.data(), buf.size());
    EXPECT_EQ(r.status, StoreStatus::NoBoundary);
    EXPECT_EQ(std::string(buf.data(), r.size), "Subject: subject\r\n\r\n");

    m.SetBoundary("b");
    const std::uint64_t full = m.GetLength();
    // An empty name, and names with a space, a colon or CR LF, are each refused with BadFieldName.
    for (const char* name : {"", "Bad Name", "X:Y", "X\r\nBcc"}) {
        MimeMessage bad;
        bad.SetFieldValue(name, "v");
        EXPECT_EQ(bad.Store(buf.data(), buf.size()).status, StoreStatus::BadFieldName) << name;
    }
    // Every capacity below GetLength, including zero, gives NoRoom with no more than that capacity
    // written. The final call shows that exactly GetLength bytes is enough.
    for (std::uint64_t cap : {std::uint64_t(0), std::uint64_t(5), std::uint64_t(20), full / 2}) {
        r = m.Store(buf.data(), cap);
        EXPECT_EQ(r.status, StoreStatus::NoRoom) << cap;
        EXPECT_LE(r.size, cap);
    }
    EXPECT_TRUE(m.Store(buf.data(), full).ok());
}

// Seed 3 fixes the random stream, so the 200 messages are the same on each run. They mix raw-byte
// subjects with or without a charset, every encoding choice, and nested multiparts. GetLength must
// be an upper bound: a buffer of exactly that size must always store successfully.
TEST(MimeMessage, LengthIsNeverBelowWhatStoreWrites) {
    std::mt19937 rng(3);
    const char* encodings[] = {nullptr, "7bit", "quoted-printable", "base64", "x-other"};
    for (int round = 0; round < 200; ++round) {
        MimeMessage m;
        std::string subject(rng() % 120, 'a');
        for (char& c : subject) c = static_cast<char>(rng() % 256);
        m.SetSubject(subject, rng() % 2 ? "UTF-8" : "");
        m.SetTo("A \xC3\xA9 <a@x.org>, b@x.org", "UTF-8");
        m.SetBoundary();
        for (int p = 0, parts = static_cast<int>(rng() % 4); p < parts; ++p) {
            MimePart* part = m.CreatePart();
            const char* enc = encodings[rng() % 5];
            if (enc) part->SetTransferEncoding(enc);
            std::string content(rng() % 500, '\0');
            for (char& c : content) c = static_cast<char>(rng() % 256);
            part->SetContentFromBuffer("f.bin", content.data(), content.size());
            if (rng() % 3 == 0) {
                part->SetContentType("multipart/alternative");
                part->SetBoundary();
                part->CreatePart()->SetText("inner\r\n");
            }
        }
        const std::uint64_t length = m.GetLength();
        std::string out(static_cast<std::size_t>(length), '\0');
        const StoreResult r = m.Store(out.data(), out.size());
        ASSERT_TRUE(r.ok());
        ASSERT_LE(r.size, length);
    }
}

// SetDate reads its fields as local time in the zone ZoneScope sets, and writes that time with the
// zone's offset as a sign and four digits. The daylight rule in the zone string gives +0200 in
// July and +0100 in January, and half-hour offsets are kept. February 30 rolls over to March 1.
// Times that are refused return false and leave no Date field.
TEST(MimeMessage, SetDateWritesTheLocalTimeAndItsOffset) {
    struct Case {
        const char* zone;
        int y, mo, d, h, mi, s;
        const char* expected;  // null: not set
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 7, 1, 14, 0, 0, "Mon, 1 Jul 2024 14:00:00 +0200"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 1, 15, 9, 5, 7, "Mon, 15 Jan 2024 09:05:07 +0100"},
        {"EST5EDT,M3.2.0,M11.1.0", 2024, 7, 4, 23, 30, 0, "Thu, 4 Jul 2024 23:30:00 -0400"},
        {"<+14>-14", 2024, 1, 1, 5, 0, 0, "Mon, 1 Jan 2024 05:00:00 +1400"},
        {"<-0930>9:30", 2024, 3, 1, 20, 0, 0, "Fri, 1 Mar 2024 20:00:00 -0930"},
        {"UTC0", 2024, 2, 30, 0, 0, 0, "Fri, 1 Mar 2024 00:00:00 +0000"},
        {"UTC0", 1969, 12, 31, 23, 59, 59, nullptr},
        {"UTC0", -2147483647, 1, 1, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.y));
        testsupport::ZoneScope zone(c.zone);
        MimeMessage m;
        EXPECT_EQ(m.SetDate(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected != nullptr);
        if (c.expected)
            EXPECT_STREQ(m.GetFieldValue("Date"), c.expected);
        else
            EXPECT_EQ(m.GetFieldValue("Date"), nullptr);
    }
}

TEST(MimeMessage, LoadReadsBackWhatStoreWrote) {
    // Makes the generated boundaries deterministic for this test, including the nested part's.
    FixedBoundaries fixed;
    MimeMessage m;
    // The subject is given with a charset. After Load, the text comes back as the same bytes and
    // the field still reports UTF-8.
    m.SetSubject("Caf\xC3\xA9 au lait", "UTF-8");
    m.SetFrom("x@y.org");
    m.SetBoundary();
    MimePart* a = m.CreatePart();
    a->SetTransferEncoding("quoted-printable");
    a->SetText("a long line with = and \xE9 and trailing space \r\nnext");
    MimePart* alt = m.CreatePart();
    alt->SetContentType("multipart/alternative");
    alt->SetBoundary();
    alt->CreatePart()->SetText("plain");
    MimePart* b = m.CreatePart();
    b->SetTransferEncoding("base64");
    const std::string bin("\0\x01\xFF\r\n", 5);
    b->SetContentFromBuffer("b.bin", bin.data(), bin.size());

    const std::string text = Serialise(m);
    MimeMessage back;
    EXPECT_EQ(back.Load(text.data(), text.size()), text.size());
    EXPECT_STREQ(back.GetFieldValue("Subject"), "Caf\xC3\xA9 au lait");
    EXPECT_EQ(back.FindField("Subject")->GetCharset(), "UTF-8");
    ASSERT_EQ(back.Parts().size(), 3u);
    // Compares with the original part's content, so the quoted-printable round trip must give back
    // the exact bytes stored.
    EXPECT_STREQ(back.Parts()[0]->GetContent(), a->GetContent());
    ASSERT_EQ(back.Parts()[1]->Parts().size(), 1u);
    EXPECT_STREQ(back.Parts()[1]->Parts()[0]->GetContent(), "plain");
    // The length is given explicitly because the binary content holds a NUL and CR LF, which a
    // C-string compare would cut short.
    EXPECT_EQ(std::string(back.Parts()[2]->GetContent(), back.Parts()[2]->GetContentLength()), bin);
}

TEST(MimeMessage, LoadSurvivesHostileInput) {
    std::mt19937 rng(5);
    const std::string pieces[] = {"Content-Type: multipart/mixed; boundary=b\r\n", "\r\n", "--b\r\n",
                                  "--b--\r\n", "\r\n--b", " folded\r\n", "X: =?utf-8?B?", "?=",
                                  "Content-Transfer-Encoding: base64\r\n", "=\r\n", "\0", "A"};
    // 2000 random concatenations of header, delimiter, fold, encoded-word and base64 fragments.
    // Load must never report consuming more bytes than it was handed.
    for (int round = 0; round < 2000; ++round) {
        std::string input;
        for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i)
            input += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        MimeMessage m;
        ASSERT_LE(m.Load(input.data(), input.size()), input.size());
    }
    // Deep nesting stops at a bound instead of exhausting the stack.
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n";
    MimeMessage m;
    EXPECT_EQ(m.Load(deep.data(), deep.size()), deep.size());
}

namespace {
// An empty subclass, so that dynamic_cast can tell which parts the registered factory built.
class TaggedPart : public MimePart {};
std::unique_ptr<MimePart> NewTaggedPart() { return std::make_unique<TaggedPart>(); }
}  // namespace

// GetMainType returns the main type as written, case included, and "text" when no Content-Type is
// set. GetMediaTypeIndex gives the indices listed, with any unknown main type giving 7.
TEST(MimePart, PartsAndMediaTypes) {
    struct Case {
        const char* type;  // null: no Content-Type
        const char* main;
        int index;
    } cases[] = {
        {nullptr, "text", 0},          {"TEXT/plain; charset=x", "TEXT", 0},
        {"image/png", "image", 1},     {"multipart/related", "multipart", 5},
        {"message/rfc822", "message", 6}, {"x-custom/thing", "x-custom", 7},
    };
    for (const auto& c : cases) {
        MimePart p;
        if (c.type) p.SetContentType(c.type);
        EXPECT_EQ(p.GetMainType(), c.main);
        EXPECT_EQ(p.GetMediaTypeIndex(), c.index) << (c.type ? c.type : "(none)");
    }

    MimePart body;
    MimePart* a = body.CreatePart();
    MimePart* b = body.CreatePart();
    // Erasing removes only the given child; the remaining part stays the same object.
    body.ErasePart(a);
    ASSERT_EQ(body.Parts().size(), 1u);
    EXPECT_EQ(body.Parts()[0].get(), b);
    body.ErasePart(a);  // no longer a part: nothing happens
    EXPECT_EQ(body.Parts().size(), 1u);

    // A registered body factory makes the parts of its type; "" counts as text.
    RegisterMediaBody("text", NewTaggedPart);
    EXPECT_NE(dynamic_cast<TaggedPart*>(body.CreatePart()), nullptr);
    EXPECT_EQ(dynamic_cast<TaggedPart*>(body.CreatePart("image")), nullptr);
    // Registering a null factory removes the earlier one, so default parts are built again.
    RegisterMediaBody("text", nullptr);
    EXPECT_EQ(dynamic_cast<TaggedPart*>(body.CreatePart()), nullptr);
    body.Clear();
    EXPECT_TRUE(body.Parts().empty());
}

// Each value is set as one field and serialised. LineFault then checks every header line against
// the limit. Where the value needs no encoding, unfolding must give back the value exactly. The
// word list doubles every seventh space, so runs of white space must survive folding.
TEST(MimeMessage, HeaderLinesAreFoldedByLength) {
    using mimetest::LineFault;
    using mimetest::Unfold;
    std::string words, addresses, longName;
    // For i = 0, 7, 14 and so on, i % 7 is zero, which gives two spaces after those words.
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + (i % 7 ? " " : "  ");
    for (int i = 0; i < 25; ++i) addresses += (i ? ", " : "") + ("Person " + std::to_string(i)) + " <p" + std::to_string(i) + "@example.org>";
    for (int i = 0; i < 20; ++i) longName += "N\xC3\xA4me" + std::to_string(i) + " ";
    struct Case {
        const char* what;
        const char* field;
        std::string value;
        const char* charset;
        std::size_t limit;   // the longest a header line may be
        bool sameUnfolded;   // unfolding gives "Name: value" back
    } cases[] = {
        {"plain words", "Subject", words, "", 78, true},
        {"encoded words", "Subject", longName + words, "UTF-8", 78, false},
        {"addresses", "To", addresses, "", 78, true},
        {"encoded addresses", "To", longName + "<n@example.org>, " + addresses, "UTF-8", 78, false},
        {"a quoted name", "From", "\"" + words + "\" <a@example.org>", "", 78, true},
        // One run without white space: no fold can keep it within 78.
        {"a long run", "X-Run", "start " + std::string(1500, 'y') + " end", "", 998, false},
        {"a long run, encodable", "Subject", std::string(1500, 'z'), "UTF-8", 78, false},
        {"a long address", "To", "Name <" + std::string(200, 'a') + "@example.org>", "", 998, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MimeMessage m;
        m.SetFieldValue(c.field, c.value, c.charset);
        const std::string out = Serialise(m);
        EXPECT_EQ(LineFault(out, c.limit), "");
        if (c.sameUnfolded) {
            EXPECT_EQ(Unfold(out), std::string(c.field) + ": " + c.value + "\r\n\r\n");
        }
    }
    // A fold never leaves a line of white space only, nor folds inside an address.
    MimeMessage m;
    // The address cannot be split, so the fold comes before "<". The ten trailing spaces stay on
    // the address line instead of forming a line of blanks.
    m.SetTo(std::string(70, 'a') + " <b@example.org>" + std::string(10, ' '));
    const std::string out = Serialise(m);
    EXPECT_EQ(out, "To: " + std::string(70, 'a') + "\r\n <b@example.org>" + std::string(10, ' ') + "\r\n\r\n");
}

// The part keeps its declared encoding, and the serialiser writes another one when the content
// cannot travel under it. A bare CR or LF, a NUL, an unknown encoding, or a line equal to a
// delimiter gives base64. An overlong text line gives quoted-printable, while an overlong data
// line gives base64. 8-bit bytes under 7bit or no encoding give 8bit. A delimiter in mid-line and
// an embedded message change nothing.
TEST(MimePart, CopiedContentThatCannotTravelAsItIsGetsAnotherEncoding) {
    const std::string longLine = std::string(1200, 'w') + "\r\n";
    struct Case {
        const char* what;
        const char* type;      // null: no Content-Type
        const char* declared;  // null: no Content-Transfer-Encoding
        std::string content;
        const char* written;   // the Content-Transfer-Encoding written; null: none
    } cases[] = {
        {"sound 7bit text", "text/plain", nullptr, "a\r\nb\r\n", nullptr},
        {"sound 8bit text", "text/plain", "8bit", "\xC3\xA9\r\n", "8bit"},
        {"8-bit text without encoding", nullptr, nullptr, "\xC3\xA9\r\n", "8bit"},
        {"8-bit text under 7bit", "text/plain", "7bit", "\xC3\xA9\r\n", "8bit"},
        {"bare LF", "text/plain", "8bit", "a\nb", "base64"},
        {"bare CR", "text/plain", nullptr, "a\rb", "base64"},
        {"NUL", "text/plain", "binary", std::string("a\0b", 3), "base64"},
        {"long line of text", "text/plain", nullptr, longLine, "quoted-printable"},
        {"long line of data", "application/octet-stream", "8bit", longLine, "base64"},
        {"a line that is the boundary", "text/plain", nullptr, "x\r\n--OUTER--\r\n", "base64"},
        {"the boundary inside a line", "text/plain", nullptr, "x --OUTER\r\n", nullptr},
        {"unknown encoding", "text/plain", "x-own", "a\nb", "base64"},
        {"quoted-printable codes", "text/plain", "quoted-printable", "a\nb", "quoted-printable"},
        // RFC 2046 5.2.1: an embedded message takes no other encoding.
        {"embedded message", "message/rfc822", nullptr, "Subject: x\r\n\r\n" + longLine, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MimeMessage m;
        m.SetBoundary("OUTER");
        MimePart* p = m.CreatePart();
        if (c.type) p->SetContentType(c.type);
        if (c.declared) p->SetTransferEncoding(c.declared);
        // Passes the length so that the NUL case is copied whole.
        p->SetText(c.content.data(), c.content.size());
        const std::string out = Serialise(m);
        // The written encoding is checked by loading the output again, because it appears only in
        // the serialised form.
        MimeMessage back;
        ASSERT_EQ(back.Load(out.data(), out.size()), out.size());
        ASSERT_EQ(back.Parts().size(), 1u);
        const MimePart& read = *back.Parts()[0];
        if (c.written)
            EXPECT_STREQ(read.GetTransferEncoding(), c.written);
        else
            EXPECT_EQ(read.GetTransferEncoding(), nullptr);
        // The part itself keeps what it was given, and the content reads back
        // as it was (quoted-printable's own coding aside, which makes lone
        // line ends CR LF).
        if (c.declared) {
            EXPECT_STREQ(p->GetTransferEncoding(), c.declared);
        }
        const std::string content(read.GetContent() ? read.GetContent() : "", read.GetContentLength());
        if (std::string(c.what) != "quoted-printable codes") {
            EXPECT_EQ(content, c.content);
        }
    }
}

TEST(MimePart, PartsAreCheckedAgainstEveryBoundaryAroundThem) {
    // The inner part's content holds the outer delimiter, and a soft break of
    // quoted-printable would start a line with the inner one.
    MimeMessage m;
    m.SetBoundary("OUT");
    MimePart* inner = m.CreatePart();
    inner->SetContentType("multipart/alternative");
    inner->SetBoundary("IN");
    MimePart* a = inner->CreatePart();
    a->SetText("--OUT\r\n");
    MimePart* b = inner->CreatePart();
    // 75 bytes of text followed by "--IN": a quoted-printable soft break at that point would start
    // a line with the inner delimiter. The long tail makes the line too long to send as it is.
    const std::string qpBreaksBeforeTheBoundary = std::string(75, 'x') + "--IN" + std::string(1000, 'y');
    b->SetText(qpBreaksBeforeTheBoundary.c_str());
    const std::string out = Serialise(m);
    EXPECT_EQ(mimetest::LineFault(out), "");
    MimeMessage back;
    ASSERT_EQ(back.Load(out.data(), out.size()), out.size());
    ASSERT_EQ(back.Parts().size(), 1u);
    ASSERT_EQ(back.Parts()[0]->Parts().size(), 2u);
    // Both inner parts go to base64: one because its line equals the outer delimiter, the other
    // for the reason above.
    for (const auto& part : back.Parts()[0]->Parts()) EXPECT_STREQ(part->GetTransferEncoding(), "base64");
    EXPECT_EQ(std::string(back.Parts()[0]->Parts()[1]->GetContent()), qpBreaksBeforeTheBoundary);
}
