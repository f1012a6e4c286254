/*
 * Turns the reader's kept fault texts and its fault count into log lines: one "Skipped:" line per
 * kept fault, then a count line, all passed to the scan report by LogReaderFaults.
 */
#include "scan/fault_log.h"

#include <algorithm>
#include <string>

#include "platform/codepage.h"
#include "scan/open_store.h"
#include "store/pst_class.h"

std::uint64_t DamagedPartCount(const PstClass& reader) {
    // Faults are counted as they are kept, so the count is never below the list.
    return std::max<std::uint64_t>(reader.FaultCount(), reader.Faults().size());
}

std::vector<CString> FaultLogLines(const PstClass& reader) {
    std::vector<CString> lines;
    const std::vector<std::string>& faults = reader.Faults();
    const std::uint64_t count = DamagedPartCount(reader);
    if (count == 0) return lines;
    for (const std::string& fault : faults) lines.push_back(u"Skipped: " + platform::Utf8ToUtf16(fault));
    std::string total = "Damaged parts skipped: " + std::to_string(count);
    // Added only when more faults were counted than kept: 70 counted with 64 kept ends the line
    // with " (the first 64 are listed above)".
    if (count > faults.size()) total += " (the first " + std::to_string(faults.size()) + " are listed above)";
    lines.push_back(platform::Utf8ToUtf16(total + "."));
    return lines;
}

void LogReaderFaults(const PstClass& reader, ScanReport& report) {
    for (const CString& line : FaultLogLines(reader)) report.LogLine(line);
}
