#include "ui/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The folder dialog of Save: Qt's own, whose "Create New Folder" button is
// always there, and which also takes the name of a folder that is not there
// yet (typed into its name field, also a path of folders none of which is
// there yet) and makes it, with every level it needs.
class OutputFolderDialog : public QFileDialog {
public:
    explicit OutputFolderDialog(QWidget* owner) : QFileDialog(owner) {
        setWindowTitle(QStringLiteral("Select the folder to save the items in"));
        setFileMode(QFileDialog::Directory);
        setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo folder(chosen.front());
            if (!folder.exists()) QDir().mkpath(folder.absoluteFilePath());
        }
        QFileDialog::accept();
    }
};

}  // namespace

QString ChooseFileWithDialog(QWidget* owner, const FileChoice& choice) {
    if (choice.folder) {
        OutputFolderDialog dlg(owner);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
        return dlg.selectedFiles().front();
    }
    QFileDialog dlg(owner);
    dlg.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(choice.filter);
    dlg.setDefaultSuffix(choice.defaultSuffix);
    dlg.setOption(QFileDialog::ReadOnly, false);
    if (!choice.fileName.isEmpty()) dlg.selectFile(choice.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().front();
}
