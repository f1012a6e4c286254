#include "snapshot/snapshot_data.h"

void TakeSnapshotSettings(const RunSettings& from, RunSettings& into) {
    into.SetStorePath(from.StorePath());
    into.SetFileType(from.FileType());
    into.SetEncryption(from.Encryption());
    into.SetAdjustFactor(from.AdjustFactor());
    into.SetRecoveryMode(from.RecoveryMode());
    into.SetNonEnglish(from.NonEnglish());
    into.SetPlainTextBody(from.PlainTextBody());
}

