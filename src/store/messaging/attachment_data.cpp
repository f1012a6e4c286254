// The data of one attachment, read on demand for the writers.
#include <new>

#include "store/pst_class.h"

// Returns 1 with all the data, 0 when the read failed partway, kAttachmentDataTooLarge past
// maxBytes, and -1 when there is nothing to read, the read yields nothing, or memory runs out.
// Inline bytes are used before the block id.
int PstClass::LoadAttachmentData(const NamedPropMap*, AttachmentRecord* attachment, std::vector<std::uint8_t>* out,
                                 std::uint64_t maxBytes) {
    if (!attachment) return -1;
    try {
        if (attachment->PidTagAttachDataBinary) {
            const std::vector<std::uint8_t>& inline_ = *attachment->PidTagAttachDataBinary;
            // Over the limit the caller gets the first maxBytes bytes, e.g. 64 of a 100-byte
            // value, and the recorded size is not updated.
            if (inline_.size() > maxBytes) {
                if (out) out->assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(maxBytes));
                return kAttachmentDataTooLarge;
            }
            CopyToScratch(inline_.data(), inline_.size(), true);
            if (out) *out = inline_;
            attachment->cbPidTagAttachDataBinary = inline_.size();
            return 1;
        }
        if (attachment->bidAttachData == 0) return -1;
        const BlockRef ref = LookupBlock(attachment->bidAttachData);
        if (!ref.found) return -1;
        std::vector<std::uint8_t> bytes;
        // Bytes are gathered only when out is given; without it the read still runs, to learn the
        // size.
        DataSink sink{out ? &bytes : nullptr};
        sink.maxBytes = maxBytes;
        const std::int64_t n = ReadNodeData(ref, &sink);
        // A failed read that got some bytes goes on, so its partial size is recorded and 0
        // returned.
        if (sink.failed && n <= 0) return -1;
        attachment->cbPidTagAttachDataBinary = static_cast<std::uint64_t>(n);
        if (out) *out = std::move(bytes);
        if (sink.atLimit || sink.tooLarge) return kAttachmentDataTooLarge;
        // A data tree cut short by a damaged block: what was read stands, and
        // the caller learns it is not all.
        return sink.failed ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Hands the data to consume piece by piece with no size limit, and *bytes counts only accepted
// pieces. Returns 1 when done, 0 when the read failed partway, -1 when nothing was read, -2 when
// consume refused and -3 when stopped.
int PstClass::StreamAttachmentData(const AttachmentRecord& attachment,
                                   const std::function<bool(std::span<const std::uint8_t>)>& consume,
                                   std::uint64_t* bytes) {
    *bytes = 0;
    if (attachment.PidTagAttachDataBinary) {
        const std::vector<std::uint8_t>& inline_ = *attachment.PidTagAttachDataBinary;
        if (!inline_.empty() && !consume(inline_)) return -2;
        *bytes = inline_.size();
        return 1;
    }
    if (attachment.bidAttachData == 0) return -1;
    const BlockRef ref = LookupBlock(attachment.bidAttachData);
    if (!ref.found) return -1;
    DataSink sink;
    bool stopped = false;
    sink.consume = [&](std::span<const std::uint8_t> piece) {
        // A stop ends even the read of one large attachment.
        if (!Running()) return !(stopped = true);
        if (!consume(piece)) return false;
        *bytes += piece.size();
        return true;
    };
    ReadNodeData(ref, &sink);
    // A stop also returns false to the sink, like a refusal, so stopped is tested first to tell
    // the two apart.
    if (stopped) return -3;
    if (sink.refused) return -2;
    if (sink.failed) return *bytes == 0 ? -1 : 0;
    return 1;
}
