#pragma once
#include "platform/ustring.h"

// The settings of one run, chosen in the settings dialog or restored from a
// snapshot. A plain value: a dialog edits a copy, and the copy is committed
// when an operation starts, so a running operation never sees a half-edited
// set. Every setter refuses an out-of-range value and keeps the old one.
class RunSettings {
public:
    static constexpr int kDefaultAppLook = 215;

    // Visual-style command id 210..218.
    int AppLook() const { return m_nAppLook; }
    bool SetAppLook(int look);

    int HiColorIcons() const { return m_bHiColorIcons; }

    // 1 = write non-English text as UTF-8.
    int NonEnglish() const { return m_bNonEnglish; }
    bool SetNonEnglish(int value);

    // 1 ANSI store, 2 Unicode store; 0 until chosen.
    int FileType() const { return m_nFileType; }
    bool SetFileType(int value);

    // 1 = the EML writer adds a plain-text part.
    int PlainTextBody() const { return m_bPlainTextBody; }
    bool SetPlainTextBody(int value);

    const CString& StorePath() const { return m_strStorePath; }
    void SetStorePath(const CString& path) { m_strStorePath = path; }

    // Folder for temporary files; empty means the system's temporary path.
    const CString& TempPath() const { return m_strTempPath; }
    void SetTempPath(const CString& path) { m_strTempPath = path; }

    // 0 none, 1 compressible, 2 high, 3 4096-byte pages compressed.
    int Encryption() const { return m_nEncryption; }
    bool SetEncryption(int value);

    // 1 Standard, 2 Advanced, 3 Deep; 0 until chosen.
    int RecoveryMode() const { return m_nRecoveryMode; }
    bool SetRecoveryMode(int value);

    // 1 = look for a shifted store start.
    int AdjustFactor() const { return m_bAdjustFactor; }
    bool SetAdjustFactor(int value);

    // Kind of the item shown in the preview pane.
    int PreviewKind() const { return m_nPreviewKind; }
    void SetPreviewKind(int value) { m_nPreviewKind = value; }

    // The code page that stands for "the ANSI code page" in text conversions.
    // Process-wide; refused when the converter does not know it.
    static unsigned AnsiCodePage();
    static bool SetAnsiCodePage(unsigned codePage);

    bool operator==(const RunSettings&) const = default;

private:
    int m_nAppLook = kDefaultAppLook;
    int m_bHiColorIcons = 1;
    int m_bNonEnglish = 0;
    int m_nFileType = 0;
    int m_bPlainTextBody = 0;
    CString m_strStorePath;
    CString m_strTempPath;
    int m_nEncryption = 0;
    int m_nRecoveryMode = 0;
    int m_bAdjustFactor = 0;
    int m_nPreviewKind = 0;
};
