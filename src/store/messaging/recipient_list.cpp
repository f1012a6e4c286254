// A message's recipients from the rows of its recipient table.
#include "store/ndb/byte_view.h"
#include "store/pst_class.h"

namespace {

// Bare property ids with no type part; BuildRecipientList matches them against each value's
// nPropId, and any other id in a row is ignored.
constexpr std::int32_t kPidTagRecipientType = 0x0C15;
constexpr std::int32_t kPidTagDisplayName = 0x3001;
constexpr std::int32_t kPidTagAddressType = 0x3002;
constexpr std::int32_t kPidTagEmailAddress = 0x3003;
constexpr std::int32_t kPidTagSmtpAddress = 0x39FE;
constexpr std::int32_t kPidTagEntryId = 0x0FFF;
constexpr std::int32_t kPidTagSearchKey = 0x300B;
constexpr std::int32_t kPidTagRecipientFlags = 0x5FFD;

}  // namespace

// Each row becomes one RecipientRecord, appended after any recipients the record already holds, in
// row order. Fields whose property is missing from a row keep their defaults. A null record leaves
// everything untouched.
void PstClass::BuildRecipientList(const PropertyRows& rows, ItemRecord* record) {
    if (!record) return;
    for (const PropertyRow& row : rows) {
        RecipientRecord r;
        for (const PropertyValue& v : row.ppValues) {
            const auto b = v.Bytes();
            switch (v.nPropId) {
            case kPidTagRecipientType:
                // Needs at least 4 bytes, otherwise the field keeps its default. The cast makes a
                // stored 0xFFFFFFFF read as -1.
                if (b.size() >= 4) r.PidTagRecipientType = static_cast<std::int32_t>(store::ndb::ByteView(b).U32(0));
                break;
            // Strings and binaries are taken as raw bytes with no decoding.
            case kPidTagDisplayName: r.PidTagDisplayName.emplace(b.begin(), b.end()); break;
            case kPidTagAddressType: r.PidTagAddressType.emplace(b.begin(), b.end()); break;
            case kPidTagEmailAddress: r.PidTagEmailAddress.emplace(b.begin(), b.end()); break;
            case kPidTagSmtpAddress: r.PidTagSmtpAddress.emplace(b.begin(), b.end()); break;
            case kPidTagEntryId: r.PidTagEntryId.emplace(b.begin(), b.end()); break;
            case kPidTagSearchKey: r.PidTagSearchKey.emplace(b.begin(), b.end()); break;
            case kPidTagRecipientFlags:
                if (b.size() >= 4) r.PidTagRecipientFlags = static_cast<std::int32_t>(store::ndb::ByteView(b).U32(0));
                break;
            default: break;
            }
        }
        record->recipients.push_back(std::move(r));
    }
}
