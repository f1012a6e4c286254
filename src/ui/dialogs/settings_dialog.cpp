/*
 * Collects the settings for a recovery run and writes them into the shared RunSettings when OK
 * passes its checks. These are the store path, the temp folder, the recovery mode, alignment
 * handling, the file type, the encryption and non-English support. A store path can be typed,
 * chosen in the file chooser, or taken from the child search dialog, which writes it into the same
 * settings. Each route runs AutoDetectFileSettings, which opens the file with its own reader and
 * sets the type and encryption lists from what it finds. m_detectedPath remembers the last path
 * probed, and m_autoDetectOffByFailure tells a failed probe apart from the user unchecking Auto
 * Detect, so OK knows whether to probe again.
 */
#include "ui/dialogs/settings_dialog.h"

#include <cerrno>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "platform/codepage.h"
#include "store/pst_class.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/icons.h"
#include "ui/qt_strings.h"

using dialogs::Dlu;

namespace {

// One help button: its object name is built from id, and its tooltip becomes second after a click.
struct Help {
    int id;
    int x, y;  // dialog units; 16 x 16
    const char* first;
    const char* second;  // null: the first again
};
// There are six buttons, placed by x and y; HelpButton finds each of them by its id.
const Help kHelp[] = {
    {1052, 239, 76,
     "Standard Recovery Mode:(Fastest mode), Advanced Mode:(Handle moderate corruption.),Deep Mode:(Handle severely "
     "corrupt ost files)",
     "Standard Recovery Mode(Fastest mode), Advanced Mode(Handle moderate corruption), Deep Mode(Handle severely "
     "corrupt ost files)"},
    {1045, 239, 97, "Helps in recovering data from ost files which are recovered after media corruption.",
     nullptr},
    {1048, 215, 135, "Select ost file as ANSI or UNICODE.", nullptr},
    {1049, 215, 154, "Select ost file encryption.", nullptr},
    {1005, 302, 135,
     "Select this option if you do not know the file format of selected OST file. Software will detect it "
     "automatically.",
     nullptr},
    {1010, 360, 155, "Support Non-English characters while recovering corrupt ost file.", nullptr},
};

// Encoding list index -> run-setting value, and back.
constexpr int kEncodingOfIndex[] = {1, 2, 0, 3};

// The match is case-insensitive and may fall anywhere in the path: "a.Ost" and "a.ost.bak" both
// pass.
bool HasStoreExtension(const QString& path) { return path.toUpper().contains(QStringLiteral(".OST")); }

// A path typed or pasted into the field, as a file manager or a terminal
// hands it over: blanks around it, quotes around it, or a file: URL.
QString CleanTypedPath(QString text) {
    // Example: a path pasted with spaces and double quotes around it is trimmed, unquoted and
    // trimmed again.
    text = text.trimmed();
    // Quotes are removed only as a matching pair of the same kind; a double quote closed by a
    // single one stays.
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
        text = text.mid(1, text.size() - 2).trimmed();
    if (text.startsWith(QStringLiteral("file://"))) text = QUrl(text).toLocalFile();
    return text;
}

using dialogs::Group;
using dialogs::Static;

}  // namespace

// busy is not kept by this dialog; it is only handed on to the search dialog.
CQuarvFileSettingDlg::CQuarvFileSettingDlg(RunSettings& settings, BusyFlag& busy, platform::Prompter& prompter,
                                           Choosers choosers, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_prompter(prompter), m_choosers(std::move(choosers)) {
    setObjectName(QStringLiteral("settingsDialog325"));
    setWindowTitle(QStringLiteral("Select Corrupted OST file"));
    setFixedSize(Dlu(0, 0, 387, 205).size());

    Group(this, "Select required files:", Dlu(5, 6, 377, 54));
    Static(this, "Select OST File:", Dlu(10, 21, 60, 8));
    m_storeEdit = new QLineEdit(this);
    m_storeEdit->setObjectName(QStringLiteral("storePath1000"));
    // A typed or pasted path counts: OK checks it (and detects its format)
    // as it checks a browsed one.
    m_storeEdit->setPlaceholderText(QStringLiteral("Type or paste the path of the .ost file, or browse for it"));
    m_storeEdit->setGeometry(Dlu(75, 18, 242, 15));
    m_browseStore = new QPushButton(QStringLiteral("..."), this);
    m_browseStore->setObjectName(QStringLiteral("browseStore1001"));
    m_browseStore->setGeometry(Dlu(321, 17, 25, 16));
    m_search = dialogs::IconButton(this, icons::RibbonImage(3), QStringLiteral("Search file(s)..."),
                                   Dlu(351, 16, 25, 21));
    m_search->setObjectName(QStringLiteral("search1003"));
    Static(this, "Select temp path:", Dlu(10, 40, 62, 8));
    m_tempEdit = new QLineEdit(this);
    m_tempEdit->setObjectName(QStringLiteral("tempPath1004"));
    m_tempEdit->setReadOnly(true);
    // Chosen only through its "..." button: drawn as a read-only field, so
    // it does not look as if typing in it did anything.
    {
        QPalette look = m_tempEdit->palette();
        look.setColor(QPalette::Base, look.color(QPalette::Window));
        m_tempEdit->setPalette(look);
        m_tempEdit->setFocusPolicy(Qt::NoFocus);
    }
    m_tempEdit->setGeometry(Dlu(75, 38, 242, 14));
    m_browseTemp = new QPushButton(QStringLiteral("..."), this);
    m_browseTemp->setObjectName(QStringLiteral("browseTemp1006"));
    m_browseTemp->setGeometry(Dlu(321, 38, 25, 16));

    Group(this, "Recovery Settings:", Dlu(5, 65, 377, 52));
    Static(this, "Select Recovery Mode:", Dlu(11, 79, 90, 8));
    m_modeList = new QComboBox(this);
    m_modeList->setObjectName(QStringLiteral("mode1046"));
    m_modeList->setGeometry(Dlu(106, 78, 105, 13));
    // OK writes list index + 1 as the recovery mode: Standard 1, Advanced 2, Deep 3.
    m_modeList->addItems({QStringLiteral("Standard Mode"), QStringLiteral("Advanced Mode"), QStringLiteral("Deep Mode")});
    m_alignment = new QCheckBox(QStringLiteral("Handle Alignment errors in OST files"), this);
    m_alignment->setObjectName(QStringLiteral("alignment1037"));
    m_alignment->setGeometry(Dlu(106, 99, 130, 10));

    Group(this, "OST File Details:", Dlu(5, 122, 376, 58));
    Static(this, "Select OST File Type:", Dlu(10, 136, 90, 8));
    m_typeList = new QComboBox(this);
    m_typeList->setObjectName(QStringLiteral("fileType1047"));
    m_typeList->setGeometry(Dlu(105, 136, 105, 13));
    // OK writes index + 1 as the file type; detection shows index 1 for type 2 and index 0 for
    // type 1.
    m_typeList->addItems({QStringLiteral("32-bit-version[ANSI]"), QStringLiteral("64-bit-version[UNICODE]")});
    m_autoDetect = new QCheckBox(QStringLiteral("Auto Detect"), this);
    m_autoDetect->setObjectName(QStringLiteral("autoDetect1038"));
    m_autoDetect->setGeometry(Dlu(241, 138, 55, 10));
    Static(this, "Select OST File Encryption:", Dlu(10, 158, 94, 8));
    m_encodingList = new QComboBox(this);
    m_encodingList->setObjectName(QStringLiteral("encoding1050"));
    m_encodingList->setGeometry(Dlu(105, 155, 105, 13));
    // Indices are mapped through kEncodingOfIndex, so this order must match that table.
    m_encodingList->addItems({QStringLiteral("Compressible Encryption"), QStringLiteral("High Encryption"),
                              QStringLiteral("No Encryption"), QStringLiteral("Deflect Encryption")});
    m_nonEnglish = new QCheckBox(QStringLiteral("Support Non-english characters"), this);
    m_nonEnglish->setObjectName(QStringLiteral("nonEnglish1054"));
    m_nonEnglish->setGeometry(Dlu(240, 159, 118, 10));

    for (const Help& h : kHelp) {
        QToolButton* b = dialogs::IconButton(this, icons::RibbonImage(8), QString::fromUtf8(h.first),
                                                   Dlu(h.x, h.y, 16, 16));
        b->setObjectName(QStringLiteral("help%1").arg(h.id));
        const QString again = QString::fromUtf8(h.second ? h.second : h.first);
        // The first click swaps the tooltip to the second text; later clicks set the same text
        // again.
        connect(b, &QToolButton::clicked, b, [b, again] { b->setToolTip(again); });
    }

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok3"));
    m_ok->setGeometry(Dlu(133, 186, 55, 16));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel4"));
    m_cancel->setGeometry(Dlu(191, 186, 55, 16));
    for (QPushButton* b : {m_browseStore, m_browseTemp, m_ok, m_cancel}) b->setAutoDefault(false);

    // Defaults, whatever the settings say.
    m_tempEdit->setText(QDir::toNativeSeparators(QDir::tempPath()) + QDir::separator());
    m_modeList->setCurrentIndex(0);
    m_typeList->setCurrentIndex(0);
    m_encodingList->setCurrentIndex(0);
    m_nonEnglish->setChecked(true);
    m_autoDetect->setChecked(true);
    m_alignment->setChecked(false);

    // Created once and reused for every search, as a child of this dialog. It shares the settings,
    // busy flag, prompter and folder chooser.
    m_searchDlg = std::make_unique<CQuarvSearchPSTFileDlg>(settings, busy, prompter, m_choosers.folder, this);

    connect(m_browseStore, &QPushButton::clicked, this, &CQuarvFileSettingDlg::BrowseStoreFile);
    connect(m_search, &QToolButton::clicked, this, &CQuarvFileSettingDlg::SearchStoreFiles);
    // clicked fires only on user action, not on setChecked, so only the user clears the failure
    // mark; detection runs whichever way the box turns.
    connect(m_autoDetect, &QCheckBox::clicked, this, [this] {
        m_autoDetectOffByFailure = false;  // the user's own choice from now on
        AutoDetectFileSettings();
    });
    connect(m_browseTemp, &QPushButton::clicked, this, &CQuarvFileSettingDlg::BrowseTempFolder);
    connect(m_ok, &QPushButton::clicked, this, &CQuarvFileSettingDlg::ApplySettings);
    connect(m_cancel, &QPushButton::clicked, this, &CQuarvFileSettingDlg::reject);
    dialogs::SwallowEnterAndEscape(this);
}

CQuarvFileSettingDlg::~CQuarvFileSettingDlg() = default;

QToolButton* CQuarvFileSettingDlg::HelpButton(int id) const {
    return findChild<QToolButton*>(QStringLiteral("help%1").arg(id));
}

void CQuarvFileSettingDlg::BrowseStoreFile() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString path;
    if (m_choosers.storeFile) {
        path = m_choosers.storeFile(this);
    } else {
        QFileDialog dlg(this);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilter(QStringLiteral(".ost Files (*.ost)"));
        dlg.setDefaultSuffix(QStringLiteral("ost"));
        dlg.setOption(QFileDialog::ReadOnly, false);
        // The wait cursor is lifted while the file dialog waits for the user, then set again for
        // detection; the final restore matches the outer set.
        QApplication::restoreOverrideCursor();
        // A cancelled or empty selection leaves path empty, and nothing below changes.
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) path = dlg.selectedFiles().front();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (!path.isEmpty()) {
        // Auto Detect is turned on for a new file; a failure turns it off again and marks it as
        // switched off by failure.
        m_autoDetect->setChecked(true);
        m_storeEdit->setText(path);
        // Reset before every probe because AutoDetectFileSettings only ever sets it to 1.
        DetectionFailed = 0;
        AutoDetectFileSettings();
        if (DetectionFailed) SwitchOffAutoDetect();
    }
    QApplication::restoreOverrideCursor();
}

void CQuarvFileSettingDlg::SearchStoreFiles() {
    // On accept, the search dialog has already written the chosen path into the shared settings,
    // which is read back here.
    if (m_searchDlg->exec() != QDialog::Accepted) return;
    m_storeEdit->setText(ToQString(m_settings.StorePath()));
    // This returns before detection, so the lists keep their former values.
    if (!dialogs::PathExists(m_settings.StorePath())) {
        dialogs::Notice(m_prompter, u"Please select valid file path to continue the recovery process.");
        return;
    }
    DetectionFailed = 0;
    AutoDetectFileSettings();
    if (DetectionFailed) SwitchOffAutoDetect();
}

void CQuarvFileSettingDlg::SwitchOffAutoDetect() {
    m_autoDetect->setChecked(false);
    // Marks Auto Detect as off because of a failure, so OK may probe again once the path text
    // changes.
    m_autoDetectOffByFailure = true;
}

void CQuarvFileSettingDlg::AutoDetectFileSettings() {
    const QString path = m_storeEdit->text();
    // Recorded before any check, so OK does not probe the same text again even when this probe
    // fails.
    m_detectedPath = path;
    if (!HasStoreExtension(path) || !dialogs::PathExists(FromQString(path))) {
        DetectionFailed = 1;
        dialogs::Notice(m_prompter, u"Please select valid OST file path to continue the recovery process.");
        return;
    }
    // A reader of its own, closed at every end; it has no progress window and
    // no busy flag, so its searches run to their end.
    PstClass probe;
    const std::string path8 = platform::Utf16ToUtf8(FromQString(path));
    bool opened = probe.OpenWholeStore(path8);
    // Read at once, before the shared open below can change the reader's error.
    const int openError = probe.m_storeFile.LastError();
    // When the direct open fails and a held store is present, the file is opened shared through it
    // and the size is taken from that handle.
    if (!opened && m_heldStore && probe.m_storeFile.OpenShared(*m_heldStore, path8, true)) {
        probe.m_nFileSize = probe.m_storeFile.Length();
        opened = true;
    }
    if (!opened) {
        DetectionFailed = 1;
        // The lock is the one failure the old text names; any other gets its reason.
        if (openError == EWOULDBLOCK)
            dialogs::Notice(m_prompter, u"File is already in use, please select another file to recover.");
        else
            dialogs::Notice(m_prompter, u"File cannot be opened: " + platform::Utf8ToUtf16(probe.OpenFailure()) +
                                            u", please select another file to recover.");
        return;
    }
    // From here on, every failing return closes the reader before leaving.
    if (probe.CheckHeader() != 1) {
        DetectionFailed = 1;
        dialogs::Notice(m_prompter, u"Unable to get file information. Please select it manually.");
        probe.CloseStoreFile();
        return;
    }
    const int type = probe.DetectFileType();
    // Detected type 1 is written as file type 2 with list index 1, and type 0 as file type 1 with
    // index 0. Any other value fails with index 0 shown.
    if (type == 1) {
        m_settings.SetFileType(2);
        m_typeList->setCurrentIndex(1);
    } else if (type == 0) {
        m_settings.SetFileType(1);
        m_typeList->setCurrentIndex(0);
    } else {
        m_typeList->setCurrentIndex(0);
        DetectionFailed = 1;
        dialogs::Notice(m_prompter, u"Unable to detect file version, please select file settings manually.");
        probe.CloseStoreFile();
        return;
    }
    // The detected type chooses how the encryption is probed: 1 for type 1, 0 otherwise.
    const int crypt = probe.DetectCryptMethod(type == 1 ? 1 : 0);
    int index = -1;
    // Finds the list index for the detected value: a result of 0 maps to index 2, and 1 maps to
    // index 0.
    for (int i = 0; i < 4; ++i)
        if (kEncodingOfIndex[i] == crypt) index = i;
    // An unknown value shows index 2 and fails; the file type written above stays in the settings.
    if (index < 0) {
        m_encodingList->setCurrentIndex(2);
        DetectionFailed = 1;
        dialogs::Notice(m_prompter, u"Unable to detect file encryption, please select file settings manually.");
        probe.CloseStoreFile();
        return;
    }
    m_settings.SetEncryption(crypt);
    m_encodingList->setCurrentIndex(index);
    probe.CloseStoreFile();
}

void CQuarvFileSettingDlg::BrowseTempFolder() {
    const QString title = QStringLiteral("Select location to select OST file(s).");
    QString chosen = m_choosers.folder ? m_choosers.folder(this, title)
                                       : QFileDialog::getExistingDirectory(this, title, {}, QFileDialog::ShowDirsOnly);
    chosen = chosen.trimmed();
    // Only an existing folder replaces the field; any other choice keeps the previous temp path.
    if (!chosen.isEmpty() && dialogs::IsFolder(FromQString(chosen))) m_tempEdit->setText(chosen);
    // The notice is judged on its own, on the chosen text.
    if (!dialogs::PathExists(FromQString(chosen))) dialogs::Notice(m_prompter, u"Please select valid folder path.");
}

void CQuarvFileSettingDlg::ApplySettings() {
    const QString store = CleanTypedPath(m_storeEdit->text());
    // Written back first because AutoDetectFileSettings reads the field, not this local value.
    if (store != m_storeEdit->text()) m_storeEdit->setText(store);
    // A typed path has not been detected yet: it is detected now, as a
    // browsed one is, also when Auto Detect is off only because an earlier
    // path failed (the lists still hold what that failure left); success
    // turns Auto Detect on again. A failure leaves the dialog open with its
    // message and Auto Detect off, for the user to choose. Only the user's
    // own switching off keeps the lists as the user set them.
    if ((m_autoDetect->isChecked() || m_autoDetectOffByFailure) && store != m_detectedPath) {
        DetectionFailed = 0;
        AutoDetectFileSettings();
        if (DetectionFailed) {
            SwitchOffAutoDetect();
            return;
        }
        // Success clears the failure mark and shows Auto Detect on, so later OKs with this path
        // skip the probe.
        m_autoDetect->setChecked(true);
        m_autoDetectOffByFailure = false;
    }
    // Checked on every route, including when the user turned Auto Detect off and no probe ran.
    if (!HasStoreExtension(store) || !dialogs::PathExists(FromQString(store))) {
        dialogs::Notice(m_prompter, u"Please select valid OST file path to continue the recovery process.");
        return;
    }
    // Written before the temp check, so a later refusal returns with this path already in the
    // settings.
    m_settings.SetStorePath(FromQString(store));
    const CString temp = FromQString(m_tempEdit->text());
    if (!dialogs::PathExists(temp)) {
        dialogs::Notice(m_prompter, u"Please select valid temporary folder path to create temporary files during "
                                    u"recovery process.");
        return;
    }
    m_settings.SetTempPath(temp);
    m_settings.SetRecoveryMode(m_modeList->currentIndex() + 1);
    m_settings.SetAdjustFactor(m_alignment->isChecked() ? 1 : 0);
    // Only a notice: OK goes on with the lists as the user set them.
    if (!m_autoDetect->isChecked())
        dialogs::Notice(m_prompter, u"Make sure that file details you select are correct, this setting helps in file "
                                    u"recovery process.");
    m_settings.SetFileType(m_typeList->currentIndex() + 1);
    // Example: list index 2 writes 0, and index 1 writes 2.
    m_settings.SetEncryption(kEncodingOfIndex[m_encodingList->currentIndex()]);
    // High Encryption with Deep mode is refused after type and encryption were already written;
    // the dialog stays open.
    if (m_encodingList->currentIndex() == 1 && m_modeList->currentIndex() == 2) {
        dialogs::Notice(m_prompter, u"Deep mode recovery does not support high encryption type, please select another "
                                    u"encryption type to continue the process.");
        return;
    }
    // Written only when every check has passed, just before the dialog closes as accepted.
    m_settings.SetNonEnglish(m_nonEnglish->isChecked() ? 1 : 0);
    accept();
}
