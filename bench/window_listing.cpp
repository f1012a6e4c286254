// The window on a large store, offscreen, driven as a user drives it: Open
// (Standard) through the settings dialog, then a click on the folder that
// holds the most items, each timed until the window is idle again with
// every row in the grid. Beside it, in the same process and on the same
// reader, the listing of that folder as ostdump --items lists it (each row
// turned into its item line), before and after the click.
//
//   window_listing STORE
//
// Prints one "name<TAB>value" line each: open_s, click_s, folder, rows,
// core_list_s (the faster of the two core listings), core_rows. A listing
// still running after OSTR_BENCH_LIMIT seconds (default 3600) is stopped:
// click_s is then the limit with a "+", rows the rows shown by then.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "gui/gui_support.h"
#include "platform/codepage.h"
#include "platform/prompter.h"
#include "scan/folder_listing.h"
#include "store/pst_class.h"
#include "ui/application.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_frame.h"
#include "ui/recovery_work.h"

namespace {

// The item lines ostdump --items prints for a folder, made and dropped.
class LineSink : public FolderListingSink {
public:
    std::size_t AddSummaryRow(const SummaryFields& s, int) override {
        line = "item\t" + platform::Utf16ToUtf8(s.messageClass) + "\t" + platform::Utf16ToUtf8(s.from) + "\t" +
               platform::Utf16ToUtf8(s.subject) + "\t" + platform::Utf16ToUtf8(s.deliveryTime) + "\n";
        bytes += line.size();
        return ++rows;
    }
    void Progress(std::uint64_t) override {}
    std::string line;
    std::size_t rows = 0;
    std::size_t bytes = 0;
};

bool WaitIdle(const BusyFlag& busy, int seconds = 3600) {
    return guitest::SpinUntil([&] { return !busy.IsOperationActive(); }, seconds * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_listing STORE\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareApplication();
    QCoreApplication::setOrganizationName(QStringLiteral("ost-recovery-bench"));
    QApplication app(argc, argv);
    char tmpl[] = "/tmp/ostr-window-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    std::filesystem::create_directory(dir + "/tmp");
    // The window opens .ost files only: a store of another name is reached
    // through a link.
    std::string path = argv[1];
    if (std::filesystem::path(path).extension() != ".ost") {
        std::filesystem::create_symlink(std::filesystem::absolute(path), dir + "/store.ost");
        path = dir + "/store.ost";
    }
    const QString store = QString::fromStdString(path);

    RunSettings settings;
    BusyFlag busy;
    platform::RecordingPrompter prompter;
    CRecoveryWork work(CQuarvFileSettingDlg::Choosers{[&](QWidget*) { return store; },
                                                      [&](QWidget*, const QString&) {
                                                          return QString::fromStdString(dir + "/tmp");
                                                      }},
                       [](QWidget*, const FileChoice&) { return QString(); });
    FrameOptions options = guitest::TestFrameOptions(prompter, dir + "/settings.ini");
    options.hooks = &work;
    auto frame = std::make_unique<CMainFrame>(settings, busy, options);
    frame->resize(1200, 800);
    frame->show();

    // Open: the dialog filled in as a user fills it; the time runs from OK.
    QElapsedTimer clock;
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* dlg = qobject_cast<CQuarvFileSettingDlg*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        QTest::mouseClick(dlg->BrowseStoreButton(), Qt::LeftButton);
        QTest::mouseClick(dlg->BrowseTempButton(), Qt::LeftButton);
        clock.start();
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    });
    timer->start();
    QTest::mouseClick(frame->Ribbon()->Button(ID_START_RECOVERY), Qt::LeftButton);
    if (!WaitIdle(busy) || !work.Reader()) {
        std::fprintf(stderr, "window_listing: the store did not open\n");
        return 1;
    }
    const double openSeconds = clock.nsecsElapsed() / 1e9;

    // The folder with the most items.
    HTREEITEM largest = nullptr;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
        if (!largest || work.FolderItemCount(item) > work.FolderItemCount(largest)) largest = item;
        for (const auto& c : item->children) walk(c.get());
    };
    for (const auto& r : frame->m_pFolderTree->Model().Roots()) walk(r.get());
    const auto node = largest ? NodeIndexOfItemData(largest->data) : std::nullopt;
    if (!node) return 1;

    auto coreListing = [&] {
        // The reader's walks run while the busy flag says so, as the
        // window's listing does.
        BusyScope scope(busy);
        LineSink sink;
        QElapsedTimer t;
        t.start();
        ListFolderItems(*work.Reader(), *node, sink, nullptr);
        return std::make_pair(t.nsecsElapsed() / 1e9, sink.rows);
    };
    const auto before = coreListing();

    CFolderTreeCtrl* tree = frame->m_pFolderTree;
    tree->scrollTo(tree->QtModel()->IndexOf(largest));
    const QRect label = tree->LabelRect(largest);
    clock.start();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, label.center());
    const int limit = qEnvironmentVariableIsEmpty("OSTR_BENCH_LIMIT") ? 3600 : qEnvironmentVariableIntValue("OSTR_BENCH_LIMIT");
    const bool finished = WaitIdle(busy, limit);
    const double clickSeconds = clock.nsecsElapsed() / 1e9;
    const std::size_t rows = frame->m_pGrid->GetRowCount();
    if (!finished) {
        busy.RequestStop();
        if (!WaitIdle(busy)) return 1;
        std::printf("open_s\t%.3f\nclick_s\t%d+\nfolder\t%s\nrows\t%zu\ncore_list_s\t%.3f\ncore_rows\t%zu\n",
                    openSeconds, limit, platform::Utf16ToUtf8(largest->text).c_str(), rows, before.first,
                    before.second);
        return 0;
    }

    const auto after = coreListing();
    std::printf("open_s\t%.3f\nclick_s\t%.3f\nfolder\t%s\nrows\t%zu\ncore_list_s\t%.3f\ncore_rows\t%zu\n", openSeconds,
                clickSeconds, platform::Utf16ToUtf8(largest->text).c_str(), rows,
                std::min(before.first, after.first), before.second);
    frame.reset();
    std::filesystem::remove_all(dir);
    return rows == before.second ? 0 : 1;
}
