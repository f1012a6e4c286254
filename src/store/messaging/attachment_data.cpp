// The data of one attachment, read on demand for the writers.
#include <new>

#include "store/pst_class.h"

int PstClass::LoadAttachmentData(const NamedPropMap*, AttachmentRecord* attachment, std::vector<std::uint8_t>* out) {
    if (!attachment) return -1;
    try {
        if (attachment->PidTagAttachDataBinary) {
            const std::vector<std::uint8_t>& inline_ = *attachment->PidTagAttachDataBinary;
            CopyToScratch(inline_.data(), inline_.size(), true);
            if (out) *out = inline_;
            attachment->cbPidTagAttachDataBinary = inline_.size();
            return 1;
        }
        if (attachment->bidAttachData == 0) return -1;
        const BlockRef ref = LookupBlock(attachment->bidAttachData);
        if (!ref.found) return -1;
        std::vector<std::uint8_t> bytes;
        DataSink sink{out ? &bytes : nullptr};
        const std::int64_t n = ReadNodeData(ref, &sink);
        if (sink.failed && n <= 0) return -1;
        attachment->cbPidTagAttachDataBinary = static_cast<std::uint64_t>(n);
        if (out) *out = std::move(bytes);
        // A data tree cut short by a damaged block: what was read stands, and
        // the caller learns it is not all.
        return sink.failed ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
