#include "writers/save_service.h"

#include <new>

#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "store/item_damage.h"
#include "store/pst_class.h"
#include "writers/code_page_text.h"
#include "writers/icalendar_writer.h"
#include "writers/msg_writer.h"
#include "writers/record_damage.h"

std::string ItemFileStem(const ItemRecord& item) {
    CString name;
    if (const EnvelopeRecord* e = item.pEnvelope.get()) {
        if (e->PidTagSubject) name = item.Text16(e->PidTagSubject->text);
        if (name.empty()) name = item.Text16(e->PidTagConversationTopic);
    }
    if (name.empty() && item.pContact) name = item.Text16(item.pContact->PidLidFileUnder);
    // Control characters, blanks and dots at the ends would make names that
    // are hard to see or type.
    name = OneLine(std::move(name));
    const std::size_t first = name.find_first_not_of(u" .");
    name = first == CString::npos ? CString() : name.substr(first, name.find_last_not_of(u" ") - first + 1);
    if (name.empty()) name = u"Untitled";
    return platform::Utf16ToUtf8(tempfolder::MakeValidFileName(name));
}

namespace {

// A calendar file whose attachments may go beside it: its name is chosen
// first, so that each such file is named after it ("Meeting - agenda.pdf"
// beside "Meeting.ics") and its ATTACH can point to it. Like every other
// output, no file is replaced and every name is cleaned.
//
// A file that cannot be written beside it (a full disk, the file-size limit)
// leaves the calendar without that attachment: the item is damaged, with the
// reason. A stop while one is written ends the item as a stop ends any file:
// it fails, and nothing of it stays.
std::optional<std::string> WriteCalendarWithFiles(const platform::OutputFolder& folder, const ItemForm& form,
                                                  WriteContext& context, const ItemRecord& item, std::string* error) {
    const std::string stem = ItemFileStem(item);
    for (unsigned n = 1; n <= platform::OutputFolder::kMaxCounter; ++n) {
        const std::string base = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
        const std::string calendarName = base + form.extension;
        if (folder.Exists(calendarName)) continue;
        std::vector<std::string> beside;  // the files written beside it
        std::string stopped;              // why the item ends, when a stop came
        context.besideFile = [&](const AttachmentRecord& a, std::size_t ordinal) -> std::optional<std::string> {
            if (context.stopped) return std::nullopt;
            CString fileName;
            if (a.PidTagAttachLongFilename && !a.PidTagAttachLongFilename->empty()) fileName = *a.PidTagAttachLongFilename;
            else if (a.PidTagAttachFilename) fileName = *a.PidTagAttachFilename;
            if (fileName.empty()) fileName = u"attachment " + platform::Utf8ToUtf16(std::to_string(ordinal));
            const std::string name =
                platform::Utf16ToUtf8(tempfolder::MakeValidFileName(platform::Utf8ToUtf16(base) + u" - " + fileName));
            const std::size_t dot = name.rfind('.');
            const bool hasExtension = dot != std::string::npos && dot > 0;
            std::string why;
            const std::optional<std::string> written = folder.WriteNewFile(
                hasExtension ? name.substr(0, dot) : name, hasExtension ? name.substr(dot) : std::string(),
                [&](int fd, std::string* failure) {
                    std::uint64_t bytes = 0;
                    return StreamAttachment(
                        context, a, ordinal,
                        [&](std::span<const std::uint8_t> data) {
                            return platform::WriteAllTo(
                                fd, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), failure);
                        },
                        &bytes, failure);
                },
                &why);
            if (written) {
                beside.push_back(*written);
            } else if (context.stopped) {
                stopped = why;
            } else {
                const std::string what = "could not be written beside the calendar file: " + why;
                NoteAttachment(context, ordinal, what);
                NoteDamage(context, "attachment " + std::to_string(ordinal) + ": " + what);
            }
            return written;
        };
        std::optional<std::string> bytes = form.write(context, item, error);
        context.besideFile = nullptr;
        if (context.stopped) {
            bytes.reset();
            if (error) *error = stopped.empty() ? "the save was stopped" : stopped;
        }
        if (bytes && folder.WriteNewFileNamed(calendarName, *bytes, error)) return calendarName;
        // No calendar points to them: they would be debris of a failed save.
        for (const std::string& name : beside) folder.RemoveFile(name);
        return std::nullopt;
    }
    if (error) *error = "no free file name for " + stem + form.extension + " in " + folder.Path();
    return std::nullopt;
}

}  // namespace

SaveService::SaveService(PstClass& reader, SaveOptions options) : m_reader(reader), m_options(options) {}

bool SaveService::SetOutputFolder(const std::string& path, std::string* error) {
    m_root.reset();
    m_openPath.clear();
    if (IsStoreFile(m_reader, path)) {
        if (error) *error = "the output folder is the store itself";
        return false;
    }
    m_root = platform::OutputFolder::Open(path, error, true);
    return m_root.has_value();
}

const platform::OutputFolder* SaveService::FolderFor(const std::vector<CString>& folders, std::string* error) {
    if (!m_root) {
        if (error) *error = "no output folder";
        return nullptr;
    }
    std::vector<std::string> names;
    names.reserve(folders.size());
    for (const CString& name : folders) names.push_back(platform::Utf16ToUtf8(tempfolder::MakeValidFileName(name)));
    // Keep the open part the new path shares; close the rest, innermost first.
    std::size_t shared = 0;
    while (shared < names.size() && shared < m_openPath.size() && m_openPath[shared].first == names[shared]) ++shared;
    while (m_openPath.size() > shared) m_openPath.pop_back();
    for (std::size_t i = shared; i < names.size(); ++i) {
        const platform::OutputFolder& parent = i == 0 ? *m_root : m_openPath[i - 1].second;
        std::optional<platform::OutputFolder> sub = parent.Subfolder(names[i], error);
        if (!sub) return nullptr;
        m_openPath.emplace_back(names[i], std::move(*sub));
    }
    return names.empty() ? &*m_root : &m_openPath.back().second;
}

SaveOutcome SaveService::SaveRecord(const ItemRecord& item, std::uint64_t nid, const std::vector<CString>& folders) {
    SaveOutcome outcome;
    outcome.nid = nid;
    const ItemForm* form = FindItemForm(m_options.format, item.nItemType, item.Text16(item.PidTagMessageClass));
    if (!form) {
        outcome.reason = "no writer for items of type " + std::to_string(item.nItemType);
        return outcome;
    }
    const platform::OutputFolder* folder = FolderFor(folders, &outcome.reason);
    if (!folder) return outcome;
    WriteContext context(m_reader, m_options.writer);
    // Faults of the blocks read while the file is made (attachment data, an
    // attached item) are the item's damage too.
    ItemDamage damage(&m_reader);
    std::optional<std::string> name;
    if (form->stream) {
        // Written as it is made: large attachment data goes from the store
        // straight to the file.
        name = folder->WriteNewFile(
            ItemFileStem(item), form->extension,
            [&](int fd, std::string* why) { return form->stream(context, item, fd, why); }, &outcome.reason);
    } else if (form->write == &BuildICalendar) {
        name = WriteCalendarWithFiles(*folder, *form, context, item, &outcome.reason);
    } else {
        const std::optional<std::string> bytes = form->write(context, item, &outcome.reason);
        if (bytes) name = folder->WriteNewFile(ItemFileStem(item), form->extension, *bytes, &outcome.reason);
    }
    outcome.notes = std::move(context.notes);
    if (name) {
        outcome.path = folder->Path() + *name;
        outcome.damage = RecordDamage(item);
        // A .msg keeps every named value, whatever the item's kind.
        if (form->write == &BuildMsg)
            if (std::string lost = m_reader.NamedMapDamage(item); !lost.empty()) MergeDamage(outcome.damage, {lost});
        MergeDamage(outcome.damage, damage.Reasons());
        MergeDamage(outcome.damage, context.damage);
    }
    return outcome;
}

SaveOutcome SaveService::SaveItem(const SaveRequest& request) {
    std::unique_ptr<ItemRecord> item;
    std::string failure = "the item could not be read";
    try {
        item = m_reader.LoadMessageRecord(m_reader.m_ppNamedProps.get(), request.nid, &failure);
    } catch (const std::bad_alloc&) {
        failure = "there was too little memory to read it";
    }
    if (!item) {
        SaveOutcome outcome;
        outcome.nid = request.nid;
        outcome.reason = failure;
        return outcome;
    }
    return SaveRecord(*item, request.nid, request.folders);
}
