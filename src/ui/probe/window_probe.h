#pragma once
// What the window shows a user, item by item: the store opened in the real
// main frame through the Open dialog, every folder of the tree clicked in
// tree order, every row of its grid clicked, and what the File Viewer then
// shows on top at the centre of its body area. window-probe prints it; the
// window tests check it.
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct WindowProbeOptions {
    std::string store;
    int mode = 1;       // 1 standard, 2 advanced, 3 deep
    int fileType = 0;   // 1 ANSI, 2 Unicode; 0: as the dialog detects it
    int encoding = -1;  // 0 none, 1 compressible, 2 high, 3 deflect; -1: detected
    long rows = -1;     // the first rows of each folder; -1: all
    int width = 1400, height = 900;  // the main window's size
    // After each row's lines, the header strip is scrolled to its end, as a
    // user reading the notes does; the next preview must start at its top.
    bool scrollStrip = false;
};

struct WindowProbeLine {
    QString folderPath;  // the tree's labels from the top-level item down, joined with "/"
                         // (the store's item as the store's file name)
    QString row;         // the row's S.No. (1-based)
    QString subject;     // the row's Subject cell
    QString shown;       // page, text, rich, list or none; two panes side by side
                         // as LEFT+RIGHT (rich+text, rich+list)
    qsizetype chars = 0; // the readable text's length there, blanks at both ends not
                         // counted (both panes together when two show)
    std::vector<qsizetype> paneChars;  // two panes: each one's, left first
    // The viewer's notes above the body (a damaged item, what a Deep scan did
    // not recover, an unreadable row), each whole, in the order shown.
    QStringList notes;
    // How many of the notes lie wholly inside what the window shows of the
    // File Viewer, as drawn; the height of the body area in view; and the
    // header strip's scroll offset, each as the preview was shown.
    int notesInView = 0;
    int bodyPx = 0;
    int stripPx = 0;
};

// The preview line as window-probe prints it (tabs and line breaks inside a
// field become blanks; with two panes SHOWN is LEFT+RIGHT and CHARS the two
// panes' lengths added, one number).
std::string FormatProbeLine(const WindowProbeLine& line);
// The note lines that follow it, one per note the viewer shows:
// note<TAB>FOLDER PATH<TAB>ROW<TAB>TEXT, each ending in a line break; empty
// when the viewer shows none.
std::string FormatProbeNotes(const WindowProbeLine& line);
// The view line that follows the notes:
// view<TAB>FOLDER PATH<TAB>ROW<TAB>NOTES IN VIEW<TAB>NOTES<TAB>BODY PX<TAB>STRIP PX,
// ending in a line break.
std::string FormatProbeView(const WindowProbeLine& line);

// Runs the probe; a QApplication must exist. `onLine` gets each row as its
// preview has shown; `onBox` each message box the window raised (answered
// with its first button). False, with `error` said, when the store could not
// be opened.
bool RunWindowProbe(const WindowProbeOptions& options, const std::function<void(const WindowProbeLine&)>& onLine,
                    const std::function<void(const QString&)>& onBox, QString& error);

// Walks a window whose store is open: each folder of the tree clicked in
// tree order, then each of its first `rowsPerFolder` rows (-1: all) in the
// order shown. `onRow` gets each row's line and the grid row it is of;
// `afterStep` runs after every click has been handled. A top-level item
// labelled `storeLabel.first` (the path the store was opened by) is written
// as `storeLabel.second` in the folder paths.
class CMainFrame;
class BusyFlag;
struct GridRow;
void ProbeFrame(CMainFrame& frame, BusyFlag& busy, long rowsPerFolder,
                const std::function<void(const WindowProbeLine&, const GridRow&)>& onRow,
                const std::function<void()>& afterStep = {},
                const std::pair<QString, QString>& storeLabel = {});

// What the viewer of a main frame shows at the centre of its body area, and
// the length of the text there (a page's text is taken as it is now); its
// notes, how many of them are in view, the body's height in view and the
// strip's scroll offset.
class CQuarvStaticViewer;
WindowProbeLine ProbeViewer(CQuarvStaticViewer& viewer);
