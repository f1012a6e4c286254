#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/item_damage.h"

class PstClass;
struct AttachmentRecord;
struct ItemRecord;

// What the item writers share: the settings they follow, the outcome they
// report, and the state of one top-level write that its embedded items share.

// The settings of a run that the writers follow.
struct WriterOptions {
    // The EML writer adds a plain-text part before the body part.
    bool plainTextBody = false;
};

// The outcome of writing one file. A failed write names no path: nothing of
// it is left on disk.
struct WriteResult {
    std::string path;    // the file written; empty on failure
    std::string reason;  // why nothing was written
    // What the file leaves out of the item, and why (an unreadable
    // attachment, an attached item past the nesting bound).
    std::vector<std::string> notes;
    bool ok() const { return !path.empty(); }
};

// Bounds of one written file, whatever the store claims: an attached item
// nests other items, so a hostile store could make one file of unbounded
// depth, count or size.
inline constexpr int kMaxEmbeddingDepth = 8;
inline constexpr unsigned kMaxEmbeddedItems = 256;
// Attachment data held in memory while a file is made: all attachments of one
// file together. Data streamed to the file (StreamAttachmentData) is not held
// and not counted.
inline constexpr std::uint64_t kMaxAttachmentBytes = 1ull << 30;
// An attachment larger than this is streamed from the store to the file when
// the writer writes a file as it goes (WriteContext::streamLargeData) rather
// than held.
inline constexpr std::uint64_t kMaxHeldAttachmentBytes = 16ull << 20;

// One top-level write and the items embedded in it.
struct WriteContext {
    explicit WriteContext(PstClass& r, WriterOptions o = {}) : reader(r), options(o) {}

    PstClass& reader;
    WriterOptions options;
    // 0 for the item being saved, 1 for an item attached to it, and so on.
    int depth = 0;
    unsigned embeddedLeft = kMaxEmbeddedItems;
    std::uint64_t attachmentBytesLeft = kMaxAttachmentBytes;
    // The data blocks of the attached items being written, outermost first:
    // an item that holds itself is refused, not written again and again.
    std::vector<std::uint64_t> embeddingPath;
    // The attached items being written, outermost first, as the notes and
    // reasons name them (AttachedItemName).
    std::vector<std::string> embeddingNames;
    std::vector<std::string> notes;
    // Why the file may hold other than what the store held, found while it
    // was written (data cut short, a compressed RTF body that fails its
    // check); the save marks the item damaged with them. The block reads'
    // own faults reach the save through ItemDamage.
    std::vector<std::string> damage;
    // The file is written as it is made: attachment data past
    // kMaxHeldAttachmentBytes goes from the store to the file, where the
    // writer can put it there, instead of being held.
    bool streamLargeData = false;
    // Where the file being written is saved into a folder: writes an
    // attachment too large to go into the file as a file of its own beside
    // it, and gives that file's name (relative to the folder), or nothing
    // with a note. Unset: such an attachment is left out, with a note.
    std::function<std::optional<std::string>(const AttachmentRecord& attachment, std::size_t ordinal)> besideFile;
    // The save was stopped while attachment data was streamed: the file is
    // not the item's, whatever of it could still be written.
    bool stopped = false;
};

// True when `path` names the store the reader has open (also through a
// link): no writer ever writes there.
bool IsStoreFile(const PstClass& reader, const std::string& path);

// An attachment's data: its inline bytes, or what the reader loads into
// `loaded`; `data` is set to whichever holds it. The record itself is only
// read. 1 the whole data, 0 data cut short by a damaged block, -1 none,
// PstClass::kAttachmentDataTooLarge more than `maxBytes` (or than may be
// held at all).
int ReadAttachmentData(PstClass& reader, const AttachmentRecord& attachment, std::vector<std::uint8_t>& loaded,
                       std::span<const std::uint8_t>& data, std::uint64_t maxBytes = UINT64_MAX);

// Notes what the file leaves out of attachment `ordinal` (1 for the first)
// of the item at the context's depth.
void NoteAttachment(WriteContext& context, std::size_t ordinal, const std::string& what);

enum class TakenData {
    Held,     // in `data`, counted against the context's budget
    LeftOut,  // none, or more than the budget allows: noted
    Large,    // more than kMaxHeldAttachmentBytes: nothing held; stream it
};

// An attachment's data for the file: read (into `loaded` when not inline)
// and counted against the context's budget. When `streamable`, data past
// kMaxHeldAttachmentBytes is not held but left to StreamAttachment. Data cut
// short is noted, marks the item damaged and is kept; data that is missing or passes the budget is
// noted and left out.
TakenData TakeAttachmentData(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal,
                             bool streamable, std::vector<std::uint8_t>& loaded, std::span<const std::uint8_t>& data);

// Hands the data of an attachment that TakeAttachmentData found Large to
// `put` as it is read from the store, a block at a time. Data cut short by a
// damaged block is noted, marks the item damaged, and what came before it
// stands. False, with the
// reason in *error, when `put` fails or the save was stopped (the context is
// then marked stopped): the file cannot be completed.
bool StreamAttachment(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal,
                      const std::function<bool(std::span<const std::uint8_t>)>& put, std::uint64_t* bytes,
                      std::string* error);

// Marks what is being written damaged: `what` is told as for the item at
// the context's depth.
void NoteDamage(WriteContext& context, const std::string& what);

// How a note or reason names the attached item of attachment `ordinal` (1
// for the first): the attachment's name (its display or file name) and its
// ordinal, "\"Minutes\" (attachment 2)", or "(attachment 2)" without a name.
std::string AttachedItemName(const AttachmentRecord& attachment, std::size_t ordinal);
// The words that put a note or reason inside the attached items `names`
// (outermost first): "attached item \"Minutes\" (attachment 2) > (attachment
// 1), "; empty for the item itself.
std::string AttachedItemPlace(const std::vector<std::string>& names);

// What keeps an attached item out of a file: the bounds of one file, or an
// item that holds itself.
enum class AttachedItemBound { None, Depth, Count, HoldsItself };
// The bound that keeps the item of `attachment` out when it would be the
// next attached item at `depth` (1 for one attached to the saved item),
// `itemsLeft` more may go in, and `path` holds the data blocks of the
// attached items it would be inside.
AttachedItemBound AttachedItemBoundFor(const AttachmentRecord& attachment, int depth, unsigned itemsLeft,
                                       const std::vector<std::uint64_t>& path);
// Why the item is damaged when an attached item was kept out (each bound
// named once for the whole item, however many items it kept out).
std::string AttachedItemBoundReason(AttachedItemBound bound);

// The item attached to an attachment of method 5, loaded when the context's
// bounds allow one more (the nesting depth, the count of attached items, an
// item that holds itself). Null, with a note, when they do not (the item is
// then damaged, with the bound named) or it cannot be read. The caller
// enters the item (EnterAttachedItem) while it writes it.
std::unique_ptr<ItemRecord> TakeAttachedItem(WriteContext& context, const AttachmentRecord& attachment,
                                             std::size_t ordinal);
// While the attached item of attachment `ordinal` is written: the depth,
// the embedding path and the names the notes give follow it, and the faults
// of the blocks read are told as inside it.
class AttachedItemScope {
public:
    AttachedItemScope(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal);
    ~AttachedItemScope();
    AttachedItemScope(const AttachedItemScope&) = delete;
    AttachedItemScope& operator=(const AttachedItemScope&) = delete;

private:
    WriteContext& m_context;
    ItemDamage m_damage;
};

// Runs a writer's work; running out of memory ends it with that reason.
template <typename Build>
std::optional<std::string> BuildWithinMemory(std::string* error, Build&& build) {
    try {
        return build();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (error) *error = "out of memory";
    return std::nullopt;
}
