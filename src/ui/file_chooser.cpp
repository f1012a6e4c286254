#include "ui/file_chooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The folder dialog of Save: Qt's own, whose "Create New Folder" button is
// always there, and which also takes the name of a folder that is not there
// yet (typed into its name field, also a path of folders none of which is
// there yet) and makes it, with every level it needs. Choose takes a typed
// name as Enter does: Qt's dialog greys its button out for a folder that is
// not there yet, so the button is given back whenever the typed name could
// become a folder.
class OutputFolderDialog : public QFileDialog {
public:
    explicit OutputFolderDialog(QWidget* owner) : QFileDialog(owner) {
        setWindowTitle(QStringLiteral("Select the folder to save the items in"));
        setFileMode(QFileDialog::Directory);
        setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
        m_name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            m_choose = buttons->button(QDialogButtonBox::Open);
        if (!m_name || !m_choose) return;
        // After the dialog's own update of the button (connected first).
        connect(m_name, &QLineEdit::textChanged, this, [this] { OfferTypedFolder(); });
        m_choose->installEventFilter(this);
        OfferTypedFolder();
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo folder(chosen.front());
            if (!folder.exists()) QDir().mkpath(folder.absoluteFilePath());
        }
        QFileDialog::accept();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The dialog greys the button out on more than a typed change (a
        // folder entered, a selection): given back each time.
        if (watched == m_choose && event->type() == QEvent::EnabledChange) OfferTypedFolder();
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // A typed name that is not a file: a folder there, or one to be made.
    void OfferTypedFolder() {
        if (m_choose->isEnabled() || m_name->text().trimmed().isEmpty()) return;
        const QStringList chosen = selectedFiles();
        if (chosen.isEmpty()) return;
        const QFileInfo folder(chosen.front());
        if (!folder.exists() || folder.isDir()) m_choose->setEnabled(true);
    }

    QLineEdit* m_name = nullptr;
    QPushButton* m_choose = nullptr;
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
