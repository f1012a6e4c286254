#pragma once
#include <QDialog>
#include <QTime>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/window_message.h"
#include "scan/message_search_walk.h"
#include "model/folder_tree_model.h"
#include "ui/worker_thread.h"

class CFolderTreeCtrl;
class CMainFrame;
class CQuarvSearchListCtrl;
class CRecoveryWork;
class QCheckBox;
class CDateField;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "Search Messages": a copy of the folder tree with check boxes, the search
// fields, and the results of a search over the checked folders' messages (or,
// after a Deep scan, over the carved items).
//
// A search holds the frame's busy flag from Find until its worker's last
// step, which runs on the UI thread: Stop only asks the worker to end, and
// Find and Close are refused until that last step has run, so there is never
// more than one worker and it never outlives the dialog. The worker gets a
// copy of the criteria and of the checked folders, taken at Find; it touches
// no control: the results reach the list in batches on the UI thread.
class CQuarvSearchMessageDlg : public QDialog, public platform::MessageTarget {
    Q_OBJECT
public:
    CQuarvSearchMessageDlg(CMainFrame& frame, CRecoveryWork& work);
    ~CQuarvSearchMessageDlg() override;

    platform::LRESULT Send(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override;

    void StartMessageSearch();  // Find
    void ClearSearch();
    void StopSearch();
    void EnableSearchControls(int enable, int enableStop);
    void reject() override;  // the close box

    // What Find would search for, as the controls hold it now.
    MessageSearchCriteria CurrentCriteria() const;
    // The picker's date with the time of day it holds (the time the dialog opened).
    QTime PickerTime() const { return m_pickerTime; }
    bool Searching() const { return m_searching; }

    CFolderTreeCtrl* Tree() const { return m_tree; }
    QLineEdit* FromEdit() const { return m_from; }
    QLineEdit* ToEdit() const { return m_to; }
    QLineEdit* SubjectEdit() const { return m_subject; }
    QPushButton* FindButton() const { return m_find; }
    QPushButton* ClearButton() const { return m_clear; }
    QPushButton* StopButton() const { return m_stop; }
    QCheckBox* BeforeCheck() const { return m_beforeCheck; }
    CDateField* BeforeDate() const { return m_beforeDate; }
    QCheckBox* AfterCheck() const { return m_afterCheck; }
    CDateField* AfterDate() const { return m_afterDate; }
    QCheckBox* AttachmentCheck() const { return m_attachmentCheck; }
    CQuarvSearchListCtrl* List() const { return m_list; }
    QLabel* StatusLine() const { return m_status; }
    QProgressBar* Progress() const { return m_progress; }

protected:
    platform::LRESULT HandleMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void CopyTreeLevel(HTREEITEM source, HTREEITEM destination);
    // The search over the checked folders (Standard, Advanced).
    void MessageSearchThread(PstClass& reader, MessageSearchMatcher matcher, std::vector<SearchedFolder> folders);
    // The search over the carved items (Deep).
    void CarvedItemSearchThread(PstClass& reader, MessageSearchMatcher matcher);
    // A worker's walk with the sink that hands its rows over, then its last step.
    void RunSearchWalk(const std::function<void(MessageSearchSink&)>& walk);
    // The rows found and the share handled, on the UI thread.
    void ShowResults(std::vector<SearchResultRow>&& rows, int permille);
    // The worker's last step, on the UI thread.
    void SearchFinished();
    void PreviewResult(int row);
    void ShowResultMenu();

    CMainFrame& m_frame;
    CRecoveryWork& m_work;
    CFolderTreeCtrl* m_tree;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_subject;
    QPushButton* m_find;
    QPushButton* m_clear;
    QPushButton* m_stop;
    QCheckBox* m_beforeCheck;
    CDateField* m_beforeDate;
    QCheckBox* m_afterCheck;
    CDateField* m_afterDate;
    QCheckBox* m_attachmentCheck;
    CQuarvSearchListCtrl* m_list;
    QLabel* m_status;
    QProgressBar* m_progress;
    QTime m_pickerTime;
    // The main tree's message counts of the copied folders (progress only).
    std::unordered_map<HTREEITEM, std::uint64_t> m_itemCounts;
    CWorkerThread m_worker;
    bool m_searching = false;  // UI thread: a search of this dialog has begun and not ended
};
