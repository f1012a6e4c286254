/*
 * Gives the store path a snapshot names, preferring the exact UTF-8 path over the one converted
 * from the settings, and copies the snapshot's store path and six settings into another
 * RunSettings.
 */
#include "snapshot/snapshot_data.h"

#include "platform/codepage.h"

std::string SnapshotData::StoreFilePath() const {
    return storeFilePath.empty() ? platform::Utf16ToUtf8(settings.StorePath()) : storeFilePath;
}

void TakeSnapshotSettings(const RunSettings& from, RunSettings& into) {
    into.SetStorePath(from.StorePath());
    into.SetFileType(from.FileType());
    into.SetEncryption(from.Encryption());
    into.SetAdjustFactor(from.AdjustFactor());
    into.SetRecoveryMode(from.RecoveryMode());
    into.SetNonEnglish(from.NonEnglish());
    into.SetPlainTextBody(from.PlainTextBody());
}

