#include "scan/reader_host.h"

#include <cassert>
#include <filesystem>
#include <unistd.h>

#include "store/pst_class.h"

ReaderHost::ReaderHost() : m_owner(std::this_thread::get_id()) {}

ReaderHost::~ReaderHost() { Delete(); }

std::unique_ptr<PstClass> ReaderHost::MakeReader(int fileType) {
    if (fileType == 1) return std::make_unique<Pst32Class>();
    return std::make_unique<PstClass>();
}

PstClass& ReaderHost::Create(const RunSettings& scanSettings, const std::string& spillPath) {
    return Adopt(MakeReader(scanSettings.FileType()), scanSettings, spillPath);
}

PstClass& ReaderHost::Adopt(std::unique_ptr<PstClass> reader, const RunSettings& scanSettings,
                            const std::string& spillPath) {
    assert(OnOwnerThread());
    const std::string previousSpill = m_spillPath;
    Delete();
    if (!previousSpill.empty() && previousSpill != spillPath) {
        ::unlink(previousSpill.c_str());
        // Its folder goes too when nothing else is left in it, unless the new
        // reader's spill file is to be made there: the caller has just made
        // that folder (a mode switch goes from "stdTmp.txt" to "AdvTmp.txt"
        // in the same folder), and removing it now makes the next open fail.
        const auto previousFolder = std::filesystem::path(previousSpill).parent_path();
        if (spillPath.empty() || std::filesystem::path(spillPath).parent_path() != previousFolder)
            ::rmdir(previousFolder.c_str());
    }
    m_scanSettings = scanSettings;
    m_reader = std::move(reader);
    m_reader->SetBusyFlag(m_busy);
    m_reader->SetPrompter(m_prompter);
    m_reader->m_hProgressWnd = m_progressWindow;
    m_spillPath = spillPath;
    return *m_reader;
}

int ReaderHost::Restore(ReaderState state) {
    assert(OnOwnerThread());
    if (!m_reader || !m_reader->m_storeFile.IsOpen()) return 0;
    if (!m_spillPath.empty() && !m_reader->m_spillFile.IsOpen() &&
        !m_reader->m_spillFile.Open(m_spillPath, platform::RwFile::Mode::CreateTruncate))
        return 0;
    return m_reader->RestoreState(std::move(state));
}

int ReaderHost::CreateSpillFile() {
    assert(OnOwnerThread());
    if (!m_reader) return 0;
    if (m_spillPath.empty()) return 1;
    if (!m_reader->m_spillFile.Open(m_spillPath, platform::RwFile::Mode::CreateTruncate)) return 0;
    return m_reader->WriteSpillFile();
}

void ReaderHost::Delete(bool removeSpillFile) {
    assert(OnOwnerThread());
    m_folderItemCounts.clear();
    if (!m_reader) return;
    m_reader->CloseStoreFile();
    m_reader.reset();  // closes the spill file
    if (removeSpillFile && !m_spillPath.empty()) ::unlink(m_spillPath.c_str());
    if (removeSpillFile) m_spillPath.clear();
}

std::vector<std::string> ReaderHost::KeptFiles() const {
    if (!m_reader || !m_reader->m_spillFile.IsOpen()) return {};
    return {m_spillPath};
}

std::uint64_t ReaderHost::FolderItemCount(HTREEITEM folder) const {
    const auto it = m_folderItemCounts.find(folder);
    return it == m_folderItemCounts.end() ? 0 : it->second;
}
