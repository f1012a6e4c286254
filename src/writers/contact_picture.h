#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "writers/writer_context.h"

struct AttachmentRecord;
struct ItemRecord;

// The largest contact picture a card carries. Clients keep contact pictures
// far smaller; a larger one is left out rather than cut into a broken image.
inline constexpr std::size_t kMaxContactPicture = 10u * 1024 * 1024;

// The contact's picture attachment: the first attachment whose name holds
// "ContactPicture" (case-sensitive, as clients name it). Null when none does.
const AttachmentRecord* FindContactPicture(const ItemRecord& item);

// The bytes of that picture: its inline data, or its data read from the store
// through the context's reader. Nothing when there is no picture, or when it
// is left out (noted in the context): its data cannot be read whole, or it
// holds more than `limit` bytes or than the file's attachment budget has
// left. Memory stays within that bound whatever the store claims; the
// reader's raw-copy switch and scratch buffer are restored on every way out,
// and the item is only read.
std::optional<std::vector<std::uint8_t>> ReadContactPicture(WriteContext& context, const ItemRecord& item,
                                                            std::size_t limit = kMaxContactPicture);
