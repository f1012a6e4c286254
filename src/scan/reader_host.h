#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/run_settings.h"
#include "store/reader_state.h"
#include "model/folder_tree_model.h"

class BusyFlag;
class PstClass;
namespace platform {
class MessageTarget;
class Prompter;
}  // namespace platform

// The one owner of the store reader of the current scan or snapshot: the
// reader, the path of its spill file, the settings its scan was started with
// and the message count of each folder item of its tree.
//
// Only the thread that made the host (the UI thread) creates, restores and
// deletes the reader, and only while no worker uses it. Workers are handed
// the reader and read it; they never delete it.
class ReaderHost {
public:
    ReaderHost();
    ~ReaderHost();
    ReaderHost(const ReaderHost&) = delete;
    ReaderHost& operator=(const ReaderHost&) = delete;

    // What every new reader is given: the cancel test of its loops, the box
    // of its one message, the window that receives its progress.
    void SetBusyFlag(const BusyFlag* busy) { m_busy = busy; }
    void SetPrompter(platform::Prompter* prompter) { m_prompter = prompter; }
    void SetProgressWindow(platform::MessageTarget* window) { m_progressWindow = window; }

    // Deletes the current reader and makes a new one for the scan's file type
    // (Pst32Class for 1, PstClass otherwise); nothing is opened yet.
    // `spillPath` is where its spill file will be, in the temporary folder
    // (empty for the Deep scan, which has none). When the previous reader's
    // spill file lay elsewhere (the temporary-folder setting changed), it is
    // removed: no later wipe would reach it.
    PstClass& Create(const RunSettings& scanSettings, const std::string& spillPath);
    // The same with a reader made and opened elsewhere (snapshot loading,
    // which checks the store before anything is replaced).
    PstClass& Adopt(std::unique_ptr<PstClass> reader, const RunSettings& scanSettings, const std::string& spillPath);
    // A new reader of the class for a file type, not yet handed over.
    static std::unique_ptr<PstClass> MakeReader(int fileType);
    // Rebuilds the new reader from a scan's saved results (snapshot load,
    // the Advanced open). The store file must be open; the spill file is
    // created at the spill path first when it is not open. 1 done, 0 not.
    int Restore(ReaderState state);
    // For a reader already restored: creates its spill file at the spill
    // path and writes its entries there. 1 done (or no spill path), 0 not.
    int CreateSpillFile();
    // Closes and deletes the reader, and its spill file with it when asked
    // (a failed open sequence).
    void Delete(bool removeSpillFile = false);

    PstClass* Reader() const { return m_reader.get(); }
    const RunSettings& ScanSettings() const { return m_scanSettings; }
    const std::string& SpillPath() const { return m_spillPath; }
    // The files a wipe of the temporary folder keeps: the open spill file.
    std::vector<std::string> KeptFiles() const;

    // Messages directly inside each folder item: filled by the tree builder,
    // read by the listing and the search. Emptied with the reader.
    void SetFolderItemCount(HTREEITEM folder, std::uint64_t count) { m_folderItemCounts[folder] = count; }
    std::uint64_t FolderItemCount(HTREEITEM folder) const;

private:
    bool OnOwnerThread() const { return std::this_thread::get_id() == m_owner; }

    std::thread::id m_owner;
    const BusyFlag* m_busy = nullptr;
    platform::Prompter* m_prompter = nullptr;
    platform::MessageTarget* m_progressWindow = nullptr;
    std::unique_ptr<PstClass> m_reader;
    RunSettings m_scanSettings;
    std::string m_spillPath;
    std::unordered_map<HTREEITEM, std::uint64_t> m_folderItemCounts;
};
