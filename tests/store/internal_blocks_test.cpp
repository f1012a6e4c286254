// 4 KiB-page stores deflate tree and subnode blocks as they do data blocks:
// a message whose subnode block is stored deflated must still load its
// bodies, recipients and attachments.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <set>
#include <utility>

#include "platform/codepage.h"
#include "store/reader_support.h"
#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"
#include "test_support.h"

namespace sb = storebuilder;

namespace {

constexpr std::uint32_t kFolder = sb::folder::ManySubnodes;

// The (btype, cLevel) pairs of the internal blocks the builder stored deflated.
std::set<std::pair<int, int>> DeflatedInternalKinds(const sb::Manifest& m, const sb::Bytes& image) {
    std::set<std::pair<int, int>> kinds;
    for (const sb::BlockRecord& b : m.blocks) {
        if ((b.bid & 2) == 0 || b.cb >= b.inflated) continue;
        std::vector<std::uint8_t> out(b.inflated);
        uLongf size = out.size();
        const std::uint64_t at = static_cast<std::uint64_t>(m.shift) + b.ib;
        if (uncompress(out.data(), &size, image.data() + at, b.cb) == Z_OK && size >= 2)
            kinds.insert({out[0], out[1]});
    }
    return kinds;
}

struct Opened {
    testsupport::TempDir dir;
    sb::Manifest manifest;
    sb::Bytes image;
    std::unique_ptr<PstClass> reader;
    const sb::ItemInfo* item = nullptr;
};

// A 4 KiB store with the folder given; the reader through the Standard
// sequence; item: the folder's first message.
void Open(const sb::FolderSpec& folder, sb::Encoding encoding, bool deflateInternal, Opened& o) {
    sb::StoreSpec spec;
    spec.format = sb::Format::Unicode4K;
    spec.encoding = encoding;
    spec.deflateInternalBlocks = deflateInternal;
    spec.extraFolders.push_back(folder);
    o.manifest = sb::BuildStoreImage(spec, &o.image);
    o.dir.write("store.ost", std::string(o.image.begin(), o.image.end()));
    std::string why;
    o.reader = readertest::OpenStandard(o.dir.file("store.ost"), 2, 3, o.dir, &why);
    ASSERT_TRUE(o.reader) << why;
    ASSERT_EQ(o.reader->LoadNamedPropertyMap(), 1);
    const sb::FolderInfo* info = o.manifest.FindFolder(folder.nid);
    ASSERT_TRUE(info && !info->items.empty());
    o.item = &info->items.front();
}

// The message loads as written: bodies, recipients, attachment bytes.
void ExpectLoadsAsWritten(PstClass& reader, std::uint32_t nid, const sb::MessageSpec& want) {
    const std::unique_ptr<ItemRecord> rec = reader.LoadMessageWithEntryId(nid);
    ASSERT_TRUE(rec);
    ASSERT_TRUE(rec->pEnvelope && rec->pEnvelope->PidTagSubject);
    EXPECT_EQ(rec->Text16(rec->pEnvelope->PidTagSubject->text), want.subject);
    // Long values: equal or not, and their sizes, rather than pages of text.
    const CString body = rec->Text16(rec->pEnvelope->PidTagBody);
    EXPECT_TRUE(body == want.body) << body.size() << " characters of body, " << want.body.size() << " written";
    const std::vector<std::uint8_t> html = rec->pEnvelope->PidTagHtml.value_or(std::vector<std::uint8_t>());
    EXPECT_TRUE(std::equal(html.begin(), html.end(), want.html.begin(), want.html.end()))
        << html.size() << " bytes of HTML, " << want.html.size() << " written";
    ASSERT_EQ(rec->recipients.size(), want.recipients.size());
    for (std::size_t i = 0; i < want.recipients.size(); ++i) {
        EXPECT_EQ(rec->Text16(rec->recipients[i].PidTagDisplayName), want.recipients[i].name);
        EXPECT_EQ(rec->Text16(rec->recipients[i].PidTagEmailAddress), want.recipients[i].email);
    }
    ASSERT_EQ(rec->attachments.size(), want.attachments.size());
    for (std::size_t i = 0; i < want.attachments.size(); ++i) {
        AttachmentRecord& got = *rec->attachments[i];
        EXPECT_EQ(got.PidTagAttachLongFilename.value_or(u""), want.attachments[i].longFilename);
        std::vector<std::uint8_t> data;
        EXPECT_EQ(reader.LoadAttachmentData(reader.m_ppNamedProps.get(), &got, &data), 1) << i;
        EXPECT_TRUE(data == want.attachments[i].data) << i << ": " << data.size() << " bytes";
    }
}

class ManySubnodes : public ::testing::TestWithParam<sb::Encoding> {};

// The message whose subnode block (22 entries, ids with high bits) is stored
// deflated, as mail clients write it.
TEST_P(ManySubnodes, MessageWithADeflatedSubnodeBlockLoadsEverything) {
    const sb::FolderSpec folder = sb::ManySubnodesFolder();
    const sb::MessageSpec& want = folder.messages.front();
    Opened o;
    ASSERT_NO_FATAL_FAILURE(Open(folder, GetParam(), true, o));
    // The fixture shows the case: the message's own subnode block is deflated.
    std::uint64_t bidSub = 0;
    for (const sb::NodeRecord& n : o.manifest.nodes)
        if (n.nid == o.item->nid) bidSub = n.bidSub;
    const sb::BlockRecord* sub = nullptr;
    for (const sb::BlockRecord& b : o.manifest.blocks)
        if (b.bid == bidSub) sub = &b;
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->inflated, 8u + 24u * (sb::kManySubnodesAttachments + 4));
    EXPECT_LT(sub->cb, sub->inflated);
    EXPECT_EQ(want.html.size(), sb::kManySubnodesHtmlBytes);

    ExpectLoadsAsWritten(*o.reader, o.item->nid, want);
    EXPECT_TRUE(o.reader->Faults().empty()) << o.reader->Faults().front();
}

// A deflated subnode block whose stream is damaged: the message still loads
// what its own heap holds, and the fault names the block.
TEST(DeflatedSubnodeBlock, ThatDoesNotInflateIsAFaultNamingTheBlock) {
    const sb::FolderSpec folder = sb::ManySubnodesFolder();
    Opened o;
    ASSERT_NO_FATAL_FAILURE(Open(folder, sb::Encoding::None, true, o));
    std::uint64_t bidSub = 0;
    for (const sb::NodeRecord& n : o.manifest.nodes)
        if (n.nid == o.item->nid) bidSub = n.bidSub;
    const sb::BlockRecord* sub = nullptr;
    for (const sb::BlockRecord& b : o.manifest.blocks)
        if (b.bid == bidSub) sub = &b;
    ASSERT_TRUE(sub && sub->cb < sub->inflated);
    // The zlib check value at the stream's end no longer matches.
    std::string bytes(o.image.begin(), o.image.end());
    bytes[static_cast<std::size_t>(o.manifest.shift) + sub->ib + sub->cb - 1] ^= 0x5A;
    const std::string path = o.dir.write("damaged.ost", bytes);
    std::string why;
    const auto reader = readertest::OpenStandard(path, 2, 3, o.dir, &why);
    ASSERT_TRUE(reader) << why;
    const std::unique_ptr<ItemRecord> rec = reader->LoadMessageWithEntryId(o.item->nid);
    ASSERT_TRUE(rec && rec->pEnvelope && rec->pEnvelope->PidTagSubject);
    EXPECT_EQ(rec->Text16(rec->pEnvelope->PidTagSubject->text), folder.messages.front().subject);
    EXPECT_TRUE(rec->attachments.empty());
    char name[32];
    std::snprintf(name, sizeof name, "block 0x%llx ", static_cast<unsigned long long>(bidSub));
    bool named = false;
    for (const std::string& f : reader->Faults()) named = named || f.find(name) != std::string::npos;
    EXPECT_TRUE(named) << (reader->Faults().empty() ? "no fault" : reader->Faults().front());
}

INSTANTIATE_TEST_SUITE_P(, ManySubnodes,
                         ::testing::Values(sb::Encoding::None, sb::Encoding::Permute, sb::Encoding::Cyclic),
                         [](const auto& info) { return std::string(sb::EncodingName(info.param)); });

sb::Bytes Noise(std::size_t size, std::uint32_t seed) {
    sb::Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

// One internal block kind: the message that needs it, and its (btype, cLevel).
struct KindCase {
    const char* name;
    int btype, cLevel;
    std::function<void(sb::MessageSpec&)> shape;
};

// A message with no data tree of its own: short bodies, two attachments.
sb::MessageSpec BaseMessage() {
    sb::MessageSpec m = sb::ManySubnodesFolder().messages.front();
    m.body = u"A short body.\r\n";
    m.html = "<html><body>A short body.</body></html>";
    m.attachments.resize(2);
    return m;
}

// A tree or subnode block is deflated only where that saves a 512-byte unit,
// so each case makes its block longer than one unit holds: a data tree of 64
// data blocks, each as full as the format's data blocks get (64 KiB with its
// trailer).
constexpr std::size_t kBlockData = 65536 - 24;

const KindCase kKinds[] = {
    {"SLBLOCK", 2, 0, [](sb::MessageSpec& m) { m = sb::ManySubnodesFolder().messages.front(); }},
    {"SIBLOCK", 2, 1,
     [](sb::MessageSpec& m) {
         // 34 leaves of one entry each under one intermediate block.
         m = sb::ManySubnodesFolder().messages.front();
         for (std::uint8_t i = 0; i < 12; ++i)
             m.attachments.push_back({u"more.bin", u"more.bin", u"", Noise(3700, i), 0, nullptr});
         m.subnodeLeafLimit = 1;
     }},
    {"XBLOCK", 1, 1,
     [](sb::MessageSpec& m) {
         m = BaseMessage();
         m.attachments.push_back({u"tree.bin", u"tree.bin", u"", Noise(64 * kBlockData, 7), 0, nullptr});
     }},
    {"XXBLOCK", 1, 2,
     [](sb::MessageSpec& m) {
         m = BaseMessage();
         m.attachments.push_back({u"deep.bin", u"deep.bin", u"", Noise(64 * kBlockData, 8), 1, nullptr});
     }},
    {"heap XBLOCK", 1, 1,
     [](sb::MessageSpec& m) {
         // Values of the heap's largest size, two to a block: a heap of some
         // 66 blocks, and no data tree anywhere else in the message.
         m = BaseMessage();
         for (std::uint16_t i = 0; i < 130; ++i)
             m.extra.push_back({static_cast<std::uint16_t>(0x6800 + i), sb::ptype::Binary, Noise(3000, i), 0});
     }},
};

class InternalBlockKinds : public ::testing::TestWithParam<KindCase> {};

// The same message, its tree or subnode blocks stored as they are and
// deflated, reads the same values.
TEST_P(InternalBlockKinds, ReadTheSameValuesStoredOrDeflated) {
    const KindCase& k = GetParam();
    sb::FolderSpec folder = sb::ManySubnodesFolder();
    k.shape(folder.messages.front());
    const sb::MessageSpec& want = folder.messages.front();
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        Opened o;
        ASSERT_NO_FATAL_FAILURE(Open(folder, sb::Encoding::Cyclic, deflate, o));
        EXPECT_EQ(DeflatedInternalKinds(o.manifest, o.image).count({k.btype, k.cLevel}), deflate ? 1u : 0u);
        ExpectLoadsAsWritten(*o.reader, o.item->nid, want);
        // Every extra value, from the heap's blocks.
        const PropertyRows rows = o.reader->ReadPropertyBlock(nullptr, o.reader->FindNodeDataBlock(o.item->nid).bid,
                                                              nullptr);
        ASSERT_EQ(rows.size(), 1u);
        for (const sb::Property& p : want.extra) {
            const PropertyValue* v = nullptr;
            for (const PropertyValue& pv : rows[0].ppValues)
                if (pv.nPropId == p.id) v = &pv;
            ASSERT_TRUE(v) << std::hex << p.id;
            EXPECT_TRUE(std::equal(v->Bytes().begin(), v->Bytes().end(), p.value.begin(), p.value.end()))
                << std::hex << p.id;
        }
        EXPECT_TRUE(o.reader->Faults().empty()) << o.reader->Faults().front();
    }
}

INSTANTIATE_TEST_SUITE_P(, InternalBlockKinds, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

}  // namespace
