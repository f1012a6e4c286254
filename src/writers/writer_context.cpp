#include "writers/writer_context.h"

#include <algorithm>

#include "platform/output_folder.h"
#include "store/pst_class.h"

bool IsStoreFile(const PstClass& reader, const std::string& path) {
    return reader.m_storeFile.IsOpen() && platform::SameFile(path, reader.m_storeFile.Path());
}

int ReadAttachmentData(PstClass& reader, const AttachmentRecord& attachment, std::vector<std::uint8_t>& loaded,
                       std::span<const std::uint8_t>& data, std::uint64_t maxBytes) {
    if (attachment.PidTagAttachDataBinary) {
        data = *attachment.PidTagAttachDataBinary;
        if (data.size() <= maxBytes) return 1;
        data = data.first(static_cast<std::size_t>(maxBytes));
        return PstClass::kAttachmentDataTooLarge;
    }
    AttachmentRecord probe = attachment;  // the loader stores the size it read
    const int read = reader.LoadAttachmentData(reader.m_ppNamedProps.get(), &probe, &loaded, maxBytes);
    data = loaded;
    return read;
}

namespace {

std::string Where(const WriteContext& context) {
    return context.depth == 0 ? std::string() : "attached item at depth " + std::to_string(context.depth) + ", ";
}

constexpr char kCutShort[] = "its data is cut short by a damaged block";

void NoteCutShort(WriteContext& context, std::size_t ordinal) {
    NoteAttachment(context, ordinal, kCutShort);
    NoteDamage(context, "attachment " + std::to_string(ordinal) + ": " + kCutShort);
}

}  // namespace

void NoteAttachment(WriteContext& context, std::size_t ordinal, const std::string& what) {
    context.notes.push_back(Where(context) + "attachment " + std::to_string(ordinal) + ": " + what);
}

void NoteDamage(WriteContext& context, const std::string& what) {
    std::string reason = Where(context) + what;
    if (std::find(context.damage.begin(), context.damage.end(), reason) == context.damage.end())
        context.damage.push_back(std::move(reason));
}

TakenData TakeAttachmentData(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal,
                             bool streamable, std::vector<std::uint8_t>& loaded, std::span<const std::uint8_t>& data) {
    // Reading stops one byte past what could be held, so data too large to
    // hold is never read whole into memory.
    const std::uint64_t hold = streamable ? std::min(kMaxHeldAttachmentBytes, context.attachmentBytesLeft)
                                          : context.attachmentBytesLeft;
    const int read = ReadAttachmentData(context.reader, attachment, loaded, data, hold);
    if (read < 0) {
        NoteAttachment(context, ordinal, "its data could not be read");
        return TakenData::LeftOut;
    }
    if (read == PstClass::kAttachmentDataTooLarge) {
        loaded = {};
        data = {};
        if (streamable) return TakenData::Large;
        NoteAttachment(context, ordinal,
                       "left out, the attachments of one file passing the " + std::to_string(kMaxAttachmentBytes >> 20) +
                           " MiB that can be held in memory");
        return TakenData::LeftOut;
    }
    if (read == 0) NoteCutShort(context, ordinal);
    context.attachmentBytesLeft -= data.size();
    return TakenData::Held;
}

bool StreamAttachment(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal,
                      const std::function<bool(std::span<const std::uint8_t>)>& put, std::uint64_t* bytes,
                      std::string* error) {
    const int read = context.reader.StreamAttachmentData(attachment, put, bytes);
    if (read == -3) {
        context.stopped = true;
        if (error) *error = "the save was stopped";
        return false;
    }
    if (read == -2) {
        if (error && error->empty()) *error = "the attachment's data could not be written";
        return false;
    }
    if (read < 0) NoteAttachment(context, ordinal, "its data could not be read");
    if (read == 0) NoteCutShort(context, ordinal);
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
