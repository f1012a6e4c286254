#include "ui/probe/window_probe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QLabel>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEnginePage>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "platform/prompter.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/static_viewer.h"
#include "ui/controls/web_browser.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_frame.h"
#include "ui/qt_strings.h"
#include "ui/recovery_work.h"
#include "ui/ribbon_bar.h"

namespace {

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString OneLine(QString s) {
    for (QChar& c : s)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return s;
}

qsizetype Readable(const QString& text) { return text.trimmed().size(); }

// The part of `rect` (in `w`'s coordinates) that its window shows: cut by
// every widget it lies in, up to the window; in the window's coordinates.
QRect RectInView(const QWidget* w, QRect rect) {
    for (const QWidget* c = w; c; c = c->parentWidget()) {
        rect &= c->rect();
        if (c->isWindow()) break;
        rect.translate(c->pos());
    }
    return rect;
}

// Message boxes go to the caller and get their first button: a user who
// wants the run to go on. Workers raise boxes too, hence the lock.
class ProbePrompter : public platform::Prompter {
public:
    explicit ProbePrompter(std::function<void(const QString&)> onBox) : m_onBox(std::move(onBox)) {}
    platform::MbAnswer Ask(const CString& text, const CString&, platform::MbIcon, platform::MbButtons buttons) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_texts.push_back(ToQString(text));
            if (m_texts.back().startsWith(QStringLiteral("Scanning process aborted"))) m_aborted = m_texts.back();
        }
        const bool yesNo = buttons == platform::MbButtons::YesNo || buttons == platform::MbButtons::YesNoCancel;
        return yesNo ? platform::MbAnswer::Yes : platform::MbAnswer::Ok;
    }
    // Hands the boxes raised so far to the caller, on the caller's thread.
    void Deliver() {
        std::vector<QString> texts;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            texts.swap(m_texts);
        }
        if (m_onBox)
            for (const QString& t : texts) m_onBox(t);
    }

    // The scan's closing box when it says the scan was aborted.
    QString Aborted() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_aborted;
    }

private:
    std::function<void(const QString&)> m_onBox;
    std::mutex m_mutex;
    QString m_aborted;
    std::vector<QString> m_texts;
};

// The page's text as the web view has it now.
QString PageText(QWebEnginePage* page) {
    QString text;
    bool done = false;
    page->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    SpinUntil([&] { return done; }, 10000);
    return text;
}

// Runs `script` on the settings dialog once it is up.
void WhenDialogShown(const std::function<void(CQuarvFileSettingDlg&)>& script) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, script] {
        auto* dlg = qobject_cast<CQuarvFileSettingDlg*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        script(*dlg);
    });
    timer->start();
}

// The dialog's index of an encoding setting (the list's order differs).
int EncodingIndex(int encoding) {
    static const int kEncodingOfIndex[] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i)
        if (kEncodingOfIndex[i] == encoding) return i;
    return -1;
}

std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

std::string FormatProbeLine(const WindowProbeLine& l) {
    // CHARS stays one number whatever shows: with two panes, both together
    // (a pane is shown only when it has text, so rich+text means both do).
    const QString chars = QString::number(l.chars);
    return QStringLiteral("preview\t%1\t%2\t%3\t%4\t%5")
        .arg(OneLine(l.folderPath), OneLine(l.row), OneLine(l.subject), l.shown, chars)
        .toStdString();
}

std::string FormatProbeNotes(const WindowProbeLine& l) {
    std::string out;
    for (const QString& note : l.notes)
        out += QStringLiteral("note\t%1\t%2\t%3\n").arg(OneLine(l.folderPath), OneLine(l.row), OneLine(note)).toStdString();
    return out;
}

std::string FormatProbeView(const WindowProbeLine& l) {
    return QStringLiteral("view\t%1\t%2\t%3\t%4\t%5\t%6\n")
        .arg(OneLine(l.folderPath), OneLine(l.row))
        .arg(l.notesInView)
        .arg(l.notes.size())
        .arg(l.bodyPx)
        .arg(l.stripPx)
        .toStdString();
}

WindowProbeLine ProbeViewer(CQuarvStaticViewer& viewer) {
    WindowProbeLine line;
    line.shown = QStringLiteral("none");
    line.notes = viewer.Notes();
    for (const QLabel* note : viewer.NoteLabels())
        if (note->isVisible() && RectInView(note, note->rect()).size() == note->size()) ++line.notesInView;
    line.bodyPx = std::max(0, RectInView(&viewer, viewer.BodyArea()).height());
    line.stripPx = viewer.HeaderStrip()->verticalScrollBar()->value();
    QSplitter* panes = viewer.Panes();
    // The viewer's own child under a point, or the splitter's child (a pane
    // or the handle between two).
    auto paneAt = [&](QPoint point) {
        QWidget* w = viewer.childAt(point);
        while (w && w->parentWidget() != &viewer && w->parentWidget() != panes) w = w->parentWidget();
        return w;
    };
    // What a pane is called and the text a user can read in it; empty name:
    // not one of the viewer's panes.
    auto read = [&](QWidget* w, QString& name, qsizetype& chars) {
        if (viewer.Browser() && w == viewer.Browser()->Widget()) {
            name = QStringLiteral("page");
            if (auto* web = dynamic_cast<CQuarvelWebBrowser*>(viewer.Browser())) chars = Readable(PageText(web->page()));
        } else if (w == viewer.RichEdit()) {
            name = QStringLiteral("rich");
            chars = Readable(viewer.RichEdit()->toPlainText());
        } else if (w == viewer.Edit()) {
            name = QStringLiteral("text");
            chars = Readable(viewer.Edit()->toPlainText());
        } else if (w == viewer.PropList()) {
            name = QStringLiteral("list");
            QStringList rows;
            QTreeWidget* list = viewer.PropList();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                rows << list->topLevelItem(i)->text(0) + QLatin1Char('\t') + list->topLevelItem(i)->text(1);
            chars = Readable(rows.join(QLatin1Char('\n')));
        }
    };
    QWidget* at = paneAt(viewer.BodyArea().center());
    if (!at) return line;
    if (at != panes && at->parentWidget() != panes) {
        QString name;
        read(at, name, line.chars);
        if (!name.isEmpty()) line.shown = name;
        return line;
    }
    // The splitter: each pane of it that is on top at its own centre, left
    // to right.
    QStringList names;
    for (int i = 0; i < panes->count(); ++i) {
        QWidget* pane = panes->widget(i);
        if (!pane->isVisible() || paneAt(pane->mapTo(&viewer, pane->rect().center())) != pane) continue;
        QString name;
        qsizetype chars = 0;
        read(pane, name, chars);
        if (name.isEmpty()) continue;
        names << name;
        line.paneChars.push_back(chars);
        line.chars += chars;
    }
    if (!names.isEmpty()) line.shown = names.join(QLatin1Char('+'));
    if (line.paneChars.size() < 2) line.paneChars.clear();
    return line;
}

bool RunWindowProbe(const WindowProbeOptions& options, const std::function<void(const WindowProbeLine&)>& onLine,
                    const std::function<void(const QString&)>& onBox, QString& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path storePath = fs::absolute(options.store, ec);
    if (ec || !fs::is_regular_file(storePath, ec)) {
        error = QStringLiteral("no store at ") + QString::fromStdString(options.store);
        return false;
    }
    // A work folder of our own: the run's temporary folder and settings, and
    // a link named .ost for a store whose name the Open dialog would refuse.
    std::string pattern = (fs::path(tempfolder::SystemTempFolder()) / "window-probe-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = QStringLiteral("cannot make a work folder");
        return false;
    }
    const fs::path work(pattern);
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);  // removes the link, never what it points to
        }
    } cleanup{work};
    fs::create_directory(work / "tmp", ec);
    fs::path openPath = storePath;
    if (LowerExtension(storePath.string()) != ".ost") {
        openPath = work / (storePath.filename().string() + ".ost");
        fs::create_symlink(storePath, openPath, ec);
        if (ec) {
            error = QStringLiteral("cannot link the store: ") + QString::fromStdString(ec.message());
            return false;
        }
    }

    RunSettings settings;
    // The window's temporary folder is the probe's own from the start, not
    // the user's default one: a window the user has open keeps its files
    // while the probe runs, and the probe's wipes reach only its own.
    settings.SetTempPath(platform::Utf8ToUtf16((work / "tmp").string()));
    BusyFlag busy;
    ProbePrompter prompter(onBox);
    const QString storeChoice = QString::fromStdString(openPath.string());
    const QString tempChoice = QString::fromStdString((work / "tmp").string());
    auto recovery = std::make_unique<CRecoveryWork>(
        CQuarvFileSettingDlg::Choosers{[storeChoice](QWidget*) { return storeChoice; },
                                       [tempChoice](QWidget*, const QString&) { return tempChoice; }},
        [](QWidget*, const FileChoice&) { return QString(); });
    FrameOptions frameOptions;
    frameOptions.showSplash = false;
    frameOptions.openExternal = false;
    frameOptions.openUrl = [](const QUrl&) { return true; };
    frameOptions.prompter = &prompter;
    frameOptions.settingsFile = QString::fromStdString((work / "settings.ini").string());
    frameOptions.hooks = recovery.get();
    auto frame = std::make_unique<CMainFrame>(settings, busy, frameOptions);
    frame->resize(options.width, options.height);
    frame->show();
    SpinUntil([&] { return frame->isVisible(); }, 5000);

    // Open, as a user does it: browse for the store (Auto Detect runs), pick
    // the temporary folder, the mode and, when given, the file type and the
    // encoding; OK.
    bool dialogRefused = false;
    WhenDialogShown([&](CQuarvFileSettingDlg& dlg) {
        QTest::mouseClick(dlg.BrowseStoreButton(), Qt::LeftButton);
        QTest::mouseClick(dlg.BrowseTempButton(), Qt::LeftButton);
        dlg.ModeList()->setCurrentIndex(options.mode - 1);
        if (options.fileType > 0 || options.encoding >= 0) {
            dlg.AutoDetectCheck()->setChecked(false);
            if (options.fileType > 0) dlg.FileTypeList()->setCurrentIndex(options.fileType - 1);
            if (options.encoding >= 0) dlg.EncodingList()->setCurrentIndex(EncodingIndex(options.encoding));
        }
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        if (dlg.isVisible()) {
            dialogRefused = true;
            QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        }
    });
    QTest::mouseClick(frame->Ribbon()->Button(ID_START_RECOVERY), Qt::LeftButton);
    const int kScanMs = 30 * 60 * 1000;
    SpinUntil([&] { return !busy.IsOperationActive() && !QApplication::activeModalWidget(); }, kScanMs);
    prompter.Deliver();
    if (dialogRefused) {
        error = QStringLiteral("the Open dialog refused the settings");
        return false;
    }
    if (busy.IsOperationActive()) {
        error = QStringLiteral("the scan did not end");
        return false;
    }
    if (!prompter.Aborted().isEmpty()) {
        error = prompter.Aborted();
        return false;
    }

    if (frame->m_pFolderTree->Model().Roots().empty()) {
        error = QStringLiteral("the scan shows no folders");
        return false;
    }
    ProbeFrame(
        *frame, busy, options.rows,
        [&](const WindowProbeLine& line, const GridRow&) {
            onLine(line);
            if (options.scrollStrip) {
                QScrollBar* bar = frame->m_pViewer->HeaderStrip()->verticalScrollBar();
                bar->setValue(bar->maximum());
            }
        },
        [&] { prompter.Deliver(); },
        {QString::fromStdString(openPath.string()), QString::fromStdString(storePath.filename().string())});
    prompter.Deliver();
    frame.reset();
    recovery.reset();
    return true;
}

void ProbeFrame(CMainFrame& frame, BusyFlag& busy, long rowsPerFolder,
                const std::function<void(const WindowProbeLine&, const GridRow&)>& onRow,
                const std::function<void()>& afterStep, const std::pair<QString, QString>& storeLabel) {
    CFolderTreeCtrl* tree = frame.m_pFolderTree;
    std::vector<std::pair<HTREEITEM, QString>> folders;  // tree order, with their paths
    std::function<void(HTREEITEM, const QString&)> walk = [&](HTREEITEM item, const QString& parent) {
        const QString path = parent.isEmpty() ? ToQString(item->text) : parent + QLatin1Char('/') + ToQString(item->text);
        folders.emplace_back(item, path);
        for (const auto& c : item->children) walk(c.get(), path);
    };
    for (const auto& r : tree->Model().Roots()) {
        // The store's own item is labelled with the path it was opened by.
        if (!storeLabel.first.isEmpty() && ToQString(r->text) == storeLabel.first) {
            folders.emplace_back(r.get(), storeLabel.second);
            for (const auto& c : r->children) walk(c.get(), storeLabel.second);
        } else {
            walk(r.get(), {});
        }
    }
    CQuarvStaticViewer* viewer = frame.m_pViewer;
    auto* web = dynamic_cast<CQuarvelWebBrowser*>(viewer->Browser());
    const int kStepMs = 5 * 60 * 1000;
    CQuarvGridCtrl* grid = frame.m_pGrid;
    for (const auto& [folder, path] : folders) {
        // A click on the folder's label, as a user clicks it.
        tree->scrollTo(tree->QtModel()->IndexOf(folder));
        const QRect label = tree->LabelRect(folder);
        if (!label.isValid()) continue;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, label.center());
        SpinUntil([&] { return !busy.IsOperationActive(); }, kStepMs);
        if (afterStep) afterStep();
        if (frame.m_hCurFolderItem != folder) continue;

        const int shownRows = grid->model()->rowCount();
        const int rows = rowsPerFolder < 0 ? shownRows : static_cast<int>(std::min<long>(rowsPerFolder, shownRows));
        for (int d = 0; d < rows; ++d) {
            const long row = grid->RowAtDisplay(d);
            if (row < 0) continue;
            const QModelIndex cell = grid->model()->index(d, 4);
            grid->scrollTo(cell);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            SpinUntil([&] { return !busy.IsOperationActive(); }, kStepMs);
            // A page loads after the preview has handed it over: wait until
            // the web view has stopped loading for a moment.
            if (viewer->ShownBody() == CQuarvStaticViewer::Body::Page && web) {
                for (int quiet = 0; quiet < 3;) {
                    if (!SpinUntil([&] { return !web->page()->isLoading(); }, 30000)) break;
                    Spin(30);
                    quiet = web->page()->isLoading() ? 0 : quiet + 1;
                }
            }
            if (afterStep) afterStep();
            WindowProbeLine line = ProbeViewer(*viewer);
            line.folderPath = path;
            const GridRow& r = grid->Row(static_cast<std::size_t>(row));
            line.row = ToQString(r.cells[0].text);
            line.subject = ToQString(r.cells[4].text);
            onRow(line, r);
        }
    }
    SpinUntil([&] { return !busy.IsOperationActive(); }, kStepMs);
}
