// The commands whose work is not built yet. Each says so in the log and in a
// box rather than doing nothing; each moves to a file of its own when its
// work is built (search).
#include "platform/ustring.h"
#include "ui/main_frame.h"
#include "ui/recovery_work.h"

namespace {

void NotAvailable(CMainFrame& frame, const char16_t* command) {
    const CString text = CString(command) + u" is not available yet in this version.";
    frame.LogLine(text);
    frame.MessageBox(text);
}

}  // namespace

void CRecoveryWork::SearchMessages(CMainFrame& frame) { NotAvailable(frame, u"Message search"); }
