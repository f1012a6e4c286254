/*
 * Carries the shared state of one top-level write through its attachments and nested attached
 * items. It reads attachment data and counts it against a budget, streams data too large to hold,
 * and keeps the bounds on depth, count and self-containment for attached items. Notes collect what
 * the file leaves out, and damage reasons, each kept once, collect why the file differs from the
 * store. Both are prefixed with the chain of attached items being written. A writer calls
 * TakeAttachedItem to load an attached item, then holds an AttachedItemScope while writing it, so
 * the depth, embedding path and names follow it and are restored when the scope ends.
 */
#include "writers/writer_context.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/output_folder.h"
#include "store/item_damage.h"
#include "store/pst_class.h"
#include "writers/code_page_text.h"

// False whenever no store is open; otherwise the answer is platform::SameFile's for the two paths.
bool IsStoreFile(const PstClass& reader, const std::string& path) {
    return reader.m_storeFile.IsOpen() && platform::SameFile(path, reader.m_storeFile.Path());
}

int ReadAttachmentData(PstClass& reader, const AttachmentRecord& attachment, std::vector<std::uint8_t>& loaded,
                       std::span<const std::uint8_t>& data, std::uint64_t maxBytes) {
    // Inline data is never copied into `loaded`: `data` views the record's own bytes. Past
    // `maxBytes` the view is cut to `maxBytes` bytes and the too-large code is returned, so 20
    // bytes with a bound of 16 leave the first 16 in view.
    if (attachment.PidTagAttachDataBinary) {
        data = *attachment.PidTagAttachDataBinary;
        if (data.size() <= maxBytes) return 1;
        data = data.first(static_cast<std::size_t>(maxBytes));
        return PstClass::kAttachmentDataTooLarge;
    }
    AttachmentRecord probe = attachment;  // the loader stores the size it read
    const int read = reader.LoadAttachmentData(reader.m_ppNamedProps.get(), &probe, &loaded, maxBytes);
    // `data` is pointed at `loaded` whatever the load returned, so a caller must check the
    // returned code before using it.
    data = loaded;
    return read;
}

namespace {

// The prefix every note and damage reason takes, naming the attached items the context is inside;
// it is empty at the top level.
std::string Where(const WriteContext& context) { return AttachedItemPlace(context.embeddingNames); }

// A name from the store in a one-line reason: at most so many characters.
constexpr std::size_t kMaxNameInReason = 64;

constexpr char kCutShort[] = "its data is cut short by a damaged block";

// Data cut short goes both into the notes, as something the file lacks, and into the damage
// reasons, as a fault of the item.
void NoteCutShort(WriteContext& context, std::size_t ordinal) {
    NoteAttachment(context, ordinal, kCutShort);
    NoteDamage(context, "attachment " + std::to_string(ordinal) + ": " + kCutShort);
}

}  // namespace

void NoteAttachment(WriteContext& context, std::size_t ordinal, const std::string& what) {
    context.notes.push_back(Where(context) + "attachment " + std::to_string(ordinal) + ": " + what);
}

// A reason already present is not added again, so attachment 2 cut short twice gives one damage
// entry while the notes list it twice.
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
    // Example: when streamable with the whole 1 GiB budget left, hold is 16 MiB; when not
    // streamable, hold is the remaining budget itself.
    const int read = ReadAttachmentData(context.reader, attachment, loaded, data, hold);
    if (read < 0) {
        NoteAttachment(context, ordinal, "its data could not be read");
        return TakenData::LeftOut;
    }
    // On too-large the partial view is dropped and nothing is counted against the budget. A
    // streamable attachment comes back as Large for StreamAttachment; anything else is noted and
    // left out, and with kMaxAttachmentBytes at 1 << 30 the note says 1024 MiB.
    if (read == PstClass::kAttachmentDataTooLarge) {
        loaded = {};
        data = {};
        if (streamable) return TakenData::Large;
        NoteAttachment(context, ordinal,
                       "left out, the attachments of one file passing the " + std::to_string(kMaxAttachmentBytes >> 20) +
                           " MiB that can be held in memory");
        return TakenData::LeftOut;
    }
    // Data cut short is kept and counted like whole data, after being noted as damage.
    if (read == 0) NoteCutShort(context, ordinal);
    context.attachmentBytesLeft -= data.size();
    return TakenData::Held;
}

bool StreamAttachment(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal,
                      const std::function<bool(std::span<const std::uint8_t>)>& put, std::uint64_t* bytes,
                      std::string* error) {
    const int read = context.reader.StreamAttachmentData(attachment, put, bytes);
    // A result of -3 means the save was stopped and -2 that `put` failed; both end the file. Any
    // other negative result is only a note, and the file goes on without the data.
    if (read == -3) {
        context.stopped = true;
        if (error) *error = "the save was stopped";
        return false;
    }
    if (read == -2) {
        // An error already set is kept rather than replaced by this general one.
        if (error && error->empty()) *error = "the attachment's data could not be written";
        return false;
    }
    if (read < 0) NoteAttachment(context, ordinal, "its data could not be read");
    if (read == 0) NoteCutShort(context, ordinal);
    return true;
}

std::string AttachedItemName(const AttachmentRecord& attachment, std::size_t ordinal) {
    CString name;
    // The long file name is preferred, and the short one is used when the long name is missing or
    // empty. The result is made one line and trimmed of spaces, so an all-space name counts as
    // none.
    if (attachment.PidTagAttachLongFilename) name = *attachment.PidTagAttachLongFilename;
    if (name.empty() && attachment.PidTagAttachFilename) name = *attachment.PidTagAttachFilename;
    name = OneLine(std::move(name));
    const std::size_t first = name.find_first_not_of(u' ');
    name = first == CString::npos ? CString() : name.substr(first, name.find_last_not_of(u' ') - first + 1);
    // Longer names are cut to 64 UTF-16 units plus "...". When unit 64 is a high surrogate the cut
    // falls at 63, so the surrogate pair is left out whole.
    if (name.size() > kMaxNameInReason) {
        std::size_t cut = kMaxNameInReason;
        if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) --cut;  // never half a character
        name = name.substr(0, cut) + u"...";
    }
    const std::string where = "(attachment " + std::to_string(ordinal) + ")";
    return name.empty() ? where : "\"" + platform::Utf16ToUtf8(name) + "\" " + where;
}

std::string AttachedItemPlace(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string place = "attached item ";
    for (std::size_t i = 0; i < names.size(); ++i) place += (i == 0 ? "" : " > ") + names[i];
    return place + ", ";
}

AttachedItemBound AttachedItemBoundFor(const AttachmentRecord& attachment, int depth, unsigned itemsLeft,
                                       const std::vector<std::uint64_t>& path) {
    // The checks run in a fixed order, so an item past both the depth and the count bound reports
    // Depth. A zero data block is never matched against the path.
    if (depth > kMaxEmbeddingDepth) return AttachedItemBound::Depth;
    if (itemsLeft == 0) return AttachedItemBound::Count;
    if (attachment.bidAttachData != 0 && std::find(path.begin(), path.end(), attachment.bidAttachData) != path.end())
        return AttachedItemBound::HoldsItself;
    return AttachedItemBound::None;
}

std::string AttachedItemBoundReason(AttachedItemBound bound) {
    switch (bound) {
        case AttachedItemBound::Depth:
            return "attached items nested deeper than " + std::to_string(kMaxEmbeddingDepth) +
                   " levels are left out";
        case AttachedItemBound::Count:
            return "attached items past the " + std::to_string(kMaxEmbeddedItems) +
                   " that one file holds are left out";
        case AttachedItemBound::HoldsItself: return "an attached item that contains itself is left out";
        case AttachedItemBound::None: break;
    }
    return {};
}

std::unique_ptr<ItemRecord> TakeAttachedItem(WriteContext& context, const AttachmentRecord& attachment,
                                             std::size_t ordinal) {
    // depth + 1 is the level the item would take: with context.depth at 8 it would be 9, past
    // kMaxEmbeddingDepth, and is refused.
    const AttachedItemBound bound =
        AttachedItemBoundFor(attachment, context.depth + 1, context.embeddedLeft, context.embeddingPath);
    if (bound != AttachedItemBound::None) {
        if (bound == AttachedItemBound::Depth)
            NoteAttachment(context, ordinal,
                           "an attached item nested deeper than " + std::to_string(kMaxEmbeddingDepth) +
                               " levels, left out");
        else if (bound == AttachedItemBound::Count)
            NoteAttachment(context, ordinal,
                           "left out, one file holding at most " + std::to_string(kMaxEmbeddedItems) + " attached items");
        else
            NoteAttachment(context, ordinal, "an attached item that contains itself, left out");
        // The file lacks what the store holds: the item is damaged, the
        // bound named once however many items it keeps out.
        MergeDamage(context.damage, {AttachedItemBoundReason(bound)});
        return nullptr;
    }
    // The count is spent before the load, so an item that then cannot be read still uses one of
    // the 256.
    --context.embeddedLeft;
    // The faults of its blocks are told as inside it.
    std::vector<std::string> names = context.embeddingNames;
    names.push_back(AttachedItemName(attachment, ordinal));
    // `names` is a copy, so the context's names are untouched here. `placed` lasts until the
    // function returns and so covers only the load.
    const ItemDamage placed(&context.reader, AttachedItemPlace(names));
    std::unique_ptr<ItemRecord> inner =
        context.reader.LoadEmbeddedMessage(context.reader.m_ppNamedProps.get(), attachment);
    if (!inner) NoteAttachment(context, ordinal, "the attached item could not be read");
    return inner;
}

namespace {

// Makes the three pushes and returns the context, so the scope's initializer list enters the item
// before m_damage is built from names that already include it. m_context is declared first, which
// fixes that order.
WriteContext& Entered(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal) {
    ++context.depth;
    context.embeddingPath.push_back(attachment.bidAttachData);
    context.embeddingNames.push_back(AttachedItemName(attachment, ordinal));
    return context;
}

}  // namespace

AttachedItemScope::AttachedItemScope(WriteContext& context, const AttachmentRecord& attachment, std::size_t ordinal)
    : m_context(Entered(context, attachment, ordinal)),
      m_damage(&context.reader, AttachedItemPlace(context.embeddingNames)) {}

// Undoes Entered's pushes; because each pop removes the last entry, nested scopes must end
// innermost first.
AttachedItemScope::~AttachedItemScope() {
    --m_context.depth;
    m_context.embeddingPath.pop_back();
    m_context.embeddingNames.pop_back();
}
