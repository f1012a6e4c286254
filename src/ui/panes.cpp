/*
 * Builds the pane widgets the main window places: the status bar with its progress bar, the
 * caption line, the framed folder pane around the tree, the log list and the output pane's two
 * tabs. Each constructor sets object names, frames and policies once; only the status bar and the
 * folder pane lay out a child again, in their resize handlers. The output pane takes ownership of
 * the preview browser and hands it to the viewer it creates.
 */
#include "ui/panes.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/icons.h"

// --- CRibbonStatusBarCls --------------------------------------------------------

CRibbonStatusBarCls::CRibbonStatusBarCls(QWidget* parent) : QStatusBar(parent) {
    // The progress bar is a member, not a heap child; it starts with an empty rectangle and gets
    // its place only on the first resize.
    m_wndProgress.setParent(this);
    m_wndProgress.setObjectName(QStringLiteral("progress"));
    m_wndProgress.setTextVisible(false);
    m_wndProgress.setGeometry(QRect());
    m_wndProgress.show();
    setSizeGripEnabled(false);
}

void CRibbonStatusBarCls::resizeEvent(QResizeEvent* e) {
    QStatusBar::resizeEvent(e);
    const int cx = e->size().width();
    // For a bar 800 pixels wide the progress bar spans x 250 to 550 (width 300); at 400 pixels
    // qMax keeps the width at 0 rather than negative.
    m_wndProgress.setGeometry(250, 3, qMax(0, cx - 500), 17);
}

// --- CCaptionBar ----------------------------------------------------------------

CCaptionBar::CCaptionBar(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("captionBar"));
    setTextFormat(Qt::PlainText);  // captions carry store paths and folder names
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMargin(4);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // Ignored horizontally, so a long path in the caption cannot widen the main window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// --- CFileView ------------------------------------------------------------------

CFileView::CFileView(QWidget* parent) : QWidget(parent) {
    m_tree = new CFolderTreeCtrl(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->InitTree(1, 1);
    m_tree->SetPropagateChecks(1);
    m_tree->SetShowImages(1);
    m_tree->SetLocked(0);
    setFocusPolicy(Qt::StrongFocus);
}

void CFileView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The one-pixel inset leaves the edge free for the outline paintEvent draws.
    m_tree->setGeometry(rect().adjusted(1, 1, -1, -1));
}

void CFileView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    // Shrinking the rectangle by one keeps the outline's right and bottom lines inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Focus given to the pane goes on to the tree, which handles the keys.
void CFileView::focusInEvent(QFocusEvent*) { m_tree->setFocus(); }

// --- CQuarvListCtrl -------------------------------------------------------------

CQuarvListCtrl::CQuarvListCtrl(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("logList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
}

void CQuarvListCtrl::AppendLine(const QString& text) {
    addItem(text);  // list items draw their text plainly
    // Keeps the newest line in view as lines arrive.
    scrollToBottom();
}

// --- COutputWnd -----------------------------------------------------------------

COutputWnd::COutputWnd(std::unique_ptr<PreviewBrowser> browser, QWidget* parent) : QWidget(parent) {
    m_wndTabs = new CTabWnd(this);
    m_wndTabs->setObjectName(QStringLiteral("outputTabs"));
    m_wndTabs->setDocumentMode(true);
    // The log and viewer start without a parent; addTab and setWidget reparent them, so the tab
    // widget owns them.
    m_wndLog = new CQuarvListCtrl;
    m_wndViewer = new CQuarvStaticViewer(std::move(browser));
    m_wndViewer->setObjectName(QStringLiteral("viewer"));
    m_wndViewer->setWindowTitle(QStringLiteral("Preview"));
    // The pane is never lower than the viewer's minimum (the body's floor
    // and a line of notes), whatever height the window or a remembered
    // layout gives it: the body stays in view, not scrolled away in the tab.
    auto* viewerScroll = new QScrollArea;
    viewerScroll->setObjectName(QStringLiteral("viewerScroll"));
    viewerScroll->setFrameShape(QFrame::NoFrame);
    viewerScroll->setWidgetResizable(true);
    viewerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewerScroll->setWidget(m_wndViewer);
    viewerScroll->setMinimumHeight(m_wndViewer->minimumHeight());
    m_wndTabs->addTab(m_wndLog, icons::TabImage(1), QStringLiteral("Log Window"));
    m_wndTabs->addTab(viewerScroll, icons::TabImage(0), QStringLiteral("File Viewer"));
    // The log tab is shown first; the viewer tab is selected elsewhere when there is a preview.
    m_wndTabs->setCurrentIndex(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_wndTabs);
}
