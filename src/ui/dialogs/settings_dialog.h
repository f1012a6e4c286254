#pragma once
#include <QDialog>

#include <functional>
#include <memory>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "platform/prompter.h"
#include "platform/store_file.h"
#include "ui/dialogs/search_store_file_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

// "Select Corrupted OST file": the choice of store, temporary folder, mode,
// file type, encoding and options through which every recovery starts.
//
// It edits the settings it is given, which are the caller's copy: the caller
// commits them when a scan starts, so Auto Detect, a refused OK or a cancel
// change nothing a running or finished scan uses. The controls start from
// their defaults, not from the settings.
class CQuarvFileSettingDlg : public QDialog {
    Q_OBJECT
public:
    // Picks a store file or a folder; empty when cancelled. Null: the
    // platform's file and folder dialogs.
    struct Choosers {
        std::function<QString(QWidget* owner)> storeFile;
        CQuarvSearchPSTFileDlg::FolderChooser folder;
    };

    CQuarvFileSettingDlg(RunSettings& settings, BusyFlag& busy, platform::Prompter& prompter, Choosers choosers = {},
                         QWidget* parent = nullptr);
    ~CQuarvFileSettingDlg() override;

    // The store file the current reader holds open, or null. Auto Detect
    // reads that file under the reader's lock instead of being refused by it.
    void SetHeldStore(const platform::StoreFile* held) { m_heldStore = held; }

    void BrowseStoreFile();
    void SearchStoreFiles();
    void AutoDetectFileSettings();
    void BrowseTempFolder();
    void ApplySettings();

    int DetectionFailed = 0;

    QLineEdit* StorePathEdit() const { return m_storeEdit; }
    QLineEdit* TempPathEdit() const { return m_tempEdit; }
    QComboBox* ModeList() const { return m_modeList; }
    QComboBox* FileTypeList() const { return m_typeList; }
    QComboBox* EncodingList() const { return m_encodingList; }
    QCheckBox* AlignmentCheck() const { return m_alignment; }
    QCheckBox* AutoDetectCheck() const { return m_autoDetect; }
    QCheckBox* NonEnglishCheck() const { return m_nonEnglish; }
    QPushButton* BrowseStoreButton() const { return m_browseStore; }
    QToolButton* SearchButton() const { return m_search; }
    QPushButton* BrowseTempButton() const { return m_browseTemp; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    // The help button of a control id (1052, 1045, 1048, 1049, 1005, 1010).
    QToolButton* HelpButton(int id) const;
    CQuarvSearchPSTFileDlg& SearchDialog() { return *m_searchDlg; }

private:
    // After a detection that failed: Auto Detect off, as the user's lists.
    void SwitchOffAutoDetect();

    RunSettings& m_settings;
    platform::Prompter& m_prompter;
    Choosers m_choosers;
    const platform::StoreFile* m_heldStore = nullptr;
    // The store path Auto Detect last ran on.
    QString m_detectedPath;
    // Auto Detect was switched off by a detection that failed, not by the
    // user: a path typed anew is detected again, as a browsed one is.
    bool m_autoDetectOffByFailure = false;
    QLineEdit* m_storeEdit;
    QPushButton* m_browseStore;
    QToolButton* m_search;
    QLineEdit* m_tempEdit;
    QPushButton* m_browseTemp;
    QComboBox* m_modeList;
    QCheckBox* m_alignment;
    QComboBox* m_typeList;
    QCheckBox* m_autoDetect;
    QComboBox* m_encodingList;
    QCheckBox* m_nonEnglish;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    std::unique_ptr<CQuarvSearchPSTFileDlg> m_searchDlg;
};
