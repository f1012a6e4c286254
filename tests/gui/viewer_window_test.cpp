// The window as a user meets it: the selection through a sort and a filter,
// the viewer's notes at every size, a damaged item's preview, Stop's
// question when its work ends, an attached changed instance of a series
// saved from the preview, and what the window leaves behind.
#include <QDockWidget>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "app/temp_folder.h"
#include "damaged_items.h"
#include "gui/scan_fixture.h"
#include "model/item_preview.h"
#include "storebuilder/calendar_values.h"
#include "storebuilder/named_property_map.h"
#include "ui/controls/static_viewer.h"
#include "ui/frame_layout.h"
#include "ui/probe/window_probe.h"
#include "ui/qt_prompter.h"
#include "writers/writer_support.h"

using namespace scantest;

namespace {

class ViewerWindowTest : public ScanTest {
protected:
    // Real message boxes, for the tests that need one left open; outlives
    // the window, which TearDown closes.
    std::unique_ptr<QtPrompter> qtBoxes;

    CQuarvStaticViewer* Viewer() const { return frame->m_pViewer; }
    void ListFolder(const char16_t* name) {
        HTREEITEM folder = FolderNamed(name);
        ASSERT_NE(folder, nullptr);
        ClickFolder(folder);
        ASSERT_TRUE(WaitIdle());
    }
    // The display place of the grid row with this subject; -1: none.
    int PlaceOf(const std::u16string& subject) const {
        CQuarvGridCtrl* grid = frame->m_pGrid;
        for (int d = 0; d < grid->model()->rowCount(); ++d) {
            const long row = grid->RowAtDisplay(d);
            if (row >= 0 && grid->Row(static_cast<std::size_t>(row)).cells[4].text == subject) return d;
        }
        return -1;
    }
    void ClickPlace(int place, Qt::MouseButton button = Qt::LeftButton) {
        CQuarvGridCtrl* grid = frame->m_pGrid;
        const QModelIndex cell = grid->model()->index(place, 4);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), button, {}, grid->visualRect(cell).center());
    }
    void Preview(const std::u16string& subject) {
        const int place = PlaceOf(subject);
        ASSERT_GE(place, 0) << U8(CString(subject));
        ClickPlace(place);
        ASSERT_TRUE(WaitIdle());
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // The store opened in a 700x450 window and its first contact previewed
    // (a Name/Value list as the body).
    void PreviewFirstContactSmall(const std::string& store) {
        Open(store);
        ASSERT_TRUE(WaitIdle());
        frame->resize(700, 450);
        Settle();
        ListFolder(u"Contacts");
        ASSERT_GT(frame->m_pGrid->GetRowCount(), 0u);
        ClickPlace(0);
        ASSERT_TRUE(WaitIdle());
        Settle();
    }
    // The list's rows wholly in view (it is scrolled to its last row, as filled).
    int WholeListRowsInView() const {
        QTreeWidget* list = Viewer()->PropList();
        int whole = 0;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(i)))) ++whole;
        return whole;
    }
    // The rows of Row() the grid has selected, and its current one (-1: none).
    std::set<long> Selected() const {
        std::set<long> out;
        for (std::size_t r : frame->m_pGrid->SelectedRows()) out.insert(static_cast<long>(r));
        return out;
    }
    long Current() const {
        const QModelIndex c = frame->m_pGrid->currentIndex();
        return c.isValid() ? frame->m_pGrid->RowAtDisplay(c.row()) : -1;
    }
    // The notes as drawn, without any scrolling: each note's label as high
    // as its text needs at its width, inside the strip's width; every note
    // in view in a window of the default size; in a small one, the first one
    // when the strip has room for it, else its first line with the strip
    // scrolling for the rest, the body beside it never below its floor; the
    // strip at its top.
    void ExpectNotesInView(const QString& note) {
        Settle();
        const bool small = frame->height() < 900;
        EXPECT_TRUE(Viewer()->Notes().contains(note)) << U8(Viewer()->Notes().join("\n"));
        QScrollArea* strip = Viewer()->HeaderStrip();
        for (QLabel* label : Viewer()->NoteLabels()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_LE(label->mapTo(strip->widget(), QPoint(label->width(), 0)).x(), strip->viewport()->width());
        }
        const WindowProbeLine line = ProbeViewer(*Viewer());
        EXPECT_EQ(line.stripPx, 0);
        EXPECT_GE(line.bodyPx, Viewer()->MinBodyHeight());
        if (!small) {
            EXPECT_EQ(line.notesInView, Viewer()->Notes().size());
            return;
        }
        const QLabel* first = Viewer()->NoteLabels().front();
        const int room = strip->viewport()->height();
        if (first->mapTo(strip->widget(), QPoint(0, first->height())).y() <= room) {
            EXPECT_GE(line.notesInView, 1);
        } else {
            EXPECT_LE(first->mapTo(strip->widget(), QPoint(0, first->margin() + first->fontMetrics().height())).y(), room);
            EXPECT_GT(strip->verticalScrollBar()->maximum(), 0);
        }
    }
};

// Outlook-unicode.pst's Inbox: the item read stays selected and current
// through a sort and a filter, a right-click Save saves it, and once a
// filter hides it nothing is selected while the viewer keeps showing it.
TEST_F(ViewerWindowTest, TheSelectionFollowsItsItemThroughASortAndAFilter) {
    // Through a link whose name Open takes (a store file's name holds ".ost").
    const std::string link = dir.file("outlook-unicode.pst.ost");
    std::filesystem::create_symlink(std::string(OSTR_CORPUS_DIR) + "/outlook-unicode.pst", link);
    Open(link);
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Inbox");
    Preview(u"Multiple attachments");
    const long read = frame->m_nPreviewRow;
    ASSERT_EQ(Selected(), std::set<long>{read});
    const int before = PlaceOf(u"Multiple attachments");

    // A click on Subject's header sorts by it.
    CQuarvGridCtrl* grid = frame->m_pGrid;
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(4) + header->sectionSize(4) / 2, header->height() / 2));
    Settle();
    const int after = PlaceOf(u"Multiple attachments");
    ASSERT_NE(after, before) << "the sort must move the item for this test to tell";
    EXPECT_EQ(Selected(), std::set<long>{read});
    EXPECT_EQ(Current(), read);
    EXPECT_EQ(Viewer()->HeaderTexts()[0], "Multiple attachments");

    // A filter that keeps it keeps it selected and current.
    grid->FilterField(4)->setText("attach");
    Settle();
    ASSERT_GE(PlaceOf(u"Multiple attachments"), 0);
    EXPECT_EQ(Selected(), std::set<long>{read});
    EXPECT_EQ(Current(), read);

    // The right click on the highlighted row saves the item the user reads.
    const std::string out = dir.file("saved");
    std::filesystem::create_directory(out);
    nextFile = QString::fromStdString(out);
    WhenShown<QMenu>([](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (a->text() == "Save as EML") {
                menu.setActiveAction(a);
                QTest::keyClick(&menu, Qt::Key_Return);
            }
    });
    ClickPlace(PlaceOf(u"Multiple attachments"), Qt::RightButton);
    ASSERT_TRUE(WaitIdle());
    std::vector<std::string> saved;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        if (e.is_regular_file()) saved.push_back(e.path().filename().string());
    EXPECT_EQ(saved, std::vector<std::string>{"Multiple attachments.eml"});

    // A filter that hides it: nothing selected, but the viewer keeps the
    // item it shows until the next preview.
    const QStringList shownHeader = Viewer()->HeaderTexts();
    const QStringList notes = Viewer()->Notes();
    grid->FilterField(4)->setText("no subject reads like this");
    Settle();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Current(), -1);
    EXPECT_EQ(Viewer()->HeaderTexts(), shownHeader);
    EXPECT_EQ(Viewer()->HeaderTexts()[0], "Multiple attachments");
    EXPECT_EQ(Viewer()->Notes(), notes);
    EXPECT_FALSE(Viewer()->AttachList()->isHidden());
    // Back to every row: still nothing selected until the user picks one.
    grid->FilterField(4)->setText("");
    Settle();
    EXPECT_TRUE(Selected().empty());
}

// A Deep row whose item had attachments: the note that they were not
// recovered is readable whole at full size and in a small window, after the
// scan and after its snapshot is loaded.
TEST_F(ViewerWindowTest, DeepsAttachmentNoteIsReadableWholeAtEverySize) {
    const std::string store = MakeStore(dir, "store.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    Open(store, [](CQuarvFileSettingDlg& dlg) { PickMode(dlg, 2); });
    ASSERT_TRUE(WaitIdle());
    const QString note = ToQString(CString(kDamagedItemNote) +
                                   u"what lies outside its carved heap could not be recovered: its attachments and its "
                                   u"recipients.");
    auto check = [&] {
        for (const QSize size : {QSize(1400, 900), QSize(700, 450)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            frame->resize(size);
            Settle();
            Preview(u"Attachments: small, in a subnode, in data trees");
            EXPECT_EQ(Viewer()->HeaderTexts()[3], "");
            ExpectNotesInView(note);
            if (!qEnvironmentVariableIsEmpty("OSTR_LAYOUT_SHOTS"))
                EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("OSTR_LAYOUT_SHOTS") +
                                               QStringLiteral("/deep-note-%1x%2.png").arg(size.width()).arg(size.height())));
        }
    };
    check();

    const std::string snap = dir.file("deep.OSTQRV");
    nextFile = QString::fromStdString(snap);
    QTest::mouseClick(frame->Ribbon()->Button(ID_SAVE_SNAPSHOT), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    NewWindow();
    nextFile = QString::fromStdString(snap);
    QTest::mouseClick(frame->Ribbon()->Button(ID_LOAD_SNAPSHOT), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(settings.RecoveryMode(), 3);
    check();
}

// In the smallest window a contact's Name/Value list shows rows, not only
// its header, and a new preview starts with the header strip at its top
// after the user scrolled the last one down.
TEST_F(ViewerWindowTest, TheSmallWindowShowsListRowsAndEachPreviewFromTheTop) {
    PreviewFirstContactSmall(
        MakeStore(dir, "store.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute));
    QTreeWidget* list = Viewer()->PropList();
    ASSERT_TRUE(list->isVisible());
    ASSERT_GT(list->topLevelItemCount(), 0);
    EXPECT_GE(WholeListRowsInView(), 1) << list->viewport()->height();
    const WindowProbeLine line = ProbeViewer(*Viewer());
    EXPECT_GE(line.bodyPx, list->height());

    QScrollBar* bar = Viewer()->HeaderStrip()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the strip must scroll in the small window for this test to tell";
    bar->setValue(bar->maximum());
    ClickPlace(frame->m_pGrid->GetRowCount() > 1 ? 1 : 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ProbeViewer(*Viewer()).stripPx, 0);
    EXPECT_EQ(bar->value(), 0);
}

// The small window's body never goes below its floor, a list's header and a
// row, whatever notes lie above it: one, two, or one of five lines (the
// strip scrolls for the rest of it); nor when the last run left the
// separator above the output pane so low that the File Viewer had almost
// nothing. The window stays the size it was given.
TEST_F(ViewerWindowTest, TheSmallWindowsBodyKeepsItsFloorUnderNotesAndARememberedSeparator) {
    const std::string store = MakeStore(dir, "store.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    auto check = [&](const std::string& when) {
        PreviewFirstContactSmall(store);
        const int floor = Viewer()->MinBodyHeight();
        const QString line = QStringLiteral("The item is damaged: a note as long as a line.");
        const struct {
            const char* name;
            std::vector<CString> notes;
        } cases[] = {{"no note", {}},
                     {"one note", {FromQString(line)}},
                     {"two notes", {FromQString(line), FromQString(line)}},
                     {"a five-line note", {FromQString(QStringList(5, line).join('\n'))}}};
        for (const auto& c : cases) {
            SCOPED_TRACE(when + ", " + c.name);
            Viewer()->SetNotes(c.notes);
            Settle();
            EXPECT_EQ(frame->size(), QSize(700, 450));
            const WindowProbeLine probe = ProbeViewer(*Viewer());
            EXPECT_GE(probe.bodyPx, floor);
            EXPECT_EQ(probe.bodyPx, Viewer()->BodyArea().height());  // all of it in view
            ASSERT_TRUE(Viewer()->PropList()->isVisible());
            EXPECT_GE(WholeListRowsInView(), 1) << Viewer()->PropList()->viewport()->height();
            if (c.notes.empty()) continue;
            // The first note's first line in view, the strip at its top; a
            // note taller than the strip's room scrolls in it.
            EXPECT_EQ(probe.stripPx, 0);
            QLabel* first = Viewer()->NoteLabels().front();
            EXPECT_GE(Viewer()->HeaderStrip()->viewport()->height(), first->fontMetrics().height());
            EXPECT_GT(Viewer()->HeaderStrip()->verticalScrollBar()->maximum(), 0);
            EXPECT_GE(first->height(), first->heightForWidth(first->width()));
        }
    };
    check("a new layout");

    // The last run's layout: the output pane as low as its panes let it go
    // then (an earlier version let it go lower than the viewer needs).
    auto* dock = frame->findChild<QDockWidget*>("outputPane324");
    ASSERT_NE(dock, nullptr);
    auto* scroll = frame->findChild<QScrollArea*>("viewerScroll");
    ASSERT_NE(scroll, nullptr);
    scroll->setMinimumHeight(1);
    Viewer()->setMinimumHeight(1);
    frame->m_pLogList->setMinimumHeight(1);
    Settle();
    frame->resizeDocks({dock}, {1}, Qt::Vertical);
    Settle();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(300, 200), QPointF(300, 200), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &release);
    ASSERT_LT(dock->height(), 60) << "the layout kept must give the viewer almost nothing for this test to tell";
    NewWindow();  // saves that layout, and the new window restores it
    check("a remembered separator");
}

// A store with noise on 1% of its pages: an item that Save marks damaged
// previews with what could be read, and the viewer and the log give the
// reasons Save gives.
TEST_F(ViewerWindowTest, ADamagedItemSaysSoWithTheReasonsSaveGives) {
    storebuilder::StoreSpec spec;
    spec.encoding = storebuilder::Encoding::Permute;
    spec.damage = {storebuilder::Damage::Scribble(10)};
    const std::string store = dir.file("scribbled.ost");
    storebuilder::WriteStore(spec, store);
    // What Save says of each item, through ostdump (the window's reader
    // locks the store once it is open).
    const std::string out = dir.file("dumped");
    const auto lines =
        Lines(testsupport::RunCommand(std::string(OSTDUMP_PATH) + " --save '" + out + "' '" + store + "' 2>/dev/null"));
    std::map<std::string, std::string> damaged;  // file stem -> reasons, of the Inbox
    for (const std::string& l : lines) {
        if (l.rfind("damaged\t", 0) != 0) continue;
        const std::size_t a = l.find('\t', 8);
        const std::filesystem::path path = l.substr(8, a - 8);
        if (path.parent_path().filename() == "Inbox") damaged[path.stem().string()] = l.substr(a + 1);
    }
    ASSERT_FALSE(damaged.empty()) << "the noise must hit an item of the Inbox for this test to tell";

    Open(store);
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Inbox");
    int checked = 0;
    for (const auto& [stem, reasons] : damaged) {
        const int place = PlaceOf(platform::Utf8ToUtf16(stem));
        if (place < 0) continue;  // a subject that the file name had to change
        SCOPED_TRACE(stem + ": " + reasons);
        ClickPlace(place);
        ASSERT_TRUE(WaitIdle());
        const QString note = ToQString(CString(kDamagedItemNote)) + QString::fromStdString(reasons) + ".";
        ASSERT_FALSE(Viewer()->Notes().isEmpty());
        EXPECT_EQ(Viewer()->Notes()[0], note);
        EXPECT_TRUE(Viewer()->NoteBox()->isVisible());
        EXPECT_TRUE(LogLines().contains(QStringLiteral("The item \"%1\" is damaged: %2.")
                                            .arg(QString::fromStdString(stem), QString::fromStdString(reasons))))
            << U8(LogLines().join("\n"));
        // What could be read shows: a body pane or the list, not nothing.
        EXPECT_TRUE(!Viewer()->Edit()->toPlainText().trimmed().isEmpty() ||
                    !Viewer()->RichEdit()->toPlainText().trimmed().isEmpty() ||
                    Viewer()->PropList()->topLevelItemCount() > 0 ||
                    !static_cast<guitest::StubBrowser*>(Viewer()->Browser())->htmls.empty());
        ++checked;
    }
    EXPECT_GT(checked, 0);
    // An item read whole has no note.
    for (std::size_t i = 0; i < frame->m_pGrid->GetRowCount(); ++i) {
        const std::string subject = U8(frame->m_pGrid->Row(i).cells[4].text);
        if (damaged.count(subject) || frame->m_pGrid->Row(i).cells[1].text.empty()) continue;
        ClickPlace(PlaceOf(frame->m_pGrid->Row(i).cells[4].text));
        ASSERT_TRUE(WaitIdle());
        if (!LogLines().last().startsWith("The item")) EXPECT_TRUE(Viewer()->Notes().isEmpty()) << subject;
        break;
    }
}

// A mail whose attached item holds a file whose block fails its CRC: Save
// marks the mail damaged (it writes the attached item with its file), naming
// the attached item, and the mail's preview notes that with the reasons Save
// gives.
TEST_F(ViewerWindowTest, AnAttachedItemsDamageIsNotedAsSaveGivesIt) {
    storebuilder::StoreSpec spec;  // no block encoding: the file's bytes lie in the store as they are
    storebuilder::FolderSpec folder = testsupport::MailFolderBelowInbox(0x8402, u"Carriers");
    storebuilder::MessageSpec carrier = testsupport::PlainMail(u"Carrier", u"The forwarded mail is attached.");
    carrier.recipients = {{u"Bob", u"bob@example.com", 1}};
    auto inner = std::make_shared<storebuilder::MessageSpec>(carrier);
    inner->subject = u"Inner mail";
    inner->body = u"The inner mail's own words.";
    storebuilder::AttachmentSpec file;
    file.filename = file.longFilename = u"figures.bin";
    file.mimeTag = u"application/octet-stream";
    file.data = testsupport::Noise(testsupport::kNoiseBytes);  // in a data tree, read only when saved
    file.dataTreeFanout = 2;
    inner->attachments.push_back(file);
    storebuilder::AttachmentSpec attached;  // as mail clients attach an item: no file name
    attached.embedded = inner;
    carrier.attachments.push_back(attached);
    folder.messages = {carrier};
    spec.extraFolders.push_back(folder);
    storebuilder::Bytes image;
    storebuilder::BuildStoreImage(spec, &image);
    std::string bytes(image.begin(), image.end());
    const std::size_t at = bytes.find(std::string(file.data.begin() + 1000, file.data.begin() + 1032));
    ASSERT_NE(at, std::string::npos);
    bytes[at] = static_cast<char>(~bytes[at]);  // the block's CRC no longer fits
    const std::string store = dir.file("carrier.ost");
    std::ofstream(store, std::ios::binary) << bytes;

    const std::string out = dir.file("dumped");
    std::string reasons;
    for (const std::string& l :
         Lines(testsupport::RunCommand(std::string(OSTDUMP_PATH) + " --save '" + out + "' '" + store + "' 2>/dev/null")))
        if (l.rfind("damaged\t", 0) == 0 && l.find("/Carriers/Carrier") != std::string::npos)
            reasons = l.substr(l.find('\t', 8) + 1);
    ASSERT_FALSE(reasons.empty()) << "Save must mark the carrier damaged for this test to tell";
    // Each reason names the attached item it lies in.
    for (std::size_t at = 0, end = 0; at < reasons.size(); at = end + 2) {
        end = std::min(reasons.find("; ", at), reasons.size());
        EXPECT_EQ(reasons.compare(at, 43, "attached item \"Inner mail\" (attachment 1), "), 0) << reasons;
    }

    Open(store);
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Carriers");
    for (const QSize size : {QSize(1400, 900), QSize(700, 450)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        frame->resize(size);
        Settle();
        Preview(u"Carrier");
        ASSERT_EQ(Viewer()->Notes().size(), 1);
        const QString note = QString::fromStdString(U8(CString(kDamagedItemNote)) + reasons + ".");
        EXPECT_EQ(Viewer()->Notes()[0], note);
        ExpectNotesInView(note);
    }
    EXPECT_TRUE(LogLines().contains(QString::fromStdString("The item \"Carrier\" is damaged: " + reasons + ".")));
}

// Stop asked, left unanswered, and the scan ends meanwhile: the question
// closes, the end message alone is left to answer, and the window takes
// clicks again.
TEST_F(ViewerWindowTest, StopsQuestionClosesWhenItsScanEnds) {
    const std::string store =
        MakeStore(dir, "big.ost", storebuilder::Format::Unicode, storebuilder::Encoding::None, 5000);
    qtBoxes = std::make_unique<QtPrompter>();
    boxesOverride = qtBoxes.get();
    NewWindow();
    qtBoxes->SetOwner(frame.get());
    // Stop is pressed while the worker reads the block B-tree, once the
    // worker has gone on.
    bool asked = false;
    QObject::connect(frame->m_pLogList->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (asked || LogLines().back() != "Parsing file....") return;
        asked = true;
        QTimer::singleShot(0, [&] {
            frame->UpdateCommandUI();
            QTest::mouseClick(frame->Ribbon()->Button(ID_STOP_PROCESS), Qt::LeftButton);
        });
    });
    // Nobody answers the question; the scan's end message gets its OK.
    QStringList seen;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (!seen.contains(box->text())) seen << box->text();
        if (box->text().startsWith("Scanning process")) box->button(QMessageBox::Ok)->click();
    });
    watch.start();
    Open(store);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(guitest::SpinUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    watch.stop();
    ASSERT_TRUE(asked);
    ASSERT_EQ(seen.size(), 2) << U8(seen.join(" | "));
    EXPECT_EQ(seen[0], "Are you sure to stop the running process?");
    EXPECT_TRUE(seen[1].startsWith("Scanning process completed")) << U8(seen[1]);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QMessageBox* left : frame->findChildren<QMessageBox*>()) EXPECT_FALSE(left->isVisible());
    // The withdrawn question stopped nothing: the next work runs to its end.
    ClickFolder(FolderNamed(u"Inbox"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_GT(frame->m_pGrid->GetRowCount(), 0u);
    EXPECT_EQ(LogLines().last(), "Click on emails items to see preview.");
    frame.reset();
}

// An appointment's attached changed instance that holds only its notes
// ("Untitled"): offered and saved as a calendar, with the times the series
// lists for it and the series' subject and place; one that holds its own
// subject but no times, with the start it replaces and the series' length.
TEST_F(ViewerWindowTest, AnAttachedChangedInstanceSavesAsACalendarEvent) {
    using namespace storebuilder;
    constexpr std::uint64_t kTicksPerMinute = 600000000ull;
    const Bytes ap = PsetidAppointment();
    auto time = [](std::uint64_t t) {
        Bytes b;
        Put64(b, t);
        return b;
    };
    auto int32 = [](std::uint32_t v) {
        Bytes b;
        Put32(b, v);
        return b;
    };
    // Every Tuesday 09:00-09:30 UTC from 5 March 2024; the 19 March one moved
    // to Wednesday 14:00-15:00, the 26 March one changed in place.
    const std::uint32_t first = PatternDate(2024, 3, 5), moved = PatternDate(2024, 3, 19),
                        kept = PatternDate(2024, 3, 26), moveTo = PatternDate(2024, 3, 20);
    RecurrenceSpec r;
    r.patternType = 1;
    r.dayOfWeekMask = 0x04;
    r.endType = 0x2022;
    r.occurrenceCount = 6;
    r.startDate = first;
    r.startTimeOffset = 9 * 60;
    r.endTimeOffset = 9 * 60 + 30;
    r.deleted = {moved, kept};
    r.modified = {moved, kept};
    r.exceptions = {{moveTo + 14 * 60, moveTo + 15 * 60, moved + 9 * 60, {}, {}, false, false}};
    MessageSpec series;
    series.messageClass = "IPM.Appointment";
    series.subject = u"Team call";
    series.time = (first - 7 * 1440) * kTicksPerMinute;
    series.body = u"The series' notes.\r\n";
    const std::uint64_t start = (first + 9 * 60) * kTicksPerMinute;
    series.named = {{ap, 0x820D, {}, ptype::Time, time(start)},
                    {ap, 0x820E, {}, ptype::Time, time(start + 30 * kTicksPerMinute)},
                    {ap, 0x8208, {}, ptype::String, Utf16Bytes(u"Room 1")},
                    {ap, 0x8205, {}, ptype::Integer32, int32(2)},
                    {ap, 0x8223, {}, ptype::Boolean, int32(1)},
                    {ap, 0x8216, {}, ptype::Binary, AppointmentRecurBytes(r)}};
    auto instance = [&](const std::u16string& subject, const std::u16string& body) {
        auto item = std::make_shared<MessageSpec>();
        item->messageClass = "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}";
        item->subject = subject;
        item->body = body;
        item->time = series.time;
        return AttachmentSpec{u"", u"Untitled", u"", {}, 0, item};
    };
    series.attachments = {instance(u"", u"Only the notes of the moved call.\r\n"),
                          instance(u"Team call: planning", u"Planning.\r\n")};
    series.attachmentExtra = {{TimeProp(0x7FF9, (moved + 9 * 60) * kTicksPerMinute), BoolProp(0x7FFE, true),
                               Property{0x3001, ptype::String, Utf16Bytes(u"Untitled"), 0}},
                              {TimeProp(0x7FF9, (kept + 9 * 60) * kTicksPerMinute), BoolProp(0x7FFE, true),
                               Property{0x3001, ptype::String, Utf16Bytes(u"Untitled"), 0}}};
    StoreSpec spec;
    spec.encoding = Encoding::Permute;
    spec.extraFolders.push_back({0x8E62, folder::IpmSubtree, u"Series", true, "IPF.Appointment", false, {series}});
    const std::string store = dir.file("series.ost");
    WriteStore(spec, store);

    Open(store);
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Series");
    Preview(u"Team call");
    ASSERT_EQ(Viewer()->AttachList()->count(), 2);
    const struct {
        int ordinal;
        const char* start;
        const char* end;
        const char* summary;
        const char* description;
    } cases[] = {
        {1, "20240320T140000Z", "20240320T150000Z", "Team call", "Only the notes of the moved call.\n"},
        {2, "20240326T090000Z", "20240326T093000Z", "Team call: planning", "Planning.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordinal);
        const std::string file = dir.file("instance" + std::to_string(c.ordinal) + ".ics");
        nextFile = QString::fromStdString(file);
        emit Viewer()->attachmentSaveRequested(c.ordinal);
        ASSERT_TRUE(WaitIdle());
        ASSERT_FALSE(choices.empty());
        EXPECT_EQ(choices.back().fileName, "Untitled.ics");
        EXPECT_EQ(choices.back().defaultSuffix, "ics");
        const auto parsed = writertest::ParseFiles("ical", {file});
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_TRUE(parsed[0].errors.empty()) << parsed[0].errors.front();
        EXPECT_EQ(parsed[0].count, 1);
        EXPECT_EQ(parsed[0].Get("DTSTART"), c.start);
        EXPECT_EQ(parsed[0].Get("DTEND"), c.end);
        EXPECT_EQ(parsed[0].Get("SUMMARY"), c.summary);
        EXPECT_EQ(parsed[0].Get("LOCATION"), "Room 1");
        EXPECT_EQ(parsed[0].Get("DESCRIPTION"), c.description);
    }
}

// The window closed: nothing of it is left in the temporary folder, not even
// the folder itself.
TEST_F(ViewerWindowTest, ClosingTheWindowLeavesNoTemporaryFolder) {
    const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    auto entries = [&] {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(tmp)) out.insert(e.path().filename().string());
        return out;
    };
    frame.reset();
    const std::set<std::string> before = entries();
    settings.SetTempPath(CString());  // the dialog offers the system's temporary folder
    NewWindow();
    const std::string store = MakeStore(dir, "mail.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute);
    WhenShown<CQuarvFileSettingDlg>([this, store](CQuarvFileSettingDlg& dlg) {
        nextStore = QString::fromStdString(store);
        QTest::mouseClick(dlg.BrowseStoreButton(), Qt::LeftButton);
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(frame->Ribbon()->Button(ID_START_RECOVERY), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Inbox");
    ASSERT_EQ(frame->Send(platform::WM_ITEM_CLICK, 0, 0), 1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(entries(), before);  // the window's folder, while it works
    prompter.QueueAnswer(MbAnswer::Yes);  // "Do you want to close the application?"
    frame->close();
    frame.reset();
    work.reset();
    std::string left;
    for (const std::string& name : entries())
        if (!before.count(name)) left += name + " ";
    EXPECT_EQ(left, "");
}

}  // namespace
