// Save (every item of the checked folders) and the grid's "Save as EML" and
// "Save as MSG" (the chosen rows): the checks and choices on the UI thread;
// the items are written by the saving worker through the save service.
#include <QCursor>
#include <QMenu>

#include <filesystem>
#include <set>

#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "scan/item_saving.h"
#include "scan/standard_tree.h"
#include "store/pst_class.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/main_frame.h"
#include "ui/qt_strings.h"
#include "ui/recovery_work.h"
#include "writers/save_service.h"

namespace {

const char16_t kSelectFolders[] = u"Select folders to save data.";
const char16_t kSelectItems[] = u"Select items to save data.";
const char16_t kInsideTempFolder[] =
    u"The temporary folder cannot hold saved items, please select another folder to save data.";
const char16_t kBusyContinue[] = u"Please stop the running process to continue the process.";

bool InsideFolder(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const fs::path f = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // the trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

}  // namespace

void CRecoveryWork::SaveItems(CMainFrame& frame) {
    CFolderTreeCtrl* tree = frame.m_pFolderTree;
    PstClass* reader = m_host.Reader();
    if (!reader || !tree->GetFirstChecked()) {
        frame.MessageBox(kSelectFolders);
        return;
    }
    std::vector<SaveFolder> folders =
        CheckedSaveFolders(tree->Model(), *reader, m_host.ScanSettings().RecoveryMode() == 3);
    StartSaving(frame, std::move(folders), SaveRowsFormat::Eml);
}

void CRecoveryWork::ItemContextMenu(CMainFrame& frame, std::size_t row) {
    CQuarvGridCtrl* grid = frame.m_pGrid;
    if (row >= grid->GetRowCount()) return;
    // The selected rows, when the clicked one is among them; else that one.
    std::set<std::size_t> chosen;
    bool clickedSelected = false;
    for (const QModelIndex& index : grid->selectionModel()->selectedRows()) {
        const long r = grid->RowAtDisplay(index.row());
        if (r < 0) continue;
        chosen.insert(static_cast<std::size_t>(r));
        clickedSelected = clickedSelected || static_cast<std::size_t>(r) == row;
    }
    if (!clickedSelected) chosen = {row};
    std::vector<int> rowData;
    for (std::size_t r : chosen) rowData.push_back(grid->Row(r).rowData);

    QMenu menu(&frame);
    QAction* eml = menu.addAction(QStringLiteral("Save as EML"));
    QAction* msg = menu.addAction(QStringLiteral("Save as MSG"));
    QAction* picked = menu.exec(QCursor::pos());
    if (picked == eml) SaveRowsAs(frame, std::move(rowData), SaveRowsFormat::Eml);
    else if (picked == msg) SaveRowsAs(frame, std::move(rowData), SaveRowsFormat::Msg);
}

void CRecoveryWork::SaveRowsAs(CMainFrame& frame, std::vector<int> rowData, SaveRowsFormat format) {
    if (frame.IsOperationActive()) {
        frame.MessageBox(kBusyContinue);
        return;
    }
    if (!m_host.Reader() || rowData.empty()) {
        frame.MessageBox(kSelectItems);
        return;
    }
    SaveFolder rows;
    rows.label = u"Selected items";
    rows.carved = m_host.ScanSettings().RecoveryMode() == 3;
    rows.rows = std::move(rowData);
    std::vector<SaveFolder> folders;
    folders.push_back(std::move(rows));
    StartSaving(frame, std::move(folders), format);
}

void CRecoveryWork::StartSaving(CMainFrame& frame, std::vector<SaveFolder> folders, SaveRowsFormat format) {
    PstClass* reader = m_host.Reader();
    if (!reader) return;
    FileChoice choice;
    choice.folder = true;
    const QString chosen = ChooseFile(frame, choice);
    if (chosen.isEmpty()) return;
    const std::string output = chosen.toStdString();
    // Saved items never go where a wipe of the temporary folder would take
    // them, whichever temporary folder the settings or the scan name.
    for (const RunSettings* settings : std::initializer_list<const RunSettings*>{&frame.Settings(), &m_host.ScanSettings()}) {
        const std::optional<std::string> temp = tempfolder::GetTempFolder(settings->TempPath());
        if (temp && InsideFolder(output, *temp)) {
            frame.MessageBox(kInsideTempFolder);
            return;
        }
    }
    SaveOptions options;
    options.format = format == SaveRowsFormat::Msg ? SaveFormat::Msg : SaveFormat::Eml;
    // As the scan (or the loaded snapshot) was set: a plain-text part in each EML.
    options.writer.plainTextBody = m_host.ScanSettings().PlainTextBody() != 0;
    auto service = std::make_unique<SaveService>(*reader, options);
    std::string why;
    if (!service->SetOutputFolder(output, &why)) {
        frame.MessageBox(u"Cannot save to " + FromQString(chosen) + u": " + platform::Utf8ToUtf16(why) + u".");
        return;
    }
    if (!frame.Busy().BeginOperation()) return;
    m_saving.Start(frame, *reader, std::move(service), std::move(folders), FromQString(chosen));
}
