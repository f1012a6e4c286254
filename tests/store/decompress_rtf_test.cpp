// Compressed RTF bodies: the worked examples of [MS-OXRTFCP], hand-built token
// streams for the ring's corner cases, round trips through the builder's
// compressor, and damaged values that must stay inside their own bytes.
#include <gtest/gtest.h>

#include <string>

#include "store/messaging/decompress_rtf.h"
#include "storebuilder/bytes.h"
#include "storebuilder/compressed_rtf.h"
#include "storebuilder/crc.h"

using namespace storebuilder;

namespace {

constexpr std::uint32_t kLzfu = 0x75465A4C;
constexpr std::uint32_t kMela = 0x414C454D;

std::string Text(const DecompressedRtf& d) { return std::string(d.rtf.begin(), d.rtf.end()); }

bool HasFault(const DecompressedRtf& d, const std::string& part) {
    for (const std::string& f : d.faults)
        if (f.find(part) != std::string::npos) return true;
    return false;
}

// A value around the given data, with a right COMPSIZE and CRC.
Bytes Value(const Bytes& data, std::uint32_t rawSize, std::uint32_t type = kLzfu) {
    Bytes v;
    Put32(v, static_cast<std::uint32_t>(data.size() + 12));
    Put32(v, rawSize);
    Put32(v, type);
    Put32(v, type == kLzfu ? StoreCrc(data.data(), data.size()) : 0);
    PutBytes(v, data);
    return v;
}

// Writes tokens as the format lays them out: a control byte before every
// eight, its bits from the least significant, references big-endian.
class Tokens {
public:
    Tokens& Literal(std::uint8_t b) {
        Flag(false);
        m_data.push_back(b);
        m_writePos = (m_writePos + 1) % 4096;
        return *this;
    }
    Tokens& Literals(const std::string& s) {
        for (char c : s) Literal(static_cast<std::uint8_t>(c));
        return *this;
    }
    Tokens& Reference(unsigned offset, unsigned length) {
        Flag(true);
        const unsigned ref = (offset << 4) | (length - 2);
        m_data.push_back(static_cast<std::uint8_t>(ref >> 8));
        m_data.push_back(static_cast<std::uint8_t>(ref & 0xFF));
        m_writePos = (m_writePos + length) % 4096;
        return *this;
    }
    Tokens& End() { return Reference(m_writePos, 2); }
    unsigned WritePos() const { return m_writePos; }
    const Bytes& Data() const { return m_data; }

private:
    void Flag(bool reference) {
        if (m_bit == 8) {
            m_control = m_data.size();
            m_data.push_back(0);
            m_bit = 0;
        }
        if (reference) m_data[m_control] |= static_cast<std::uint8_t>(1u << m_bit);
        ++m_bit;
    }
    Bytes m_data;
    std::size_t m_control = 0;
    unsigned m_bit = 8;
    unsigned m_writePos = 207;
};

}  // namespace

TEST(DecompressRtf, WorkedExamplesDecodeByteForByte) {
    struct Case {
        const char* name;
        Bytes value;
        std::string rtf;
    };
    const Case cases[] = {
        {"compressed",
         {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7,
          0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20,
          0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f,
          0xa0},
         "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n"},
        {"compressed, a reference overlapping its own output",
         {0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4, 0x4b, 0x51,
          0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0},
         "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}"},
        {"uncompressed",
         {0x2e, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x4d, 0x45, 0x4c, 0x41, 0x00, 0x00, 0x00, 0x00,
          0x7b, 0x5c, 0x72, 0x74, 0x66, 0x31, 0x5c, 0x61, 0x6e, 0x73, 0x69, 0x5c, 0x61, 0x6e, 0x73, 0x69,
          0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x32, 0x5c, 0x70, 0x61, 0x72, 0x64, 0x20, 0x74, 0x65, 0x73,
          0x74, 0x7d},
         "{\\rtf1\\ansi\\ansicpg1252\\pard test}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecompressedRtf d = DecompressRtf(c.value);
        EXPECT_TRUE(d.ok);
        EXPECT_TRUE(d.intact) << (d.faults.empty() ? "" : d.faults.front());
        EXPECT_EQ(Text(d), c.rtf);
    }
}

TEST(DecompressRtf, TokensReadTheRingWhereverItWraps) {
    // References into the initial dictionary: 00 00 is its first two bytes.
    {
        Tokens t;
        t.Reference(0, 2).Reference(0, 6).Literals(" x").End();
        const DecompressedRtf d = DecompressRtf(Value(t.Data(), 10));
        EXPECT_TRUE(d.intact);
        EXPECT_EQ(Text(d), "{\\{\\rtf1 x");
    }
    // A reference that starts just behind the write position repeats the
    // bytes it writes itself.
    {
        Tokens t;
        t.Literals("ab").Reference(207, 12).End();
        EXPECT_EQ(Text(DecompressRtf(Value(t.Data(), 14))), "ababababababab");
    }
    // Enough literals to wrap the write position past 4095, then a reference
    // that reads across the wrap: the ring's last six bytes, then its first
    // six, both overwritten by the literals.
    {
        Tokens t;
        std::string literals;
        for (int i = 0; i < 3900; ++i) literals.push_back(static_cast<char>('a' + (i * 7) % 26));
        t.Literals(literals);
        ASSERT_EQ(t.WritePos(), (207 + 3900) % 4096);
        t.Reference(4090, 12).End();
        const std::string expected = literals + literals.substr(4090 - 207, 6) + literals.substr(4096 - 207, 6);
        const DecompressedRtf d = DecompressRtf(Value(t.Data(), static_cast<std::uint32_t>(expected.size())));
        EXPECT_TRUE(d.intact);
        EXPECT_EQ(Text(d), expected);
    }
}

TEST(DecompressRtf, RoundTripsThroughTheCompressor) {
    std::string rtfBody = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ";
    for (int i = 0; rtfBody.size() < 9000; ++i) rtfBody += "Line " + std::to_string(i) + " of the body\\par\r\n";
    rtfBody += "}";
    std::string noise;  // few matches: mostly literals, the ring wraps often
    std::uint32_t x = 12345;
    for (int i = 0; i < 6000; ++i) noise.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
    const std::string runs = "{\\rtf1 " + std::string(5000, 'x') + std::string(3000, ' ') + "}";
    for (const std::string& rtf : {rtfBody, noise, runs}) {
        ASSERT_GT(rtf.size(), 4096u);
        const DecompressedRtf d = DecompressRtf(CompressRtf(rtf));
        EXPECT_TRUE(d.intact) << (d.faults.empty() ? "" : d.faults.front());
        EXPECT_EQ(Text(d), rtf);
    }
}

TEST(DecompressRtf, AnUncompressedValueComesBackRaw) {
    // Bytes that would decode to something else as tokens.
    const Bytes raw = {0xFF, 0x00, 0x00, 0x10, 0x00, '{', '\\', 'r', 't', 'f', '1', '}'};
    const DecompressedRtf d = DecompressRtf(Value(raw, static_cast<std::uint32_t>(raw.size()), kMela));
    EXPECT_TRUE(d.intact);
    EXPECT_EQ(d.rtf, raw);
    // RAWSIZE below the data keeps RAWSIZE bytes; above it, what is there.
    EXPECT_EQ(DecompressRtf(Value(raw, 5, kMela)).rtf, Bytes(raw.begin(), raw.begin() + 5));
    const DecompressedRtf longer = DecompressRtf(Value(raw, 100, kMela));
    EXPECT_EQ(longer.rtf, raw);
    EXPECT_FALSE(longer.intact);
}

TEST(DecompressRtf, DamagedValuesKeepWhatTheyHoldAndSaySo) {
    const std::string rtf = "{\\rtf1\\ansi\\deff0 Hello, damaged world\\par}";
    const Bytes good = CompressRtf(rtf);
    auto patched = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        Set32(&b[at], v);
        return b;
    };
    // The data without its end marker (the compressor writes it last).
    Bytes unended = good;
    unended.resize(unended.size() - 2);
    Set32(&unended[0], static_cast<std::uint32_t>(unended.size() - 4));
    Set32(&unended[12], StoreCrc(unended.data() + 16, unended.size() - 16));
    Bytes cutReference = unended;
    cutReference.push_back(0x01);
    Set32(&cutReference[0], static_cast<std::uint32_t>(cutReference.size() - 4));
    Set32(&cutReference[12], StoreCrc(cutReference.data() + 16, cutReference.size() - 16));

    struct Case {
        const char* name;
        Bytes value;
        std::string expected;  // the text kept
        const char* fault;
    };
    const Case cases[] = {
        {"COMPSIZE past the value", patched(0, 0xFFFFFFF0u), rtf, "runs past"},
        {"COMPSIZE past a value cut short", Bytes(good.begin(), good.begin() + 30), rtf.substr(0, 5), "runs past"},
        {"COMPSIZE below the header", patched(0, 3), "", "smaller than the header"},
        {"RAWSIZE short of the text", patched(4, 10), rtf.substr(0, 10), "more than 10 bytes"},
        {"RAWSIZE beyond the text", patched(4, 500), rtf, "RAWSIZE says 500"},
        {"RAWSIZE far beyond the cap", patched(4, 0xFFFFFFFFu), rtf, "above the cap"},
        {"wrong CRC", patched(12, 0x12345678u), rtf, "CRC"},
        {"unknown type", patched(8, 0x11223344u), rtf, "neither LZFu nor MELA"},
        {"no end marker", unended, rtf, "without its end marker"},
        {"cut inside a reference", cutReference, rtf, "inside a reference"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecompressedRtf d = DecompressRtf(c.value);
        EXPECT_TRUE(d.ok);
        EXPECT_FALSE(d.intact);
        EXPECT_TRUE(HasFault(d, c.fault)) << (d.faults.empty() ? "no fault" : d.faults.front());
        if (c.expected.size() < 10)
            EXPECT_EQ(Text(d).substr(0, c.expected.size()), c.expected);  // a cut value: a prefix
        else
            EXPECT_EQ(Text(d), c.expected);
    }
    for (std::size_t n : {0u, 1u, 15u}) {
        const DecompressedRtf d = DecompressRtf(std::span<const std::uint8_t>(good.data(), n));
        EXPECT_FALSE(d.ok);
        EXPECT_TRUE(d.rtf.empty());
    }
}

TEST(DecompressRtf, OutputStopsAtTheCapWhateverRawSizeClaims) {
    // 4096 literals fill the ring with 'x'; then references of 17 bytes, each
    // from somewhere other than the write position, yield far more than the cap.
    Tokens t;
    for (int i = 0; i < 4096; ++i) t.Literal('x');
    while (t.Data().size() < kMaxRtfSize / 17 * 2 + 300000) t.Reference((t.WritePos() + 100) % 4096, 17);
    const DecompressedRtf d = DecompressRtf(Value(t.Data(), 0xFFFFFFFFu));
    EXPECT_EQ(d.rtf.size(), kMaxRtfSize);
    EXPECT_TRUE(HasFault(d, "above the cap"));
    EXPECT_EQ(d.rtf.back(), 'x');
}
