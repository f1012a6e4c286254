#pragma once
// A store with a folder of messages that lost what a listing reads: the class
// (empty, missing, one no table knows), the subject, the display name rule,
// and a message whose property context is gone. Each is a message node the
// folder's count names, so each must come out as a row, and Save must save
// it or say why not.
#include <algorithm>
#include <string>
#include <vector>

#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"

namespace testsupport {

struct DamagedItemCase {
    const char* name;
    storebuilder::MessageSpec message;
    const char* listedClass;   // the class its row shows
    bool contextLost = false;  // its data block is left out of the block B-tree
};

inline std::vector<DamagedItemCase> DamagedItemCases() {
    auto mail = [](const char* cls, std::u16string subject) {
        storebuilder::MessageSpec m;
        m.messageClass = cls;
        m.subject = std::move(subject);
        m.senderName = u"Ann Sender";
        m.senderEmail = u"ann@example.com";
        m.body = u"Body text.";
        m.time = storebuilder::kBaseTime;
        m.recipients = {{u"Bob", u"bob@example.com", 1}};
        return m;
    };
    std::vector<DamagedItemCase> cases = {
        {"whole mail", mail("IPM.Note", u"Whole"), "IPM.Note"},
        {"class empty", mail("", u"Class empty"), "unknown"},
        {"class missing", mail("IPM.Note", u"Class missing"), "unknown"},
        {"class unknown", mail("IPM.Nobody.Knows.This", u"Class unknown"), "IPM.Nobody.Knows.This"},
        {"subject missing", mail("IPM.Note", u""), "IPM.Note"},
        {"sticky note with a display name", mail("IPM.StickyNote", u"Sticky"), "IPM.StickyNote"},
        {"property context lost", mail("IPM.Note", u"Context lost"), "unknown", true},
    };
    cases[2].message.omitted = {0x001A};
    cases[4].message.omitted = {0x0037, 0x0070};
    cases[5].message.extra.push_back(
        {0x3001, storebuilder::ptype::String, storebuilder::Bytes{'N', 0, 'o', 0, 't', 0, 'e', 0}, 0});
    return cases;
}

// The classes the rows of the cases show, sorted (rows come in node order).
inline std::vector<std::string> DamagedItemRowClasses() {
    std::vector<std::string> out;
    for (const DamagedItemCase& c : DamagedItemCases()) out.push_back(c.listedClass);
    std::sort(out.begin(), out.end());
    return out;
}

constexpr std::uint32_t kDamagedItemsFolder = 0x8202;

// The spec of a store whose folder "Damaged" (below the Inbox) holds the
// cases above; the builder is run once to learn the node of the message
// whose context is to be lost.
inline storebuilder::StoreSpec DamagedItemsStore(storebuilder::Format format, storebuilder::Encoding encoding) {
    storebuilder::StoreSpec spec;
    spec.format = format;
    spec.encoding = encoding;
    storebuilder::FolderSpec folder;
    folder.nid = kDamagedItemsFolder;
    folder.parentNid = storebuilder::folder::Inbox;
    folder.name = u"Damaged";
    folder.containerClass = "IPF.Note";
    const std::vector<DamagedItemCase> cases = DamagedItemCases();
    for (const DamagedItemCase& c : cases) folder.messages.push_back(c.message);
    spec.extraFolders.push_back(folder);
    storebuilder::Bytes image;
    const storebuilder::Manifest m = storebuilder::BuildStoreImage(spec, &image);
    const storebuilder::FolderInfo* built = m.FindFolder(kDamagedItemsFolder);
    for (std::size_t k = 0; built && k < cases.size() && k < built->items.size(); ++k)
        if (cases[k].contextLost) spec.damage.push_back(storebuilder::Damage::DropDataBlockOf(built->items[k].nid));
    return spec;
}

// Items whose data fails a check on save (damaged_save_test.cpp, the
// window's save test).
constexpr std::uint32_t kChecksFolder = 0x8302;
constexpr std::size_t kNoiseBytes = 20000;  // three data blocks under an XXBLOCK (two children an XBLOCK)
// The noise attachment's size in a store of `format`: three data blocks there
// too, where the 4 KiB-page format's data blocks hold up to 64 KiB each.
inline std::size_t NoiseBytes(storebuilder::Format format) {
    return format == storebuilder::Format::Unicode4K ? 150000 : kNoiseBytes;
}

// Bytes that no block format deflates and that occur nowhere else in a store.
inline storebuilder::Bytes Noise(std::size_t n) {
    storebuilder::Bytes out(n);
    std::uint32_t x = 0x2545F491u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// A store of the standard content and a folder "Checks" below the Inbox: a
// plain mail, then a mail whose attachment is NoiseBytes(format) of noise in
// a data tree.
// A mail folder `name` below the Inbox, empty.
inline storebuilder::FolderSpec MailFolderBelowInbox(std::uint32_t nid, std::u16string name) {
    storebuilder::FolderSpec folder;
    folder.nid = nid;
    folder.parentNid = storebuilder::folder::Inbox;
    folder.name = std::move(name);
    folder.containerClass = "IPF.Note";
    return folder;
}

// A plain mail from Ann Sender with a short body.
inline storebuilder::MessageSpec PlainMail(std::u16string subject, std::u16string body = u"Body text.") {
    storebuilder::MessageSpec m;
    m.subject = std::move(subject);
    m.senderName = u"Ann Sender";
    m.senderEmail = u"ann@example.com";
    m.body = std::move(body);
    m.time = storebuilder::kBaseTime;
    return m;
}

inline storebuilder::StoreSpec ChecksStore(storebuilder::Format format) {
    storebuilder::StoreSpec spec;
    spec.format = format;
    storebuilder::FolderSpec folder = MailFolderBelowInbox(kChecksFolder, u"Checks");
    const storebuilder::MessageSpec plain = PlainMail(u"Plain mail");
    storebuilder::MessageSpec noisy = plain;
    noisy.subject = u"Noise attachment";
    storebuilder::AttachmentSpec a;
    a.filename = a.longFilename = u"noise.bin";
    a.mimeTag = u"application/octet-stream";
    a.data = Noise(NoiseBytes(format));
    a.dataTreeFanout = 2;
    noisy.attachments.push_back(a);
    folder.messages = {plain, noisy};
    spec.extraFolders.push_back(folder);
    return spec;
}

// Changes 16 bytes of the noise attachment's first data block in the store
// file (no encoding: the noise lies there as it is; its start is the same
// whatever its length). False when not found.
inline bool ChangeNoiseBytes(std::string& image) {
    const storebuilder::Bytes noise = Noise(kNoiseBytes);
    const std::size_t at = image.find(std::string(noise.begin() + 1000, noise.begin() + 1032));
    if (at == std::string::npos) return false;
    for (std::size_t k = 0; k < 16; ++k) image[at + k] = static_cast<char>(~image[at + k]);
    return true;
}

}  // namespace testsupport
