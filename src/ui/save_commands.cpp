// Save (the checked folders) and the grid's "Save as EML" / "Save as MSG".
#include "platform/ustring.h"
#include "ui/main_frame.h"
#include "ui/recovery_work.h"

void CRecoveryWork::SaveItems(CMainFrame& frame) { frame.MessageBox(u"Saving items is not available yet in this version."); }
void CRecoveryWork::ItemContextMenu(CMainFrame& frame, std::size_t) {
    frame.MessageBox(u"Saving items is not available yet in this version.");
}
void CRecoveryWork::SaveRowsAs(CMainFrame& frame, std::vector<int>, SaveRowsFormat) {
    frame.MessageBox(u"Saving items is not available yet in this version.");
}
