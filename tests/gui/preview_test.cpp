// The item preview, driven as a user drives it: Open, a click on a folder,
// clicks on rows; what the viewer shows against what the item holds. The web
// view is the program's own, hardened one.
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QWebEnginePage>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "damaged_items.h"
#include "gui/scan_fixture.h"
#include "gui/web_support.h"
#include "ui/controls/static_viewer.h"
#include "ui/controls/web_browser.h"

using namespace scantest;
using guitest::Listener;
using guitest::RedPng;

namespace {

storebuilder::MessageSpec Mail(const std::u16string& subject, std::string html) {
    storebuilder::MessageSpec m;
    m.subject = subject;
    m.senderName = u"Alice Sender";
    m.senderEmail = u"alice@example.com";
    m.body = u"The text of " + subject + u"\r\n";
    m.html = std::move(html);
    m.time = storebuilder::kBaseTime;
    m.recipients.push_back({u"Bob Receiver", u"bob@example.com", 1});
    return m;
}

constexpr std::uint32_t kPreviewFolder = 0x81C2;
const char16_t kInline[] = u"HTML with an inline image";
const char16_t kHostile[] = u"HTML that asks for remote content";
const char16_t kLarge[] = u"HTML over two megabytes";
const char16_t kOldContact[] = u"Contact born before 1970";
const char16_t kWithCard[] = u"A contact card attached";

// The standard content and a folder "Preview" of items made for these tests;
// the hostile page asks `remote` for its parts.
std::string PreviewStore(const testsupport::TempDir& dir, const std::string& remote) {
    storebuilder::StoreSpec spec;
    storebuilder::FolderSpec f{kPreviewFolder, storebuilder::folder::IpmSubtree, u"Preview", true, "IPF.Note", false, {}};

    storebuilder::MessageSpec inlined = Mail(kInline, "<html><body><p>Look at this picture:</p>"
                                                      "<img id=\"pic\" src=\"cid:pic1@example.com\" width=\"60\" "
                                                      "height=\"60\"><p>End of the inline mail.</p></body></html>");
    const QByteArray png = RedPng();
    inlined.attachments.push_back({u"red.png", u"red.png", u"image/png",
                                   storebuilder::Bytes(png.begin(), png.end()), 0, nullptr});
    inlined.attachmentContentIds = {u"<pic1@example.com>"};
    f.messages.push_back(inlined);

    f.messages.push_back(Mail(kHostile, "<html><head><link rel=\"stylesheet\" href=\"" + remote +
                                            "/style.css\"><script>document.write('SCRIPT-WROTE');</script></head>"
                                            "<body><p>Remote parts stay out.</p><img src=\"" + remote +
                                            "/tracker.png\"><iframe src=\"" + remote + "/frame.html\"></iframe>"
                                            "<script src=\"" + remote + "/remote.js\"></script></body></html>"));

    std::string big = "<html><body>";
    while (big.size() < (2u << 20) + 100000) big += "<p>A paragraph of a very long HTML body.</p>\n";
    big += "<p>THE LAST PARAGRAPH</p></body></html>";
    f.messages.push_back(Mail(kLarge, big));

    storebuilder::MessageSpec old;
    old.messageClass = "IPM.Contact";
    old.subject = kOldContact;
    old.time = storebuilder::kBaseTime;
    old.extra = {{0x3A06, storebuilder::ptype::String, storebuilder::Utf16Bytes(u"Otto"), 0},
                 {0x3A11, storebuilder::ptype::String, storebuilder::Utf16Bytes(u"Alt"), 0},
                 storebuilder::TimeProp(0x3A42, 111764448000000000ull)};  // 1955-03-04 00:00 UTC
    f.messages.push_back(old);

    auto card = std::make_shared<storebuilder::MessageSpec>(old);
    card->subject = u"Carla Card";
    card->extra = {{0x3A06, storebuilder::ptype::String, storebuilder::Utf16Bytes(u"Carla"), 0},
                   {0x3A11, storebuilder::ptype::String, storebuilder::Utf16Bytes(u"Card"), 0}};
    storebuilder::MessageSpec withCard = Mail(kWithCard, "");
    withCard.attachments.push_back({u"", u"", u"", {}, 0, card});
    f.messages.push_back(withCard);

    spec.extraFolders.push_back(f);
    const std::string path = dir.file("preview.ost");
    storebuilder::WriteStore(spec, path);
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PreviewTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        if (RealWebView()) makeBrowser = [] { return std::make_unique<CQuarvelWebBrowser>(QStringList{}); };
        NewWindow();
    }
    virtual bool RealWebView() const { return true; }
    CQuarvelWebBrowser* Browser() const {
        return dynamic_cast<CQuarvelWebBrowser*>(frame->m_pViewer->Browser());
    }
    CQuarvStaticViewer* Viewer() const { return frame->m_pViewer; }

    void ListFolder(const char16_t* name) {
        HTREEITEM folder = FolderNamed(name);
        ASSERT_NE(folder, nullptr);
        ClickFolder(folder);
        ASSERT_TRUE(WaitIdle());
    }
    // A left click on the grid row with this subject; -1 when there is none.
    long ClickRow(const std::u16string& subject) {
        CQuarvGridCtrl* grid = frame->m_pGrid;
        for (int d = 0; d < grid->model()->rowCount(); ++d) {
            const long row = grid->RowAtDisplay(d);
            if (row < 0 || grid->Row(static_cast<std::size_t>(row)).cells[4].text != subject) continue;
            const QRect cell = grid->visualRect(grid->model()->index(d, 4));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            return row;
        }
        ADD_FAILURE() << "no row " << U8(CString(subject));
        return -1;
    }
    void Preview(const std::u16string& subject) {
        ClickRow(subject);
        ASSERT_TRUE(WaitIdle());
    }
    std::map<QString, QString> Properties() const {
        std::map<QString, QString> out;
        QTreeWidget* list = Viewer()->PropList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out[list->topLevelItem(i)->text(0)] = list->topLevelItem(i)->text(1);
        return out;
    }
    // Waits until the web view's text contains `what`; returns the text.
    QString WaitForPageText(const QString& what) {
        QString text;
        guitest::SpinUntil([&] { return (text = guitest::PlainText(Browser()->page())).contains(what); }, 30000);
        return text;
    }
};

TEST_F(PreviewTest, EachKindOfItemShowsWhatItHolds) {
    Listener remote;
    const std::string store = PreviewStore(dir, remote.Base().toStdString());
    Open(store);
    ASSERT_TRUE(WaitIdle());

    // A contact: its Name/Value list, the header band from its row.
    ListFolder(u"Contacts");
    Preview(u"Erika Mustermann");
    EXPECT_EQ(frame->m_pOutputWnd->Tabs()->currentIndex(), 1);
    EXPECT_TRUE(Viewer()->PropList()->isVisibleTo(Viewer()));
    EXPECT_FALSE(Viewer()->Edit()->isVisibleTo(Viewer()));
    auto props = Properties();
    EXPECT_EQ(Viewer()->PropList()->topLevelItemCount(), 54);
    EXPECT_EQ(props["Full Name"], "Erika Mustermann ");
    EXPECT_EQ(props["Company"], "Beispiel GmbH");
    EXPECT_EQ(props["Email Address1"], "erika@example.com");
    EXPECT_EQ(props["Business City"], QString::fromUtf16(u"K\u00f6ln"));
    EXPECT_EQ(props["Mobile Phone Number"], "+49 170 1234567");
    EXPECT_EQ(props["Job Title"], "");
    EXPECT_EQ(Viewer()->HeaderTexts()[0], "Erika Mustermann");

    // A distribution list: one row per member.
    Preview(u"Team list");
    QTreeWidget* list = Viewer()->PropList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Bob Receiver");
    EXPECT_TRUE(list->topLevelItem(0)->text(1).startsWith("SMTP bob@example.com ")) << U8(list->topLevelItem(0)->text(1));
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Carol Copy");

    // An appointment.
    ListFolder(u"Calendar");
    Preview(u"Project meeting");
    props = Properties();
    EXPECT_EQ(props["Location"], "Room 4.01");
    EXPECT_EQ(props["Appointment Start"], "20240303T100000");
    EXPECT_EQ(props["Appointment End"], "20240303T110000");
    EXPECT_EQ(props["Show As"], "STATUS:CONFIRMED");
    EXPECT_EQ(props["Label"], "CATEGORIES:NONE");
    EXPECT_EQ(props["Summary"], "Project meeting");
    EXPECT_EQ(props["Description"], "Agenda: status, plans.\r\n");
    EXPECT_EQ(props["Importance"], "1");

    // A mail without HTML: its RTF body read into the RTF view on the left,
    // its plain body in the text view on the right.
    ListFolder(u"Inbox");
    Preview(u"RTF mail");
    EXPECT_TRUE(Viewer()->RichEdit()->isVisibleTo(Viewer()));
    EXPECT_TRUE(Viewer()->Edit()->isVisibleTo(Viewer()));
    EXPECT_EQ(Viewer()->ShownBody(), CQuarvStaticViewer::Body::RichAndText);
    EXPECT_LT(Viewer()->RichEdit()->geometry().right(), Viewer()->Edit()->geometry().left());
    EXPECT_TRUE(Viewer()->RichEdit()->toPlainText().contains("this is the RTF body, in compressed RTF"))
        << U8(Viewer()->RichEdit()->toPlainText());
    EXPECT_FALSE(Viewer()->RichEdit()->toPlainText().contains("rtf1"));
    EXPECT_TRUE(Viewer()->Edit()->toPlainText().contains("this is the body of \"RTF mail\""));
    EXPECT_FALSE(Viewer()->PropList()->isVisibleTo(Viewer()));
    EXPECT_TRUE(Viewer()->Notes().isEmpty());

    // An attached mail is offered as a mail file, and saved as one.
    Preview(u"Forwarded item inside");
    ASSERT_EQ(Viewer()->AttachList()->count(), 1);
    const std::string forwarded = dir.file("forwarded.eml");
    nextFile = QString::fromStdString(forwarded);
    emit Viewer()->attachmentSaveRequested(1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.back().fileName, Viewer()->AttachList()->item(0)->text() + ".eml");
    EXPECT_EQ(choices.back().defaultSuffix, "eml");
    EXPECT_NE(ReadFile(forwarded).find("This is the embedded message."), std::string::npos);

    // An HTML mail in the web view, with the header band.
    Preview(u"HTML mail");
    EXPECT_TRUE(WaitForPageText("this is the HTML body.").contains("this is the HTML body."));
    EXPECT_FALSE(Viewer()->RichEdit()->isVisibleTo(Viewer()));
    const QStringList header = Viewer()->HeaderTexts();
    EXPECT_EQ(header[0], "HTML mail");
    EXPECT_EQ(header[1], "Alice Sender <alice@example.com>");
    EXPECT_EQ(header[2], "Bob Receiver");
    EXPECT_EQ(header[3], "");

    // Attachments: listed by name; a double-click saves one where the user says.
    Preview(u"Attachments: small, in a subnode, in data trees");
    ASSERT_EQ(Viewer()->AttachList()->count(), 4);
    EXPECT_EQ(Viewer()->HeaderTexts()[3], "Attachments: ");
    EXPECT_EQ(Viewer()->AttachList()->item(0)->text(), "small.txt");
    const std::string saved = dir.file("saved small.txt");
    nextFile = QString::fromStdString(saved);
    choices.clear();
    QListWidget* attachments = Viewer()->AttachList();
    attachments->doItemsLayout();
    // A double-click as the list sees one: a press, then the double-click.
    const QPoint first = attachments->visualItemRect(attachments->item(0)).center();
    QTest::mousePress(attachments->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseRelease(attachments->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(attachments->viewport(), Qt::LeftButton, {}, first);
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.back().fileName, "small.txt");  // data keeps its own name
    EXPECT_EQ(ReadFile(saved), "A small attachment.\r\n");
    // Open writes it to the temporary folder, under a name of its own, and
    // hands it to the desktop.
    emit Viewer()->attachmentOpenRequested(3);
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(opened.empty());
    const std::string openedPath = opened.back().toLocalFile().toStdString();
    EXPECT_NE(openedPath.find("QuarvOSTRecTmpv2/Att"), std::string::npos) << openedPath;
    EXPECT_EQ(std::filesystem::file_size(openedPath), 100000u);
    EXPECT_EQ(LogLines().back().toStdString(), "Attachment opened: " + openedPath);
    // No program for it on the desktop: never "opened"; the log and a
    // message say so and where the file is.
    desktopOpens = false;
    emit Viewer()->attachmentOpenRequested(3);
    ASSERT_TRUE(WaitIdle());
    const std::string unopened = opened.back().toLocalFile().toStdString();
    const std::string said = "The attachment could not be opened: no program is set to open this kind of file. It is at: " +
                             unopened + " until the next item is shown; use Save As to keep it.";
    EXPECT_EQ(LogLines().back().toStdString(), said);
    EXPECT_EQ(BoxTexts().back(), said);
    EXPECT_EQ(std::filesystem::file_size(unopened), 100000u);
    desktopOpens = true;

    // The inline image comes from the item through cid:, drawn in the page.
    ListFolder(u"Preview");
    Preview(kInline);
    EXPECT_TRUE(WaitForPageText("End of the inline mail.").contains("Look at this picture:"));
    EXPECT_TRUE(guitest::SpinUntil([&] { return Browser()->CidHandler()->ServedCount() >= 1; }, 30000));
    const int red = guitest::WaitForRedPixels(Browser(), 100);
    EXPECT_GT(red, 100) << "the cid: image is not on screen";
    EXPECT_EQ(Viewer()->AttachList()->item(0)->text(), "red.png");

    // Remote parts and scripts: nothing asked for, nothing run.
    Preview(kHostile);
    const QString hostile = WaitForPageText("Remote parts stay out.");
    EXPECT_FALSE(hostile.contains("SCRIPT-WROTE"));
    QTest::qWait(500);
    EXPECT_EQ(remote.connections, 0);

    // A body larger than setHtml takes still shows, to its end.
    Preview(kLarge);
    EXPECT_TRUE(WaitForPageText("THE LAST PARAGRAPH").contains("THE LAST PARAGRAPH"));

    // A birthday before 1970 is that date, not 1970.
    Preview(kOldContact);
    props = Properties();
    EXPECT_EQ(props["Birthday"], "1955,03,04");
    EXPECT_EQ(props["Full Name"], "Otto Alt ");

    // An attached contact is offered, and saved, as a contact card.
    Preview(kWithCard);
    ASSERT_EQ(Viewer()->AttachList()->count(), 1);
    const std::string card = dir.file("card.vcf");
    nextFile = QString::fromStdString(card);
    emit Viewer()->attachmentSaveRequested(1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.back().fileName, Viewer()->AttachList()->item(0)->text() + ".vcf");
    EXPECT_EQ(choices.back().defaultSuffix, "vcf");
    EXPECT_TRUE(choices.back().filter.startsWith("Contact (*.vcf)")) << U8(choices.back().filter);
    EXPECT_EQ(ReadFile(card).rfind("BEGIN:VCARD\r\n", 0), 0u);
    EXPECT_NE(ReadFile(card).find("Carla"), std::string::npos);

    EXPECT_TRUE(prompter.Boxes().size() == 2) << "only the scan's closing box and the unopened attachment's";
}

// The window's own threads alone, without the web engine's (which the thread
// sanitizer cannot follow).
class PreviewThreadsTest : public PreviewTest {
protected:
    bool RealWebView() const override { return false; }
};

// Clicks that come faster than previews end: every one is taken, and the
// last one clicked is what stays on screen.
TEST_F(PreviewThreadsTest, RapidClicksShowTheLastItemClicked) {
    Open(MakeStore(dir, "store.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute));
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Inbox");
    const std::u16string order[] = {u"Heap over two blocks", u"RTF mail", u"HTML mail", u"Plain text mail",
                                    u"Attachments: small, in a subnode, in data trees", u"RTF mail",
                                    u"Heap over two blocks"};
    for (int round = 0; round < 3; ++round) {
        for (const auto& subject : order) ClickRow(subject);
        ClickRow(u"Plain text mail");
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Viewer()->HeaderTexts()[0], "Plain text mail");
        EXPECT_TRUE(Viewer()->Edit()->toPlainText().contains("this is the body of \"Plain text mail\""));
        EXPECT_EQ(Viewer()->AttachList()->count(), 0);
        EXPECT_EQ(frame->m_pGrid->Row(frame->m_nPreviewRow).cells[4].text, u"Plain text mail");
    }
    EXPECT_EQ(prompter.Boxes().size(), 1u) << "no click was refused";
}

// Deep mode: a row's data is a carved heap, read as an item of its own.
TEST_F(PreviewTest, ADeepRowPreviewsItsCarvedItem) {
    Open(MakeStore(dir, "store.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute),
         [](CQuarvFileSettingDlg& dlg) { dlg.ModeList()->setCurrentIndex(2); });
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(settings.RecoveryMode(), 3);
    Preview(u"HTML mail");
    EXPECT_TRUE(WaitForPageText("this is the HTML body.").contains("this is the HTML body."));
    EXPECT_EQ(Viewer()->HeaderTexts()[0], "HTML mail");
    Preview(u"Erika Mustermann");
    auto props = Properties();
    EXPECT_EQ(props["Company"], "Beispiel GmbH");
    EXPECT_EQ(props["Full Name"], "Erika Mustermann ");
    EXPECT_EQ(prompter.Boxes().size(), 1u);
}

// The sample store: every mail of the Inbox previews with its row's texts.
TEST_F(PreviewTest, TheSampleStoreMailsPreview) {
    Open(std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost");
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Inbox");
    CQuarvGridCtrl* grid = frame->m_pGrid;
    ASSERT_GT(grid->GetRowCount(), 5u);
    std::size_t withBody = 0;
    for (std::size_t i = 0; i < grid->GetRowCount(); ++i) {
        const GridRow& row = grid->Row(i);
        ASSERT_EQ(frame->Send(platform::WM_ITEM_CLICK, i, 0), 1);
        ASSERT_TRUE(WaitIdle());
        const QStringList header = Viewer()->HeaderTexts();
        EXPECT_EQ(header[0], ToQString(row.cells[4].text));
        EXPECT_EQ(header[1], ToQString(row.cells[3].text));
        EXPECT_EQ(header[4], ToQString(row.cells[5].text));
        // Its body shows: in the web view, or as RTF and text.
        if (guitest::SpinUntil([&] {
                return !Viewer()->Edit()->toPlainText().isEmpty() || !Viewer()->RichEdit()->toPlainText().isEmpty() ||
                       !guitest::PlainText(Browser()->page()).trimmed().isEmpty();
            }, 10000))
            ++withBody;
    }
    EXPECT_GE(withBody * 2, grid->GetRowCount()) << withBody;
    EXPECT_EQ(prompter.Boxes().size(), 1u);
}

}  // namespace

namespace {

// The sample store's RTF mails: a Word body keeps its formatting in the RTF
// view, on top; a body that wraps HTML shows that HTML in the web view.
TEST_F(PreviewTest, TheSampleStoreRtfBodiesKeepTheirFormatting) {
    Open(std::string(OSTR_CORPUS_DIR) + "/sample-unicode.ost");
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Inbox");
    // What is on top at the left of the body area (the RTF view's side).
    auto onTop = [&] {
        QWidget* w = Viewer()->childAt(Viewer()->BodyArea().topLeft() + QPoint(40, 40));
        while (w && w->parentWidget() != Viewer() && w->parentWidget() != Viewer()->Panes()) w = w->parentWidget();
        return w;
    };

    Preview(u"RTF newsletter copy");
    ASSERT_EQ(onTop(), Viewer()->RichEdit());
    const QTextDocument* doc = Viewer()->RichEdit()->document();
    EXPECT_GT(doc->blockCount(), 10);
    QStringList bold;
    bool coloured = false, sized = false, table = false;
    for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next()) {
        if (QTextCursor(b).currentTable()) table = true;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().fontWeight() >= QFont::Bold) bold << f.text().trimmed();
            if (f.charFormat().foreground().color() == QColor(0x3c, 0x8d, 0xc5)) coloured = true;
            if (f.charFormat().fontPointSize() == 13.5) sized = true;
        }
    }
    // The forwarded header's labels are bold runs; the body's text is not.
    EXPECT_TRUE(bold.contains("From:")) << U8(bold.join("|"));
    EXPECT_TRUE(bold.contains("Subject:")) << U8(bold.join("|"));
    EXPECT_FALSE(bold.join(" ").contains("We are rapidly reaching")) << U8(bold.join("|"));
    EXPECT_TRUE(coloured);
    EXPECT_TRUE(sized);
    EXPECT_TRUE(table);
    EXPECT_TRUE(doc->toPlainText().contains("Celebrating 10,000 customers"));

    // HTML carried in RTF: the web view, its text, no RTF control words.
    Preview(u"Bonusspelet");
    ASSERT_EQ(onTop(), Browser());
    const QString page = WaitForPageText("Kundnummer");
    EXPECT_TRUE(page.contains("Hur r\u00e4ttar jag detta")) << U8(page);
    EXPECT_FALSE(page.contains("htmltag"));
    EXPECT_FALSE(page.contains("\\par"));
    EXPECT_EQ(prompter.Boxes().size(), 1u);
}

// At 1400x900, a mail without HTML shows its two bodies side by side, each
// with its text drawn: the RTF view from the left edge, 490 pixels wide, the
// plain text to its right. OSTR_LAYOUT_SHOTS=DIR keeps the picture.
TEST_F(PreviewThreadsTest, AtFullSizeTheTwoBodiesShowSideBySide) {
    frame->resize(1400, 900);
    Open(MakeStore(dir, "store.ost", storebuilder::Format::Unicode, storebuilder::Encoding::Permute));
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Inbox");
    Preview(u"RTF mail");
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(Viewer()->isVisible());
    const QImage shot = frame->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("OSTR_LAYOUT_SHOTS")) {
        EXPECT_TRUE(shot.save(qEnvironmentVariable("OSTR_LAYOUT_SHOTS") + "/preview-1400x900.png"));
    }
    const qreal scale = shot.width() / static_cast<qreal>(frame->width());
    // Dark pixels (text) inside a pane, as the window shows it.
    auto inked = [&](QWidget* pane) {
        const QRect area(pane->mapTo(frame.get(), QPoint(0, 0)), pane->size());
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale))) < 96) ++dark;
        return dark;
    };
    QWidget* rich = Viewer()->RichEdit();
    QWidget* text = Viewer()->Edit();
    ASSERT_TRUE(rich->isVisible() && text->isVisible());
    const QRect r(rich->mapTo(Viewer(), QPoint(0, 0)), rich->size());
    const QRect t(text->mapTo(Viewer(), QPoint(0, 0)), text->size());
    EXPECT_EQ(r.left(), Viewer()->BodyArea().left());
    EXPECT_EQ(r.width(), 490);
    EXPECT_GT(t.left(), r.right());
    EXPECT_EQ(t.right(), Viewer()->BodyArea().right());
    EXPECT_EQ(r.top(), t.top());
    EXPECT_GE(t.height(), 100);
    EXPECT_GT(inked(rich), 100) << "no text drawn in the RTF view";
    EXPECT_GT(inked(text), 100) << "no text drawn in the text view";
}

// A row whose item cannot be read says so in the preview and in the log,
// under the row's texts, instead of showing a blank page alone.
TEST_F(PreviewThreadsTest, ARowThatCannotBeReadSaysSo) {
    const std::string store = dir.file("damaged.ost");
    storebuilder::WriteStore(testsupport::DamagedItemsStore(storebuilder::Format::Unicode, storebuilder::Encoding::Permute),
                             store);
    Open(store);
    ASSERT_TRUE(WaitIdle());
    ListFolder(u"Damaged");
    long unreadable = -1;
    for (std::size_t i = 0; i < frame->m_pGrid->GetRowCount(); ++i)
        if (frame->m_pGrid->Row(i).cells[1].text.empty() && frame->m_pGrid->Row(i).cells[4].text == u"unknown")
            unreadable = static_cast<long>(i);
    ASSERT_GE(unreadable, 0);
    ASSERT_EQ(frame->Send(platform::WM_ITEM_CLICK, static_cast<platform::WPARAM>(unreadable), 0), 1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Viewer()->Notes(), QStringList{ToQString(CString(kUnreadableItemNote))});
    EXPECT_TRUE(Viewer()->NoteBox()->isVisible());
    EXPECT_EQ(Viewer()->HeaderTexts()[0], "unknown");
    EXPECT_EQ(LogLines().back(), "Cannot read the item \"unknown\": its data in the store is damaged or missing.");

    // The next item, read whole, has no note.
    Preview(u"Whole");
    EXPECT_TRUE(Viewer()->Notes().isEmpty());
    EXPECT_FALSE(Viewer()->NoteBox()->isVisible());
    // The header strip holds the band alone again.
    EXPECT_EQ(Viewer()->HeaderStrip()->widget()->height(), 125 - 7);
}

}  // namespace
