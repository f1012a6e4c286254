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
// File Viewer is squeezed to nothing in a small window. The folder pane keeps
// the width the user gave it while the window is at least as wide as it was
// then; in a narrower window it keeps its share of that width, so the grid
// keeps room for its columns.
class FrameLayout {
public:
    FrameLayout(QMainWindow& window, QDockWidget& outputDock, QHeaderView& gridHeader,
                QDockWidget* folderDock = nullptr);

    // True when a saved window geometry was restored.
    bool Restore(QSettings& store);
    void Save(QSettings& store) const;
    // After the user dragged a separator: the output pane's new share, the
    // folder pane's new width and the window's width with it.
    void TakeShareFromPanes();
    // After the window was resized: the output pane gets its share again,
    // the folder pane its width (or its share of it in a narrower window).
    void WindowResized();
    double OutputShare() const { return m_outputShare; }
    // The folder pane's width as the user left it and the window's width then
    // (0: not known yet).
    int FolderWidth() const { return m_folderWidth; }
    int FolderWindowWidth() const { return m_folderWindowWidth; }

private:
    int StackHeight() const;
    bool FolderDocked() const;

    QMainWindow& m_window;
    QDockWidget& m_outputDock;
    QHeaderView& m_gridHeader;
    QDockWidget* m_folderDock;
    double m_outputShare = 0.4;
    int m_folderWidth = 0;
    int m_folderWindowWidth = 0;
};
