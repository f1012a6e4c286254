// "Search": the message search dialog over the current reader.
#include "store/pst_class.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/dialogs/search_message_dialog.h"
#include "ui/frame_access.h"
#include "ui/recovery_work.h"

// The search needs both a filled folder tree and a reader; without either it only shows the
// select-a-store message and returns.
void CRecoveryWork::SearchMessages(FrameAccess& frame) {
    Attach(frame);
    if (frame.FolderTree()->Model().IsEmpty() || !m_host.Reader()) {
        frame.MessageBox(u"Please select OST file to recover data.");
        return;
    }
    // Switches to the output tab before the search dialog runs modally over this work object.
    frame.Send(platform::WM_SELECT_OUTPUT_TAB, 0, 0);
    CQuarvSearchMessageDlg dlg(frame, *this);
    dlg.exec();
}
