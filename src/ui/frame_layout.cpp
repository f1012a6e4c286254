/*
 * Keeps the main window's layout across runs and resizes: geometry, dock state, grid columns, the
 * output pane's share of the stacked height, and the folder pane's width paired with the window
 * width it had. Restore and Save move these through QSettings. TakeShareFromPanes records what the
 * user set by dragging, and WindowResized applies it back, scaling the folder pane and giving the
 * output pane its share. FrameStyle gives dock separators and splitter handles one width.
 */
#include "ui/frame_layout.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace {

// Keys under which the layout is stored in QSettings.
const char kGeometryKey[] = "Layout/WindowGeometry";
const char kStateKey[] = "Layout/WindowState";
const char kColumnsKey[] = "Layout/GridColumns";
const char kShareKey[] = "Layout/OutputShare";
const char kFolderWidthKey[] = "Layout/FolderWidth";
const char kFolderWindowWidthKey[] = "Layout/FolderWindowWidth";
// Bumped when the panes change, so a state saved by another layout is not
// applied to this one.
constexpr int kStateVersion = 1;
// Neither pane is given less than this share of the height.
constexpr double kMinShare = 0.15;
// The output pane never takes more than this, so the grid keeps at least 15%.
constexpr double kMaxShare = 0.85;

}  // namespace

// Metrics not overridden below come from Fusion.
FrameStyle::FrameStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int FrameStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        case PM_DockWidgetSeparatorExtent:
        case PM_SplitterWidth:
            return kSeparatorWidth;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

FrameLayout::FrameLayout(QMainWindow& window, QDockWidget& outputDock, QHeaderView& gridHeader,
                         QDockWidget* folderDock)
    : m_window(window), m_outputDock(outputDock), m_gridHeader(gridHeader), m_folderDock(folderDock) {}

// A null folder dock, a floating one, or one outside the left area counts as not docked.
bool FrameLayout::FolderDocked() const {
    return m_folderDock && !m_folderDock->isFloating() &&
           m_window.dockWidgetArea(m_folderDock) == Qt::LeftDockWidgetArea;
}

bool FrameLayout::Restore(QSettings& store) {
    const bool geometry = m_window.restoreGeometry(store.value(QLatin1String(kGeometryKey)).toByteArray());
    // A state saved under another kStateVersion is refused, leaving the current dock layout.
    m_window.restoreState(store.value(QLatin1String(kStateKey)).toByteArray(), kStateVersion);
    m_gridHeader.restoreState(store.value(QLatin1String(kColumnsKey)).toByteArray());
    bool ok = false;
    const double share = store.value(QLatin1String(kShareKey)).toDouble(&ok);
    // A stored 0.95 becomes 0.85; a missing, non-numeric or infinite value keeps the current
    // share.
    if (ok && std::isfinite(share)) m_outputShare = std::clamp(share, kMinShare, kMaxShare);
    bool widthOk = false, windowOk = false;
    const int width = store.value(QLatin1String(kFolderWidthKey)).toInt(&widthOk);
    const int windowWidth = store.value(QLatin1String(kFolderWindowWidthKey)).toInt(&windowOk);
    // Only a pair that makes sense: a pane narrower than its window.
    if (widthOk && windowOk && width > 0 && windowWidth > width) {
        m_folderWidth = width;
        m_folderWindowWidth = windowWidth;
    }
    // Only the geometry's success is reported.
    return geometry;
}

void FrameLayout::Save(QSettings& store) const {
    store.setValue(QLatin1String(kGeometryKey), m_window.saveGeometry());
    store.setValue(QLatin1String(kStateKey), m_window.saveState(kStateVersion));
    store.setValue(QLatin1String(kColumnsKey), m_gridHeader.saveState());
    store.setValue(QLatin1String(kShareKey), m_outputShare);
    // The width the user gave the pane, not one it was narrowed to.
    int width = m_folderWidth, windowWidth = m_folderWindowWidth;
    // With no width remembered, the docked pane's present width is saved instead.
    if (width == 0 && FolderDocked()) {
        width = m_folderDock->width();
        windowWidth = m_window.width();
    }
    if (width > 0 && windowWidth > width) {
        store.setValue(QLatin1String(kFolderWidthKey), width);
        store.setValue(QLatin1String(kFolderWindowWidthKey), windowWidth);
    }
}

int FrameLayout::StackHeight() const {
    const QWidget* central = m_window.centralWidget();
    return (central ? central->height() : 0) + m_outputDock.height();
}

void FrameLayout::TakeShareFromPanes() {
    if (FolderDocked() && m_window.width() > m_folderDock->width()) {
        m_folderWidth = m_folderDock->width();
        m_folderWindowWidth = m_window.width();
    }
    // Only a pane docked below the grid shares its height.
    if (m_outputDock.isFloating() || m_window.dockWidgetArea(&m_outputDock) != Qt::BottomDockWidgetArea) return;
    const int stack = StackHeight();
    if (stack <= 0) return;
    // For example, an output pane 200 high in a stack of 800 gives 0.25; 50 of 800 (0.0625) is
    // raised to 0.15.
    m_outputShare = std::clamp(static_cast<double>(m_outputDock.height()) / stack, kMinShare, kMaxShare);
}

void FrameLayout::WindowResized() {
    if (FolderDocked() && m_folderWidth > 0 && m_folderWindowWidth > 0) {
        // Scale never passes 1: a remembered 300 at window 1200 becomes 225 at window 900, but
        // stays 300 at window 1500.
        const double scale = std::min(1.0, static_cast<double>(m_window.width()) / m_folderWindowWidth);
        const int width = std::max(1, static_cast<int>(std::lround(m_folderWidth * scale)));
        if (width != m_folderDock->width()) m_window.resizeDocks({m_folderDock}, {width}, Qt::Horizontal);
    }
    if (m_outputDock.isFloating() || m_window.dockWidgetArea(&m_outputDock) != Qt::BottomDockWidgetArea) return;
    const int stack = StackHeight();
    if (stack <= 0) return;
    // For example, a stack of 800 with share 0.25 gives the output pane 200.
    m_window.resizeDocks({&m_outputDock}, {static_cast<int>(std::lround(stack * m_outputShare))}, Qt::Vertical);
}
