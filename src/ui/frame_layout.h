#pragma once
#include <QProxyStyle>

class QDockWidget;
class QHeaderView;
class QMainWindow;
class QSettings;

// The window's style: Fusion, with the separators between the panes wide
// enough to be found and dragged (Fusion's are one or two pixels).
class FrameStyle : public QProxyStyle {
public:
    FrameStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    static constexpr int kSeparatorWidth = 7;
};

// The main window's layout as the user leaves it: the window's place and
// size, the panes' sizes and the grid's column widths are kept in the
// settings and restored at the next start. When the window's height changes,
// the output pane keeps its share of the height, so neither the grid nor the
// File Viewer is squeezed to nothing in a small window.
class FrameLayout {
public:
    FrameLayout(QMainWindow& window, QDockWidget& outputDock, QHeaderView& gridHeader);

    // True when a saved window geometry was restored.
    bool Restore(QSettings& store);
    void Save(QSettings& store) const;
    // After the user dragged a separator: the output pane's new share.
    void TakeShareFromPanes();
    // After the window was resized: the output pane gets its share again.
    void WindowResized();
    double OutputShare() const { return m_outputShare; }

private:
    int StackHeight() const;

    QMainWindow& m_window;
    QDockWidget& m_outputDock;
    QHeaderView& m_gridHeader;
    double m_outputShare = 0.4;
};
