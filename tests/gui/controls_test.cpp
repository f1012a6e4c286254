#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "ui/application.h"
#include "gui/gui_support.h"
#include "platform/codepage.h"
#include "platform/recording_target.h"
#include "test_support.h"
#include "ui/controls/folder_tree_ctrl.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/static_viewer.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/qt_prompter.h"
#include "ui/qt_strings.h"

using platform::RecordingTarget;
using platform::WM_FOLDER_CLICK;
using platform::WM_FOLDER_RCLICK;
using platform::WM_ITEM_CLICK;
using platform::WM_ITEM_RCLICK;

namespace {

struct TreeFixture {
    CFolderTreeCtrl tree;
    RecordingTarget clicks, mainWindow;
    HTREEITEM root, inbox, sent;

    TreeFixture() {
        tree.InitTree(1, 1);
        tree.SetPropagateChecks(1);
        tree.SetShowImages(1);
        tree.SetClickTarget(&clicks);
        tree.SetMainWindowTarget(&mainWindow);
        root = tree.InsertTreeItem(u"store.ost", 0, 0, nullptr);
        inbox = tree.InsertTreeItem(u"Inbox", 0, 0, root);
        sent = tree.InsertTreeItem(u"Sent Items", 0, 0, root);
        tree.ExpandTreeItem(root, true);
        tree.resize(300, 200);
        tree.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    void Click(const QRect& r, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(tree.viewport(), button, {}, r.center());
    }
};

}  // namespace

TEST(FolderTreeCtrl, ALabelClickSendsOneMessageAndOtherPartsOnlySelect) {
    TreeFixture t;
    t.Click(t.tree.LabelRect(t.inbox));
    auto sent = t.clicks.RecordsOf(WM_FOLDER_CLICK);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wParam, 4u);
    EXPECT_EQ(sent[0].lParam, reinterpret_cast<platform::LPARAM>(t.inbox));
    EXPECT_EQ(t.tree.GetSelectedItem(), t.inbox);

    // The icon selects without the message.
    t.Click(t.tree.IconRect(t.sent));
    EXPECT_EQ(t.tree.GetSelectedItem(), t.sent);
    // The check box neither lists nor selects: the selection stays on the
    // folder the grid lists.
    t.Click(t.tree.CheckBoxRect(t.inbox));
    EXPECT_EQ(t.clicks.RecordsOf(WM_FOLDER_CLICK).size(), 1u);
    EXPECT_EQ(t.tree.GetSelectedItem(), t.sent);
    EXPECT_EQ(t.tree.selectionModel()->selectedIndexes(), QModelIndexList{t.tree.QtModel()->IndexOf(t.sent)});

    // The check-box click toggled the item and left it hot.
    EXPECT_EQ(t.tree.GetItemCheck(t.inbox), 1);
    EXPECT_EQ(t.tree.Model().GetDrawnStateImage(t.inbox), FolderTreeModel::kChecked + FolderTreeModel::kHotBit);
    EXPECT_EQ(t.tree.QtModel()->IndexOf(t.root).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);

    // A right click goes to the main window with the hit flags.
    t.Click(t.tree.LabelRect(t.sent), Qt::RightButton);
    auto right = t.mainWindow.RecordsOf(WM_FOLDER_RCLICK);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].wParam, 4u);
    EXPECT_EQ(right[0].lParam, reinterpret_cast<platform::LPARAM>(t.sent));
}

TEST(FolderTreeCtrl, SpaceTogglesTheSelectedItemsCheck) {
    TreeFixture t;
    t.tree.SelectTreeItem(t.root);
    t.tree.setFocus();
    QTest::keyClick(&t.tree, Qt::Key_Space);
    EXPECT_EQ(t.tree.GetItemCheck(t.root), 1);
    EXPECT_EQ(t.tree.GetItemCheck(t.sent), 1);
    EXPECT_EQ(t.tree.CountCheckedItems(), 3);
    QTest::keyClick(&t.tree, Qt::Key_Space);
    EXPECT_EQ(t.tree.CountCheckedItems(), 0);
    t.tree.SetLocked(1);
    QTest::keyClick(&t.tree, Qt::Key_Space);
    EXPECT_EQ(t.tree.CountCheckedItems(), 0);
}

TEST(FolderTreeCtrl, ACheckChangeReachesEveryLevelOfADeepTree) {
    // A damaged store can nest its folders as deep as it has nodes; announcing
    // a check change must not take a stack frame per level.
    constexpr int kDepth = 300000;
    FolderTreeModel tree;
    tree.InitTree(1, 0);
    HTREEITEM item = nullptr;
    std::vector<HTREEITEM> chain;
    for (int i = 0; i < kDepth; ++i) chain.push_back(item = tree.InsertTreeItem(u"f", 0, 0, item));
    tree.InsertTreeItem(u"leaf sibling", 0, 0, chain[kDepth / 2]);
    FolderTreeQtModel model(tree);
    int announced = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last) { announced += last.row() - first.row() + 1; });
    model.ChecksChanged();
    EXPECT_EQ(announced, kDepth + 1);
}

TEST(FolderTreeCtrl, BoldLabelsAndTooltipsForCutOffLabelsAsPlainText) {
    TreeFixture t;
    t.tree.SetItemBold(t.inbox, 1);
    EXPECT_TRUE(t.tree.QtModel()->IndexOf(t.inbox).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(t.tree.ToolTipAt(t.tree.LabelRect(t.inbox).center()), QString());

    QString longName = QStringLiteral("<b>") + QString(97, QLatin1Char('x'));
    HTREEITEM wide = t.tree.InsertTreeItem(FromQString(longName), 0, 0, t.root);
    QRect label = t.tree.LabelRect(wide);
    ASSERT_GT(label.right(), t.tree.viewport()->width());
    QString tip = t.tree.ToolTipAt(QPoint(label.left() + 5, label.center().y()));
    EXPECT_EQ(tip, longName.left(78));
}

TEST(GridCtrl, RowPressesNameTheRowNotItsPlace) {
    CQuarvGridCtrl grid;
    RecordingTarget target;
    grid.SetMainWindowTarget(&target);
    for (int i = 0; i < 4; ++i)
        grid.AddSummaryRow({u"", CString(1, char16_t(u'a' + i)), CString(1, char16_t(u'z' - i)), u"IPM.Task"}, 50 + i);
    grid.resize(800, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    // Header texts: the narrow columns show images and keep their names as tips.
    EXPECT_EQ(grid.model()->headerData(3, Qt::Horizontal).toString(), "From");
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), "S.No.");
    EXPECT_EQ(grid.model()->index(0, 1).data().toString(), "Task");
    EXPECT_EQ(grid.FilterField(4)->placeholderText(), "<Filter>");
    EXPECT_EQ(grid.FilterField(0), nullptr);

    grid.sortByColumn(4, Qt::AscendingOrder);  // "w" (row 3) first
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 3)).center());
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, grid.visualRect(grid.model()->index(3, 3)).center());
    // Below the last row: nothing.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(50, grid.viewport()->height() - 5));

    auto records = target.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].msg, WM_ITEM_CLICK);
    EXPECT_EQ(grid.Row(records[0].wParam).rowData, 53);
    EXPECT_EQ(records[1].msg, WM_ITEM_RCLICK);
    EXPECT_EQ(grid.Row(records[1].wParam).rowData, 50);
}

// Ctrl and Shift extend the selection as in any list; every click still
// names its row, and the clicked row stays selected.
TEST(GridCtrl, CtrlAndShiftClicksSelectSeveralRows) {
    CQuarvGridCtrl grid;
    RecordingTarget target;
    grid.SetMainWindowTarget(&target);
    for (int i = 0; i < 6; ++i) grid.AddSummaryRow({u"", u"a", CString(1, char16_t(u'a' + i)), u"IPM.Note"}, 70 + i);
    grid.resize(800, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, grid.visualRect(grid.model()->index(row, 4)).center());
    };
    auto selected = [&] {
        std::vector<int> rows;
        for (const QModelIndex& i : grid.selectionModel()->selectedRows()) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    click(1, {});
    EXPECT_EQ(selected(), std::vector<int>{1});
    click(3, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(grid.currentIndex().row(), 5);
    click(2, {});
    EXPECT_EQ(selected(), std::vector<int>{2});
    auto records = target.Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(grid.Row(records[1].wParam).rowData, 73);
    EXPECT_EQ(grid.Row(records[3].wParam).rowData, 72);
}

// The running number fits its column whatever the count: row 10 and later
// show their numbers, not an empty or cut cell.
TEST(GridCtrl, TheRowNumberColumnFitsItsNumbers) {
    struct Grid : CQuarvGridCtrl {
        using CQuarvGridCtrl::sizeHintForColumn;  // what the cells ask for
    } grid;
    grid.resize(800, 400);
    grid.show();
    for (int i = 0; i < 120; ++i) grid.AddSummaryRow({u"", u"a", u"s", u"IPM.Note", u"High"}, i);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.model()->index(119, 0).data().toString(), "120");
    grid.scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_LE(grid.sizeHintForColumn(0), grid.columnWidth(0));
}

// Only "High" is marked in the number column: "Normal", "LOW" and no
// importance (most items) show no mark that could read as low or high.
TEST(GridCtrl, OnlyHighImportanceIsMarked) {
    CQuarvGridCtrl grid;
    const struct {
        const char16_t* importance;
        bool marked;
    } cases[] = {{u"High", true}, {u"Normal", false}, {u"", false}, {u"LOW", false}};
    for (const auto& c : cases) grid.AddSummaryRow({u"", u"a", u"s", u"IPM.Note", c.importance}, 0);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(platform::Utf16ToUtf8(cases[i].importance));
        const QIcon icon = qvariant_cast<QIcon>(grid.model()->index(i, 0).data(Qt::DecorationRole));
        EXPECT_EQ(!icon.isNull(), cases[i].marked);
        if (icon.isNull()) continue;
        // The mark of "High" is red.
        const QImage drawn = icon.pixmap(16, 16).toImage();
        int red = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor p = drawn.pixelColor(x, y);
                if (p.alpha() > 128 && p.red() > 150 && p.blue() < 100) ++red;
            }
        EXPECT_GT(red, 5);
    }
}

TEST(StaticViewer, ClearPreviewEmptiesEverythingButTheBrowser) {
    auto stub = std::make_unique<guitest::StubBrowser>();
    guitest::StubBrowser* browser = stub.get();
    CQuarvStaticViewer viewer(std::move(stub));
    viewer.resize(900, 600);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    EXPECT_EQ(browser->navigations.size(), 1u);  // the start page
    EXPECT_TRUE(viewer.StartPageShown());
    // The start page fills the viewer; no header band or attachment list is shown.
    EXPECT_EQ(browser->Widget()->geometry().top(), 10);
    EXPECT_FALSE(viewer.HeaderStrip()->isVisibleTo(&viewer));

    viewer.SetHeader(u"Subject", u"From", u"To", u"Attachments:", u"Date");
    viewer.AddAttachment(u"report.pdf");
    viewer.AddAttachment(u"<img src=x>.txt");
    viewer.AddProperty(u"Name", u"Value");
    viewer.ShowRtf(R"({\rtf1\ansi Body\par text})");
    viewer.ShowText(u"plain");
    viewer.ShowPanes(1, 1);
    EXPECT_EQ(viewer.RichEdit()->toPlainText(), "Body\ntext");
    EXPECT_EQ(viewer.AttachList()->count(), 2);
    EXPECT_EQ(viewer.AttachList()->item(1)->text(), "<img src=x>.txt");
    EXPECT_FALSE(viewer.AttachList()->item(0)->icon().isNull());

    viewer.ShowRtf("{\\rtf1\\fromhtml1 {\\*\\htmltag <p>}hi{\\*\\htmltag </p>}}");
    ASSERT_EQ(browser->htmls.size(), 1u);
    EXPECT_EQ(browser->htmls[0], "<p>hi</p>");

    viewer.ClearPreview();
    EXPECT_FALSE(viewer.StartPageShown());
    // The preview's layout holds at once, without a resize: the header band
    // above the browser, the attachment list beside it.
    EXPECT_EQ(browser->Widget()->geometry().top(), 125);
    EXPECT_EQ(QRect(viewer.AttachList()->mapTo(&viewer, QPoint(0, 0)), viewer.AttachList()->size()),
              QRect(QPoint(120, 75), QPoint(900 - 10 - 1, 115 - 1)));
    // An empty list is no box over the header band.
    EXPECT_FALSE(viewer.AttachList()->isVisibleTo(&viewer));
    EXPECT_EQ(viewer.HeaderTexts(), QStringList(5, QString()));
    EXPECT_EQ(viewer.AttachList()->count(), 0);
    EXPECT_EQ(viewer.PropList()->topLevelItemCount(), 0);
    EXPECT_TRUE(viewer.RichEdit()->toPlainText().isEmpty());
    EXPECT_TRUE(viewer.Edit()->toPlainText().isEmpty());
    EXPECT_FALSE(viewer.RichEdit()->isVisible());
    EXPECT_FALSE(viewer.Edit()->isVisible());
    EXPECT_FALSE(viewer.PropList()->isVisible());
    EXPECT_TRUE(browser->Widget()->isVisible());

    viewer.NavigateTo(CString(u"/tmp/x/Tmp1.html"));
    EXPECT_EQ(browser->navigations.back(), QUrl::fromLocalFile("/tmp/x/Tmp1.html"));
}

// The panes a preview picks are the ones a user sees: on top at the centre
// of the body area and at its corners, or, two side by side, each on its
// side, the RTF view 490 pixels wide where the viewer allows; whatever was
// shown before, in a wide and in a narrow viewer. Notes push the body down.
TEST(StaticViewer, TheChosenPanesAreOnTop) {
    using Body = CQuarvStaticViewer::Body;
    auto stub = std::make_unique<guitest::StubBrowser>();
    QWidget* browser = stub->Widget();
    CQuarvStaticViewer viewer(std::move(stub));
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.ClearPreview();
    const struct {
        Body body;
        QWidget* left;   // what is under the left part of the body area
        QWidget* right;  // and under its right part
    } cases[] = {
        {Body::Rich, viewer.RichEdit(), viewer.RichEdit()},
        {Body::List, viewer.PropList(), viewer.PropList()},
        {Body::Page, browser, browser},
        {Body::RichAndText, viewer.RichEdit(), viewer.Edit()},
        {Body::Text, viewer.Edit(), viewer.Edit()},
        {Body::RichAndList, viewer.RichEdit(), viewer.PropList()},
        {Body::Page, browser, browser},
    };
    // The viewer's child under a point, or the pane of its splitter there.
    auto paneAt = [&](QPoint at) {
        QWidget* w = viewer.childAt(at);
        while (w && w->parentWidget() != &viewer && w->parentWidget() != viewer.Panes()) w = w->parentWidget();
        return w;
    };
    for (const QSize size : {QSize(1100, 700), QSize(600, 420)}) {
        viewer.resize(size);
        for (const bool noted : {false, true}) {
            viewer.SetNotes(noted ? std::vector<CString>{u"A note on the item."} : std::vector<CString>{});
            for (const auto& c : cases) {
                SCOPED_TRACE(std::to_string(size.width()) + " " + std::to_string(static_cast<int>(c.body)) +
                             (noted ? " noted" : ""));
                viewer.ShowBody(c.body);
                QCoreApplication::processEvents();
                const QRect body = viewer.BodyArea();
                // The notes first in the strip, the header band below them.
                EXPECT_EQ(body.top(), noted ? 125 + viewer.NoteBox()->height() : 125);
                EXPECT_EQ(paneAt(body.topLeft() + QPoint(20, 20)), c.left);
                EXPECT_EQ(paneAt(body.bottomLeft() + QPoint(20, -20)), c.left);
                EXPECT_EQ(paneAt(body.topRight() + QPoint(-20, 20)), c.right);
                EXPECT_EQ(paneAt(body.bottomRight() + QPoint(-20, -20)), c.right);
                if (c.left != c.right) {
                    // The RTF view from the body's left edge to x = 500 while
                    // the other pane keeps room; else the halves.
                    const QRect rich = viewer.RichEdit()->geometry().translated(viewer.Panes()->pos());
                    const int expected = size.width() >= 700 ? 490 : (size.width() - 20 - viewer.Panes()->handleWidth()) / 2;
                    EXPECT_EQ(rich.left(), 10);
                    EXPECT_EQ(rich.width(), expected);
                    EXPECT_GT(c.right->width(), 100);
                }
                if (noted) {
                    ASSERT_EQ(viewer.NoteLabels().size(), 1u);
                    QLabel* note = viewer.NoteLabels()[0];
                    EXPECT_EQ(viewer.childAt(note->mapTo(&viewer, note->rect().center())), note);
                    EXPECT_LT(note->mapTo(&viewer, QPoint(0, note->height())).y(), 20 + note->height());
                }
            }
        }
    }
    EXPECT_EQ(viewer.Notes(), QStringList{"A note on the item."});
    // A cleared preview shows the browser's blank page, not an empty frame,
    // and no note.
    viewer.ShowBody(Body::RichAndList);
    viewer.ClearPreview();
    EXPECT_EQ(paneAt(viewer.BodyArea().center()), browser);
    EXPECT_TRUE(viewer.Notes().isEmpty());
    EXPECT_EQ(viewer.BodyArea().top(), 125);

    // A handle the user drags keeps its place for the next items.
    viewer.resize(1100, 700);
    viewer.ShowBody(Body::RichAndText);
    QCoreApplication::processEvents();
    QSplitterHandle* handle = viewer.Panes()->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(150, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(150, 0));
    QCoreApplication::processEvents();
    const int dragged = viewer.RichEdit()->width();
    EXPECT_LT(dragged, 490);
    viewer.ClearPreview();
    viewer.ShowBody(Body::RichAndList);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.RichEdit()->width(), dragged);
}

// No text of the header band is drawn over another at any width, also with
// a long sender and a long date; what does not fit ends in an ellipsis.
TEST(StaticViewer, HeaderLinesNeverOverlap) {
    CQuarvStaticViewer viewer(std::make_unique<guitest::StubBrowser>());
    const std::u16string longer(60, u'w');
    viewer.SetHeader(u"Subject " + longer, u"Directory Sender </O=EXCHANGE/OU=FIRST GROUP/CN=RECIPIENTS/CN=" + longer + u">",
                     u"Bob Receiver; " + longer, u"Attachments: ", u"Wednesday, 13 December 2026 T 10:22:15 PM");
    for (const int cx : {260, 300, 360, 420, 500, 700, 1000, 1400}) {
        SCOPED_TRACE(cx);
        const auto lines = viewer.HeaderLines(cx);
        ASSERT_EQ(lines.size(), 5u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].bounds.right(), cx - 6 - 120) << lines[i].text.toStdString();
            for (std::size_t j = i + 1; j < lines.size(); ++j)
                if (!lines[i].text.isEmpty() && !lines[j].text.isEmpty())
                    EXPECT_FALSE(lines[i].bounds.intersects(lines[j].bounds))
                        << lines[i].text.toStdString() << " | " << lines[j].text.toStdString();
        }
        EXPECT_FALSE(lines[1].text.isEmpty());  // the sender's first characters always show
    }
    // Where there is room the date stands whole, 150 pixels from the clip's right.
    const auto wide = viewer.HeaderLines(1400);
    EXPECT_EQ(wide[4].text, "Wednesday, 13 December 2026 T 10:22:15 PM");
}

TEST(AboutDialog, OnlyOkClosesIt) {
    CQuarvAboutDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Return);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    QTest::mouseClick(dlg.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Every text of the box is whole on screen: inside the box, not under the
// OK button, and given the height its wrapped lines need; it names a version.
TEST(AboutDialog, ItsTextIsWholeAndNamesTheVersion) {
    CQuarvAboutDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* text = dlg.findChild<QLabel*>("aboutText");
    auto* ok = dlg.findChild<QPushButton*>("okButton");
    ASSERT_TRUE(text && ok);
    EXPECT_TRUE(text->text().startsWith(CQuarvAboutDlg::VersionText() + "\n"));
    EXPECT_TRUE(QRegularExpression("^Version \\d+\\.\\d+\\.\\d+$").match(CQuarvAboutDlg::VersionText()).hasMatch())
        << CQuarvAboutDlg::VersionText().toStdString();
    EXPECT_TRUE(text->text().contains("It only ever reads the store."));
    for (QWidget* w : std::initializer_list<QWidget*>{text, ok, dlg.findChild<QLabel*>("aboutPicture")})
        EXPECT_TRUE(dlg.rect().contains(w->geometry())) << w->objectName().toStdString();
    EXPECT_FALSE(text->geometry().intersects(ok->geometry()));
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    if (!qEnvironmentVariableIsEmpty("OSTR_LAYOUT_SHOTS")) {
        EXPECT_TRUE(dlg.grab().save(qEnvironmentVariable("OSTR_LAYOUT_SHOTS") + "/about.png"));
    }
}

TEST(SingleInstance, ASecondInstanceIsRefusedUntilTheFirstEnds) {
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    auto first = std::make_unique<CSingleInstanceMutex>(folder);
    EXPECT_FALSE(first->IsAlreadyRunning());
    EXPECT_TRUE(first->Path().endsWith("Global_{QUARVELOSTRECV1.0_EXE_RUNNING1}.lock"));
    // QLockFile lets the same process take its own lock again only through
    // the same object; a second guard stands for a second instance.
    CSingleInstanceMutex second(folder);
    EXPECT_TRUE(second.IsAlreadyRunning());
    first->Close();
    CSingleInstanceMutex third(folder);
    EXPECT_FALSE(third.IsAlreadyRunning());
}

TEST(QtPrompter, AWorkersBoxIsShownOnTheUiThreadAsPlainText) {
    QtPrompter prompter;
    std::atomic<bool> done{false};
    platform::MbAnswer answer = platform::MbAnswer::Ok;
    std::thread worker([&] {
        answer = prompter.Ask(u"<b>Inbox</b> could not be read", u"Quarvel OST Recovery (Demo) v1.0",
                              platform::MbIcon::Question, platform::MbButtons::YesNo);
        done = true;
    });
    // The box runs its own event loop; look at it from a timer inside that loop.
    struct Seen {
        bool onUiThread = false, workerWaiting = false;
        Qt::TextFormat format = Qt::AutoText;
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    } seen;
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || answered) return;
        seen = {box->thread() == QThread::currentThread(), !done.load(), box->textFormat(), box->text(),
                box->windowTitle(), box->icon()};
        answered = true;
        box->button(QMessageBox::No)->click();
    });
    poll.start(20);
    ASSERT_TRUE(guitest::SpinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(seen.onUiThread);
    EXPECT_TRUE(seen.workerWaiting);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text, "<b>Inbox</b> could not be read");
    EXPECT_EQ(seen.title, "Quarvel OST Recovery (Demo) v1.0");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(answer, platform::MbAnswer::No);
}
