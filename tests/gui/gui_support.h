#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "ui/controls/preview_browser.h"
#include "ui/main_frame.h"

namespace guitest {

// The viewer's web view without a web engine: remembers what it was asked to show.
class StubBrowser : public PreviewBrowser {
public:
    StubBrowser() : m_widget(std::make_unique<QLabel>()) {}
    QWidget* Widget() override { return m_widget.get(); }
    void Navigate(const QUrl& url) override { navigations.push_back(url); }
    void ShowHtml(const QString& html, const CidParts&) override { htmls.push_back(html); }
    void SetCidParts(const CidParts&) override {}
    void SetLocalFolders(const QStringList& folders) override { localFolders = folders; }

    std::vector<QUrl> navigations;
    std::vector<QString> htmls;
    QStringList localFolders;

private:
    std::unique_ptr<QLabel> m_widget;
};

// A window for tests: no splash, nothing opened on the desktop, message boxes
// to `prompter`, its look kept in `settingsFile`, the stub for a web view.
inline FrameOptions TestFrameOptions(platform::Prompter& prompter, const std::string& settingsFile) {
    FrameOptions options;
    options.showSplash = false;
    options.openExternal = false;
    options.prompter = &prompter;
    options.settingsFile = QString::fromStdString(settingsFile);
    options.makeBrowser = [] { return std::make_unique<StubBrowser>(); };
    return options;
}

// Runs the event loop until done() or the timeout; returns done().
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace guitest
