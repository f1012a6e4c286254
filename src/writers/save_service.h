#pragma once
#include <cstdint>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "platform/output_folder.h"
#include "platform/ustring.h"
#include "writers/item_forms.h"
#include "writers/writer_context.h"

class PstClass;
struct ItemRecord;

// Saves items of a store into an output folder, each with the writer the
// format table names for its type. The window's Save commands and ostdump
// use it.
//
// Files are named after the item's subject (or its display name), cleaned
// to one safe file name, with " (2)", " (3)" ... added while a name is
// taken. A file is written under a temporary name and renamed once whole;
// no file is ever replaced, so a folder that already holds files of those
// names keeps them untouched. Nothing is written outside the output folder.

struct SaveOptions {
    SaveFormat format = SaveFormat::Eml;
    WriterOptions writer;
};

// One item to save: its node id, and the folders below the output folder it
// goes into (names as the store gives them, outermost first; each is cleaned
// to one safe name).
struct SaveRequest {
    std::uint64_t nid = 0;
    std::vector<CString> folders;
};

// What became of one item: the path written, or why nothing was; a written
// item whose data failed a check is damaged (and still counts as saved).
struct SaveOutcome {
    std::uint64_t nid = 0;
    std::string path;
    std::string reason;
    std::vector<std::string> notes;  // what the file leaves out
    // Why the written file may not hold what the store held (the item's own
    // damage, and faults met while writing it); a file is still written.
    std::vector<std::string> damage;
    bool ok() const { return !path.empty(); }
    // The damage as one text, "; " between the reasons, as the window's log
    // and ostdump's damaged line both give it.
    std::string DamageText() const {
        std::string text;
        for (const std::string& why : damage) text += (text.empty() ? "" : "; ") + why;
        return text;
    }
    bool damaged() const { return ok() && !damage.empty(); }
};

class SaveService {
public:
    SaveService(PstClass& reader, SaveOptions options = {});

    // Chooses the output folder (created with its parents when
    // missing). Refused, with the reason, when it cannot be opened or is the
    // store itself.
    bool SetOutputFolder(const std::string& path, std::string* error);

    SaveOutcome SaveItem(const SaveRequest& request);
    // Writes an item already loaded.
    SaveOutcome SaveRecord(const ItemRecord& item, std::uint64_t nid, const std::vector<CString>& folders);

private:
    const platform::OutputFolder* FolderFor(const std::vector<CString>& folders, std::string* error);

    PstClass& m_reader;
    SaveOptions m_options;
    std::optional<platform::OutputFolder> m_root;
    // The folders below the root on the path of the last item saved, outermost
    // first, by their cleaned names. Only that path is held open: a store of
    // thousands of folders would otherwise run out of file descriptors. Items
    // come folder by folder, so a folder is reopened rarely.
    std::vector<std::pair<std::string, platform::OutputFolder>> m_openPath;
};

// The file name stem of an item: its subject, else its conversation topic,
// else a contact's file-as name, cleaned to one safe name; "Untitled" when
// it has none.
std::string ItemFileStem(const ItemRecord& item);
