/*
 * Saves one attachment of an item to a new file, by one of two paths chosen by the attachment
 * method. An attached item is loaded from the store, given the writer for its type, completed from
 * its series when it is a changed instance, and written whole. Any other attachment's data is
 * streamed from the store into the file through a file writer. Both paths refuse the store's own
 * file as the target, and running out of memory gives a failed result instead of an exception.
 * AttachedItemExtension makes the same writer choice, so it returns the extension that
 * ExtractAttachment appends.
 */
#include "writers/attachment_extractor.h"

#include <new>
#include <span>
#include <vector>

#include "platform/file_writer.h"
#include "platform/output_folder.h"
#include "store/pst_class.h"
#include "writers/attached_exception.h"
#include "writers/item_forms.h"

namespace {

// The writer an attached item is saved with: by its type alone; a changed
// instance of a series is an appointment.
const ItemForm* AttachedItemForm(const ItemRecord& inner) {
    // The exception check comes first, so a changed instance is written by the appointment writer
    // whatever its own item type says.
    return FindItemForm(SaveFormat::Eml, IsAppointmentException(inner) ? ITEM_TYPE_APPOINTMENT : inner.nItemType);
}

// A result carrying only a reason, with no path set.
WriteResult Fail(std::string reason) {
    WriteResult r;
    r.reason = std::move(reason);
    return r;
}

}  // namespace

WriteResult ExtractAttachment(PstClass& reader, const ItemRecord& item, std::size_t ordinal, const std::string& path,
                              const WriterOptions& options) {
    // The ordinal counts from 1, so 0, any value past the count and a null slot are all refused,
    // and index ordinal - 1 below is valid and non-null; with three attachments, 3 reads index 2
    // and 4 fails.
    if (ordinal == 0 || ordinal > item.attachments.size() || !item.attachments[ordinal - 1])
        return Fail("the item has no attachment " + std::to_string(ordinal));
    const AttachmentRecord& a = *item.attachments[ordinal - 1];
    try {
        if (a.PidTagAttachMethod == kAttachMethodEmbedded) {
            const std::unique_ptr<ItemRecord> inner = reader.LoadEmbeddedMessage(reader.m_ppNamedProps.get(), a);
            if (!inner) return Fail("the attached item could not be read");
            const ItemForm* form = AttachedItemForm(*inner);
            if (!form) return Fail("no writer for an item of type " + std::to_string(inner->nItemType));
            // Saved on its own, a changed instance takes from its series what
            // it leaves to it: its subject, place and times.
            if (IsAppointmentException(*inner)) CompleteAppointmentException(*inner, item, a);
            // The store check must be made on this full name with its extension, not on `path`.
            const std::string target = path + form->extension;
            if (IsStoreFile(reader, target)) return Fail("the output is the store itself");
            WriteContext context(reader, options);
            // A zero block id is not pushed.
            if (a.bidAttachData != 0) context.embeddingPath.push_back(a.bidAttachData);
            WriteResult result;
            // A writer's failure reason lands in result.reason; the notes are kept even when
            // writing fails, and path is set only when bytes came back and the new file was
            // created.
            const std::optional<std::string> bytes = form->write(context, *inner, &result.reason);
            result.notes = std::move(context.notes);
            if (bytes && platform::WriteNewFileAt(target, *bytes, &result.reason)) result.path = target;
            return result;
        }
        if (IsStoreFile(reader, path)) return Fail("the output is the store itself");
        WriteResult result;
        // The data goes from the store to the file a block at a time, so data
        // of any size is never held.
        int read = -1;
        // Called by WriteNewFileAt with the new file's descriptor; it succeeds only while no
        // reason was set. StreamAttachmentData returns -1 for unreadable data, -2 when Put failed,
        // -3 when stopped, 0 when cut short, and a value above 0 otherwise; the flush runs only
        // for 0 and above.
        const auto content = [&](int fd, std::string* why) {
            platform::FileWriter out(fd);
            std::uint64_t bytes = 0;
            read = reader.StreamAttachmentData(
                a,
                [&](std::span<const std::uint8_t> piece) {
                    return out.Put({reinterpret_cast<const char*>(piece.data()), piece.size()});
                },
                &bytes);
            if (read == -1) *why = "the attachment's data could not be read";
            if (read == -3) *why = "the save was stopped";
            if (read == -2) *why = out.Error();
            if (read >= 0 && !out.Flush()) *why = out.Error();
            return why->empty();
        };
        if (platform::WriteNewFileAt(path, content, &result.reason)) result.path = path;
        // A short read still keeps the file, with a note; read stays -1 when the callback never
        // ran.
        if (read == 0) result.notes.push_back("the data is cut short by a damaged block");
        return result;
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
}

// The whole attached item is loaded just to learn its type; an attachment that is not an item
// gives null without any read.
const char* AttachedItemExtension(PstClass& reader, const AttachmentRecord& attachment) {
    if (attachment.PidTagAttachMethod != kAttachMethodEmbedded) return nullptr;
    const std::unique_ptr<ItemRecord> inner = reader.LoadEmbeddedMessage(reader.m_ppNamedProps.get(), attachment);
    const ItemForm* form = inner ? AttachedItemForm(*inner) : nullptr;
    return form ? form->extension : nullptr;
}
