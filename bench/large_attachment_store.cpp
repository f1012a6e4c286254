// Writes a store holding one mail with one attachment of SIZE bytes (1.1 GiB
// by default), for large_attachment_save.sh. The attachment's byte i is
// i % 251, so a checker can make the same data again without the store.
//
//   large_attachment_store OUT [SIZE]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "storebuilder/content.h"
#include "storebuilder/store_spec.h"

namespace sb = storebuilder;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: large_attachment_store OUT [SIZE]\n");
        return 2;
    }
    const std::size_t size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1181116006u;  // 1.1 GiB
    try {
        sb::StoreSpec spec;
        sb::FolderSpec folder;
        folder.nid = (0x1000u << 5) | 0x2;
        folder.parentNid = sb::folder::Inbox;
        folder.name = u"Large";
        folder.containerClass = "IPF.Note";
        sb::MessageSpec mail;
        mail.subject = u"A large attachment";
        mail.body = u"See the attachment.";
        mail.time = sb::kBaseTime;
        sb::AttachmentSpec attachment;
        attachment.filename = attachment.longFilename = u"large.bin";
        attachment.mimeTag = u"application/octet-stream";
        attachment.data.resize(size);
        for (std::size_t i = 0; i < size; ++i) attachment.data[i] = static_cast<std::uint8_t>(i % 251);
        mail.attachments.push_back(std::move(attachment));
        folder.messages.push_back(std::move(mail));
        spec.extraFolders.push_back(std::move(folder));
        sb::WriteStore(spec, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "large_attachment_store: %s\n", e.what());
        return 1;
    }
    return 0;
}
