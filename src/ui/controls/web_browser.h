#pragma once
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "ui/controls/preview_browser.h"

// Registers the cid: scheme with the web engine. Must run before the
// QApplication is created.
void RegisterPreviewSchemes();

// Refuses every request that would leave the machine or read a file outside
// the folders the preview may show from.
class PreviewRequestGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void SetAllowedFolders(const QStringList& folders) { m_folders = folders; }
    bool IsAllowed(const QUrl& url) const;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    int BlockedCount() const { return m_blocked; }

private:
    QStringList m_folders;
    int m_blocked = 0;
};

// Serves cid: addresses from the parts of the item being shown, and the
// item's page itself: a page given as text goes through here rather than
// through setHtml, which refuses pages over 2 MB.
class CidSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void SetParts(const PreviewBrowser::CidParts& parts) { m_parts = parts; }
    // The page served at `url` (one at a time; a new one replaces it).
    void SetPage(const QUrl& url, const QByteArray& html) {
        m_pageUrl = url;
        m_page = html;
    }
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    int ServedCount() const { return m_served; }

private:
    PreviewBrowser::CidParts m_parts;
    QUrl m_pageUrl;
    QByteArray m_page;
    int m_served = 0;
};

// A page that goes nowhere on its own: no link, form, redirect or script
// takes it away from what the program asked it to show, and it opens no
// windows.
class PreviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    PreviewPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
    // The program's own next load: this address.
    void AllowNext(const QUrl& url) { m_allowed = url; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    QUrl m_allowed;
};

// The preview's web view, hardened: JavaScript off, no remote loads, no
// navigation away, embedded parts served from the item through cid:. It has
// its own profile that keeps nothing on disk.
class CQuarvelWebBrowser : public QWebEngineView, public PreviewBrowser {
    Q_OBJECT
public:
    // allowedFolders: where local pages may be shown from (the temporary folder).
    explicit CQuarvelWebBrowser(const QStringList& allowedFolders, QWidget* parent = nullptr);
    ~CQuarvelWebBrowser() override;

    QWidget* Widget() override { return this; }
    void Navigate(const QUrl& url) override;
    void ShowHtml(const QString& html, const CidParts& parts) override;
    void SetCidParts(const CidParts& parts) override;
    void SetLocalFolders(const QStringList& folders) override { m_guard->SetAllowedFolders(folders); }

    PreviewRequestGuard* Guard() const { return m_guard; }
    CidSchemeHandler* CidHandler() const { return m_cid; }

protected:
    void contextMenuEvent(QContextMenuEvent*) override {}

private:
    QWebEngineProfile* m_profile;
    PreviewRequestGuard* m_guard;
    CidSchemeHandler* m_cid;
    PreviewPage* m_page;
    int m_htmlPages = 0;
};
