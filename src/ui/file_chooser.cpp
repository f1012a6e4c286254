#include "ui/file_chooser.h"

#include <QFileDialog>

QString ChooseFileWithDialog(QWidget* owner, const FileChoice& choice) {
    if (choice.folder) return QFileDialog::getExistingDirectory(owner);
    QFileDialog dlg(owner);
    dlg.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(choice.filter);
    dlg.setDefaultSuffix(choice.defaultSuffix);
    dlg.setOption(QFileDialog::ReadOnly, false);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().front();
}
