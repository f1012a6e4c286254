#include "ui/controls/web_browser.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <fstream>

#include "gui/gui_support.h"
#include "gui/web_support.h"
#include "test_support.h"

namespace {

using guitest::Listener;
using guitest::PlainText;
using guitest::RedPng;

bool LoadAndWait(QWebEnginePage* page, const std::function<void()>& load) {
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    load();
    return finished.wait(30000) || finished.count() > 0;
}

bool LoadAndWait(CQuarvelWebBrowser& view, const std::function<void()>& load) { return LoadAndWait(view.page(), load); }

// The same page in a web view without any of the preview's defences reaches
// the listener: so a listener that sees nothing from the preview shows the
// defences at work, not a page that never asked.
void ExpectAnUnguardedViewConnects(const std::function<void(QWebEnginePage&)>& load, const Listener& listener) {
    QWebEngineProfile profile;
    profile.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    QWebEnginePage page(&profile);
    ASSERT_TRUE(LoadAndWait(&page, [&] { load(page); }));
    EXPECT_TRUE(guitest::SpinUntil([&] { return listener.connections > 0; })) << "the page asks for nothing remote";
}

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<CQuarvelWebBrowser>(QStringList{QString::fromStdString(dir.path().string())});
        view->resize(600, 400);
        view->show();
    }
    testsupport::TempDir dir;
    std::unique_ptr<CQuarvelWebBrowser> view;
};

const char* kHostilePage = R"(<html><head><title>item</title>
<link rel="stylesheet" href="%1/style.css">
<script>document.title = 'SCRIPT RAN'; document.write('SCRIPT-WROTE');</script>
</head><body><p>Hello from the item</p>
<img id="remote" src="%1/tracker.png">
<img id="embedded" src="cid:part1@example.com" width="40" height="40">
<iframe src="%1/frame.html"></iframe>
<img id="outside" src="file:///etc/hostname">
<a id="link" href="%1/away.html">away</a>
<script src="%1/remote.js"></script>
</body></html>)";

}  // namespace

TEST_F(WebViewTest, ItemPageRunsNoScriptLoadsNothingRemoteAndShowsCidParts) {
    Listener control;
    const std::string controlPage =
        dir.write("Tmp0.html", QString::fromLatin1(kHostilePage).arg(control.Base()).toStdString());
    ExpectAnUnguardedViewConnects(
        [&](QWebEnginePage& p) { p.load(QUrl::fromLocalFile(QString::fromStdString(controlPage))); }, control);

    Listener listener;
    view->SetCidParts({{"part1@example.com", {"image/png", RedPng()}}});
    const std::string page = dir.write("Tmp1.html", QString::fromLatin1(kHostilePage).arg(listener.Base()).toStdString());

    // The load ends once every part the page asks for has come or failed;
    // the cid: part coming shows the page's requests went out.
    ASSERT_TRUE(LoadAndWait(*view, [&] { view->Navigate(QUrl::fromLocalFile(QString::fromStdString(page))); }));
    EXPECT_TRUE(guitest::SpinUntil([&] { return view->CidHandler()->ServedCount() == 1; }));

    EXPECT_EQ(view->page()->url(), QUrl::fromLocalFile(QString::fromStdString(page)));
    EXPECT_EQ(view->page()->title(), "item");
    const QString text = PlainText(view->page());
    EXPECT_TRUE(text.contains("Hello from the item")) << text.toStdString();
    EXPECT_FALSE(text.contains("SCRIPT-WROTE"));
    EXPECT_EQ(listener.connections, 0);
    EXPECT_GE(view->Guard()->BlockedCount(), 1);  // the file outside the temporary folder

    // The image is drawn: red pixels where the cid: part is.
    const int red = guitest::WaitForRedPixels(view.get(), 50);
    EXPECT_GT(red, 50) << "the cid: image is not on screen";
}

TEST_F(WebViewTest, NoNavigationAwayFromWhatTheProgramShows) {
    Listener listener;
    const QString page = QString::fromStdString(dir.write("Tmp2.html", "<html><body>local</body></html>"));
    ASSERT_TRUE(LoadAndWait(*view, [&] { view->Navigate(QUrl::fromLocalFile(page)); }));

    // Remote addresses and files outside the temporary folder are refused at
    // once: no load is even requested, while an allowed page's is.
    QSignalSpy started(view->page(), &QWebEnginePage::loadStarted);
    view->Navigate(QUrl(listener.Base() + "/"));
    EXPECT_EQ(view->page()->requestedUrl(), QUrl::fromLocalFile(page));
    view->Navigate(QUrl::fromLocalFile("/etc/hostname"));
    EXPECT_EQ(view->page()->requestedUrl(), QUrl::fromLocalFile(page));
    const QString next = QString::fromStdString(dir.write("Tmp3.html", "<html><body>next</body></html>"));
    ASSERT_TRUE(LoadAndWait(*view, [&] {
        view->Navigate(QUrl::fromLocalFile(next));
        EXPECT_EQ(view->page()->requestedUrl(), QUrl::fromLocalFile(next));
    }));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(view->page()->url(), QUrl::fromLocalFile(next));
    EXPECT_EQ(listener.connections, 0);
    EXPECT_FALSE(view->Guard()->IsAllowed(QUrl::fromLocalFile(QString::fromStdString(dir.file("../x")))));

    // A page shown as text gets the same treatment.
    Listener control;
    ExpectAnUnguardedViewConnects(
        [&](QWebEnginePage& p) { p.setHtml(QString::fromLatin1(kHostilePage).arg(control.Base())); }, control);
    ASSERT_TRUE(LoadAndWait(*view, [&] { view->ShowHtml(QString::fromLatin1(kHostilePage).arg(listener.Base()), {}); }));
    const QString text = PlainText(view->page());
    EXPECT_TRUE(text.contains("Hello from the item")) << text.toStdString();
    EXPECT_FALSE(text.contains("SCRIPT-WROTE"));
    EXPECT_EQ(listener.connections, 0);
}

TEST_F(WebViewTest, TheStartPageIsShippedWithTheProgram) {
    ASSERT_TRUE(LoadAndWait(*view, [&] { view->Navigate(StartPageUrl()); }));
    EXPECT_TRUE(PlainText(view->page()).contains("Quarvel OST Recovery"));
}
