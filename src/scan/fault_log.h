#pragma once
#include <cstdint>
#include <vector>

#include "platform/ustring.h"

class PstClass;
class ScanReport;

// What the reader passed over during a scan, for the log: a Standard scan
// that skips a refused B-tree page or a bad block still succeeds, and
// without these lines nobody would know which parts of the store are
// missing and why. One line per fault the reader keeps (the first 64):
//   "Skipped: <what was wrong>"
// then one count line:
//   "Damaged parts skipped: N." or, when the reader kept fewer than it found,
//   "Damaged parts skipped: N (the first K are listed above)."
// No line at all when the reader found nothing wrong.
std::vector<CString> FaultLogLines(const PstClass& reader);
// N of the count line: the parts passed over, 0 when none.
std::uint64_t DamagedPartCount(const PstClass& reader);
// The lines above, through the scan's log.
void LogReaderFaults(const PstClass& reader, ScanReport& report);
