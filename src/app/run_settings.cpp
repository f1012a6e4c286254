/*
 * Setters of RunSettings that check each value against an inclusive range before storing it, and
 * the process-wide ANSI code page, which is handed to the platform converter.
 */
#include "app/run_settings.h"

#include "platform/codepage.h"

namespace {

// Inclusive at both ends; a refused value leaves the member as it was, e.g. SetFileType(3) against
// 1..2 returns false and keeps the old file type.
bool Store(int& member, int value, int lo, int hi) {
    if (value < lo || value > hi) return false;
    member = value;
    return true;
}

}  // namespace

bool RunSettings::SetAppLook(int look) { return Store(m_nAppLook, look, 210, 218); }
bool RunSettings::SetNonEnglish(int value) { return Store(m_bNonEnglish, value, 0, 1); }
bool RunSettings::SetFileType(int value) { return Store(m_nFileType, value, 1, 2); }
bool RunSettings::SetPlainTextBody(int value) { return Store(m_bPlainTextBody, value, 0, 1); }
bool RunSettings::SetEncryption(int value) { return Store(m_nEncryption, value, 0, 3); }
bool RunSettings::SetRecoveryMode(int value) { return Store(m_nRecoveryMode, value, 1, 3); }
bool RunSettings::SetAdjustFactor(int value) { return Store(m_bAdjustFactor, value, 0, 1); }

unsigned RunSettings::AnsiCodePage() { return platform::AnsiCodePage(); }
bool RunSettings::SetAnsiCodePage(unsigned codePage) { return platform::SetAnsiCodePage(codePage); }
