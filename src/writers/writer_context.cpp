#include "writers/writer_context.h"

#include <algorithm>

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

void NoteAttachment(WriteContext& context, std::size_t ordinal, const std::string& what) {
    const std::string where =
        context.depth == 0 ? std::string() : "attached item at depth " + std::to_string(context.depth) + ", ";
    context.notes.push_back(where + "attachment " + std::to_string(ordinal) + ": " + what);
}

bool TakeAttachmentData(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal,
                        std::vector<std::uint8_t>& loaded, std::span<const std::uint8_t>& data) {
    const int read = ReadAttachmentData(context.reader, attachment, loaded, data);
    if (read < 0) {
        NoteAttachment(context, ordinal, "its data could not be read");
        return false;
    }
    if (read == 0) NoteAttachment(context, ordinal, "its data is cut short by a damaged block");
    if (data.size() > context.attachmentBytesLeft) {
        NoteAttachment(context, ordinal,
                       "left out, the attachments of one file passing " + std::to_string(kMaxAttachmentBytes >> 20) +
                           " MiB");
        return false;
    }
    context.attachmentBytesLeft -= data.size();
    return true;
}

std::unique_ptr<ItemRecord> TakeAttachedItem(WriteContext& context, const AttachmentRecord& attachment,
                                             std::size_t ordinal) {
    if (context.depth >= kMaxEmbeddingDepth) {
        NoteAttachment(context, ordinal,
                       "an attached item nested deeper than " + std::to_string(kMaxEmbeddingDepth) + " levels, left out");
        return nullptr;
    }
    if (context.embeddedLeft == 0) {
        NoteAttachment(context, ordinal,
                       "left out, one file holding at most " + std::to_string(kMaxEmbeddedItems) + " attached items");
        return nullptr;
    }
    const auto& path = context.embeddingPath;
    if (attachment.bidAttachData != 0 && std::find(path.begin(), path.end(), attachment.bidAttachData) != path.end()) {
        NoteAttachment(context, ordinal, "an attached item that contains itself, left out");
        return nullptr;
    }
    --context.embeddedLeft;
    std::unique_ptr<ItemRecord> inner =
        context.reader.LoadEmbeddedMessage(context.reader.m_ppNamedProps.get(), attachment);
    if (!inner) NoteAttachment(context, ordinal, "the attached item could not be read");
    return inner;
}
