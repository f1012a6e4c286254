// Export (the grid as an HTML report) and Log (the log list as a text file):
// the dialogs and the messages. The report's and the log's bytes are plain
// code (src/model); both are written under a temporary name and put in place
// only when complete.
#include <QApplication>
#include <QUrl>

#include <vector>

#include "app/busy_flag.h"
#include "platform/codepage.h"
#include "platform/output_file.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/main_frame.h"
#include "model/html_report.h"
#include "model/log_file.h"
#include "ui/panes.h"
#include "ui/qt_strings.h"
#include "ui/recovery_work.h"

void CRecoveryWork::ExportListToHtml(CMainFrame& frame) {
    if (frame.m_pGrid->GetRowCount() == 0) {
        frame.MessageBox(u"No item is present in the list to save the data as HTML.");
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString chosen = ChooseFile(frame, SaveFileChoice(QStringLiteral(".HTML Files (*.html)"), QStringLiteral("HTML")));
    bool written = false;
    if (chosen.isEmpty()) {
        frame.MessageBox(u"Please select valid HTML path to save the data.");
    } else if (BusyScope busy(frame.Busy()); busy) {
        frame.Send(platform::WM_SELECT_OUTPUT_TAB, 0, 0);
        std::string why;
        written = platform::WriteOutputFile(chosen.toStdString(), HtmlReportBytes(BuildHtmlReport(frame.m_pGrid->Model())),
                                            StoreToKeep(frame), &why);
        if (!written) frame.LogLine(platform::Utf8ToUtf16(why));
    }
    QApplication::restoreOverrideCursor();
    if (chosen.isEmpty()) return;
    if (!written) {
        frame.MessageBox(u"Failed to create HTML file for recovered list data.");
        return;
    }
    frame.LogLine(u"List data saved in HTML file: " + FromQString(chosen));
    frame.MessageBox(u"Saving completed, list data is saved in HTML file.");
    if (frame.OpenUrl(QUrl::fromLocalFile(chosen))) return;
    const CString text = u"The HTML file could not be opened: no program is set to open web pages. It is at: " +
                         FromQString(chosen);
    frame.LogLine(text);
    frame.MessageBox(text);
}

// Refused only while the log is empty: the log of a failed scan, with no
// tree to show, is the one most worth keeping.
void CRecoveryWork::SaveLog(CMainFrame& frame) {
    CQuarvListCtrl* log = frame.m_pLogList;
    if (log->count() == 0) {
        frame.MessageBox(u"Please select OST file to recover data.");
        return;
    }
    BusyScope busy(frame.Busy());
    if (!busy) return;
    const QString chosen = ChooseFile(frame, SaveFileChoice(QStringLiteral("Text Files (*.TXT)"), QStringLiteral("txt")));
    if (chosen.isEmpty()) return;
    std::vector<CString> lines;
    lines.reserve(static_cast<std::size_t>(log->count()));
    for (int i = 0; i < log->count(); ++i) lines.push_back(FromQString(log->item(i)->text()));
    std::string why;
    if (!platform::WriteOutputFile(chosen.toStdString(), LogFileBytes(lines), StoreToKeep(frame), &why)) {
        frame.MessageBox(platform::Utf8ToUtf16(why));
        return;
    }
    const CString saved = u"Log for OST Recovery process has been saved.";
    frame.LogLine(saved);
    frame.MessageBox(saved);
}
