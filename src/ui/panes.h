#pragma once
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <map>
#include <memory>

#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/static_viewer.h"

// The status bar with its progress bar, placed from x = 250 to 250 pixels
// short of the right edge, so that it has no width on a bar narrower than 500.
class CRibbonStatusBarCls : public QStatusBar {
    Q_OBJECT
public:
    explicit CRibbonStatusBarCls(QWidget* parent = nullptr);
    QProgressBar m_wndProgress;
    int m_bProgressCreated = 1;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent*) override {}
};

// One line of text under the ribbon.
class CCaptionBar : public QLabel {
    Q_OBJECT
public:
    explicit CCaptionBar(QWidget* parent = nullptr);
};

// The folder pane: the folder tree, inset by one pixel and framed.
class CFileView : public QWidget {
    Q_OBJECT
public:
    explicit CFileView(QWidget* parent = nullptr);
    CFolderTreeCtrl* Tree() const { return m_tree; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override {}

private:
    CFolderTreeCtrl* m_tree;
};

class CTabWnd : public QTabWidget {
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;

protected:
    void contextMenuEvent(QContextMenuEvent*) override {}
};

class CQuarvListCtrl : public QListWidget {
    Q_OBJECT
public:
    explicit CQuarvListCtrl(QWidget* parent = nullptr);
    // Inserts a line as the last row; the text is shown as it is.
    void AppendLine(const QString& text);
};

// The output pane: the "Log Window" and "File Viewer" tabs.
class COutputWnd : public QWidget {
    Q_OBJECT
public:
    COutputWnd(std::unique_ptr<PreviewBrowser> browser, QWidget* parent = nullptr);
    CTabWnd* Tabs() const { return m_wndTabs; }
    CQuarvListCtrl* LogList() const { return m_wndLog; }
    CQuarvStaticViewer* Viewer() const { return m_wndViewer; }

protected:
    void contextMenuEvent(QContextMenuEvent*) override {}

private:
    CTabWnd* m_wndTabs;
    CQuarvListCtrl* m_wndLog;
    CQuarvStaticViewer* m_wndViewer;
};
