#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/ustring.h"

// The run's temporary folder: spill files, preview pages, RTF bodies and
// extracted attachments. Paths are UTF-8 and the folder path ends with '/'.
//
// The folder is private to the user (0700, owned by us, never a link): store
// contents land here, and a shared /tmp must not let another user plant a
// link that redirects our writes or our wipes.
namespace tempfolder {

constexpr const char* kFolderName = "QuarvOSTRecTmpv2";

// The system's temporary folder: TMPDIR when it is set and not empty, else
// /tmp. No other variable is read (TMP, TEMP and TEMPDIR are another
// system's), and an empty TMPDIR is taken as unset, as the shell's tools do.
std::string SystemTempFolder();

// The folder for the given temporary-path setting (empty = the system's
// temporary folder, where the name gets the user id appended so each user has
// their own). Creates the last level when missing. Empty optional, with the
// reason in *error, when the folder cannot be made or is not a private
// directory of ours.
std::optional<std::string> GetTempFolder(const CString& tempPath, std::string* error = nullptr);

// The folder GetTempFolder gives for the setting, ending in '/', without
// making it or checking it: for naming it (the preview's local folders)
// before anything is written there.
std::string TempFolderPath(const CString& tempPath);

// Deletes everything below folder, bottom-up, without following any link: a
// link is removed as a link, never entered. Files named in `keep` (the current
// reader's open spill file) stay, and so do the folders that hold them. The
// folder itself stays. Failures are silent: what cannot go stays.
void DeleteFolderContents(const std::string& folder, const std::vector<std::string>& keep = {});

// Empties the temporary folder and removes it when nothing stayed inside.
void DeleteTempFolder(const CString& tempPath, const std::vector<std::string>& keep = {});

// A file name with the characters that cannot or should not appear in one
// replaced by '_': the path separators, * ? < > | " and control characters.
// "", "." and ".." become underscores; a long name is cut before its
// extension to at most 200 UTF-8 bytes. Works on one name, not a path: on
// this system '/' separates folders.
CString MakeValidFileName(const CString& name);

// Writes an empty UTF-16 HTML page under a new name "Tmp*.html" in the
// temporary folder. The name is created exclusively, so an existing file or
// link is never reused. Empty optional (reason in *error) when it cannot be
// written.
std::optional<std::string> CreateBlankPreviewPage(const CString& tempPath, std::string* error = nullptr);

}  // namespace tempfolder
