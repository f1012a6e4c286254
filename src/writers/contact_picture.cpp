#include "writers/contact_picture.h"

#include <memory>
#include <new>

#include "store/pst_class.h"

namespace writers {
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

}  // namespace

AttachmentRecord* FindContactPicture(ItemRecord& record) {
    for (const auto& attachment : record.attachments) {
        if (!attachment || !attachment->PidTagAttachLongFilename) continue;
        if (attachment->PidTagAttachLongFilename->find(u"ContactPicture") != std::u16string::npos)
            return attachment.get();
    }
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> ReadContactPicture(PstClass& reader, ItemRecord& record,
                                                            std::size_t limit) {
    AttachmentRecord* picture = FindContactPicture(record);
    if (!picture) return std::nullopt;
    if (picture->PidTagAttachDataBinary) {
        if (picture->PidTagAttachDataBinary->size() > limit) return std::nullopt;
        return *picture->PidTagAttachDataBinary;
    }
    try {
        // The data readers copy into the scratch buffer no further than its
        // end but count every byte, so one byte more than the limit tells a
        // picture that fits from one that does not.
        const ScratchLoan scratch(reader, limit + 1);
        if (reader.LoadAttachmentData(reader.m_ppNamedProps.get(), picture, nullptr) != 1) return std::nullopt;
        const std::uint64_t size = picture->cbPidTagAttachDataBinary;
        if (size > limit) return std::nullopt;
        return std::vector<std::uint8_t>(scratch.Data(), scratch.Data() + size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace writers
