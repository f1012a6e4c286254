#include "writers/writer_context.h"

#include "platform/output_folder.h"
#include "store/pst_class.h"

bool IsStoreFile(const PstClass& reader, const std::string& path) {
    return reader.m_storeFile.IsOpen() && platform::SameFile(path, reader.m_storeFile.Path());
}

int ReadAttachmentData(PstClass& reader, const AttachmentRecord& attachment, std::vector<std::uint8_t>& loaded,
                       std::span<const std::uint8_t>& data) {
    if (attachment.PidTagAttachDataBinary) {
        data = *attachment.PidTagAttachDataBinary;
        return 1;
    }
    AttachmentRecord probe = attachment;  // the loader stores the size it read
    const int read = reader.LoadAttachmentData(reader.m_ppNamedProps.get(), &probe, &loaded);
    data = loaded;
    return read;
}
