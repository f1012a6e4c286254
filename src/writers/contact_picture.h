#pragma once
#include <cstdint>
#include <optional>
#include <vector>

class PstClass;
struct AttachmentRecord;
struct ItemRecord;

namespace writers {

// The largest contact picture a card carries. Clients keep contact pictures
// far smaller; a larger one is left out rather than cut into a broken image.
inline constexpr std::size_t kMaxContactPicture = 10u * 1024 * 1024;

// The contact's picture attachment: the first attachment whose name holds
// "ContactPicture" (case-sensitive, as clients name it). Null when none does.
AttachmentRecord* FindContactPicture(ItemRecord& record);

// The bytes of that picture: its inline data, or its data read from the store
// through the reader. Nothing when there is no picture, its data cannot be
// read whole, or it holds more than `limit` bytes; memory stays within
// `limit` whatever the store claims. The reader's raw-copy switch and scratch
// buffer are restored on every way out.
std::optional<std::vector<std::uint8_t>> ReadContactPicture(PstClass& reader, ItemRecord& record,
                                                            std::size_t limit = kMaxContactPicture);

}  // namespace writers
