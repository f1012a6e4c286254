#include "writers/contact_picture.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "store/pst_class.h"

namespace {

// Lends the reader a scratch buffer of `size` bytes with the raw-copy switch
// on, and takes both back when it goes, an exception included.
class ScratchLoan {
public:
    ScratchLoan(PstClass& reader, std::size_t size)
        : m_reader(reader), m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(size)) {
        m_reader.m_pScratchBuffer = std::span<std::uint8_t>(m_buffer.get(), size);
        m_reader.m_pScratchCursor = m_buffer.get();
        m_reader.m_bCopyRawToScratch = 1;
    }
    ~ScratchLoan() {
        m_reader.m_bCopyRawToScratch = 0;
        m_reader.m_pScratchBuffer = {};
        m_reader.m_pScratchCursor = nullptr;
    }
    ScratchLoan(const ScratchLoan&) = delete;
    ScratchLoan& operator=(const ScratchLoan&) = delete;

    const std::uint8_t* Data() const { return m_buffer.get(); }

private:
    PstClass& m_reader;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

std::optional<std::vector<std::uint8_t>> LeftOut(WriteContext& context, const std::string& why) {
    context.notes.push_back("the contact picture is left out: " + why);
    return std::nullopt;
}

}  // namespace

const AttachmentRecord* FindContactPicture(const ItemRecord& item) {
    for (const auto& attachment : item.attachments) {
        if (!attachment || !attachment->PidTagAttachLongFilename) continue;
        if (attachment->PidTagAttachLongFilename->find(u"ContactPicture") != std::u16string::npos)
            return attachment.get();
    }
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> ReadContactPicture(WriteContext& context, const ItemRecord& item,
                                                            std::size_t limit) {
    const AttachmentRecord* picture = FindContactPicture(item);
    if (!picture) return std::nullopt;
    limit = static_cast<std::size_t>(std::min<std::uint64_t>(limit, context.attachmentBytesLeft));
    const std::string tooLarge = "it holds more than " + std::to_string(limit) + " bytes";
    std::optional<std::vector<std::uint8_t>> bytes;
    if (picture->PidTagAttachDataBinary) {
        if (picture->PidTagAttachDataBinary->size() > limit) return LeftOut(context, tooLarge);
        bytes = *picture->PidTagAttachDataBinary;
    } else {
        try {
            // The data readers copy into the scratch buffer no further than
            // its end but count every byte, so one byte more than the limit
            // tells a picture that fits from one that does not. The size goes
            // into a copy of the record: the caller's stays as it was.
            const ScratchLoan scratch(context.reader, limit + 1);
            AttachmentRecord probe = *picture;
            const int read = context.reader.LoadAttachmentData(context.reader.m_ppNamedProps.get(), &probe, nullptr);
            if (read < 0) return LeftOut(context, "its data could not be read");
            if (read == 0) return LeftOut(context, "its data is cut short by a damaged block");
            if (probe.cbPidTagAttachDataBinary > limit) return LeftOut(context, tooLarge);
            bytes.emplace(scratch.Data(), scratch.Data() + probe.cbPidTagAttachDataBinary);
        } catch (const std::bad_alloc&) {
            return LeftOut(context, "out of memory");
        }
    }
    context.attachmentBytesLeft -= bytes->size();
    return bytes;
}
