#pragma once
#include <string>

#include "app/run_settings.h"

class PstClass;
class ScanReport;
namespace platform {
class OutputFile;
}

// Writes the snapshot of a scan (the layout ParseSnapshot reads) to `out`:
// the store path and six settings of `scanSettings`, then, when there is a
// reader, what it found in the scan's mode, the regions that identify its
// store, the store path exactly as the reader opened it, and a checksum over
// all of it. The spill data is copied from the reader's open spill file. Log
// lines go to `report`. False, with the reason in *why, when the store path
// is empty or too long, the spill file cannot be read, or a write fails; the
// caller then abandons `out`. Nothing is committed here.
bool WriteSnapshot(platform::OutputFile& out, const RunSettings& scanSettings, const PstClass* reader,
                   ScanReport& report, std::string* why);

// Save: writes the snapshot to `path` under a temporary name and puts it in
// place only when all of it is written, logging the steps to `report` (the
// file is said to be created once it is in place). The
// store itself (`scanSettings`' store path) is refused as the output. False,
// with the reason in *why; the chosen name is then as it was.
bool SaveSnapshotFile(const std::string& path, const RunSettings& scanSettings, const PstClass* reader,
                      ScanReport& report, std::string* why);
