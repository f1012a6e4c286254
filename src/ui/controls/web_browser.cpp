#include "ui/controls/web_browser.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

const QByteArray kCid = QByteArrayLiteral("cid");

// Pages written from store contents get a policy that allows nothing but
// their own inline styles, cid: parts and data: images.
const QString kPolicy = QStringLiteral(
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src cid: data:; style-src 'unsafe-inline'; font-src data:\">");

}  // namespace

QUrl StartPageUrl() { return QUrl(QStringLiteral("qrc:/pages/start.html")); }

void RegisterPreviewSchemes() {
    QWebEngineUrlScheme cid(kCid);
    cid.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    cid.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(cid);
}

// --- PreviewRequestGuard ----------------------------------------------------

bool PreviewRequestGuard::IsAllowed(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("cid") || scheme == QLatin1String("qrc") || scheme == QLatin1String("data") ||
        scheme == QLatin1String("about"))
        return true;
    if (scheme != QLatin1String("file")) return false;
    // Canonical paths: no "..", no link, leads out of the allowed folders.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty()) return false;
    for (const QString& folder : m_folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/'))) return true;
    }
    return false;
}

void PreviewRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (IsAllowed(info.requestUrl())) return;
    ++m_blocked;
    info.block(true);
}

// --- CidSchemeHandler -------------------------------------------------------

void CidSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (!m_pageUrl.isEmpty() && job->requestUrl() == m_pageUrl) {
        auto* buffer = new QBuffer(job);
        buffer->setData(m_page);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), buffer);
        return;
    }
    // "cid:part1@host" names the part whose Content-ID is <part1@host>.
    const std::string id = QUrl::fromPercentEncoding(job->requestUrl().path().toUtf8()).toStdString();
    auto it = m_parts.find(id);
    if (it == m_parts.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(it->second.bytes);
    buffer->open(QIODevice::ReadOnly);
    ++m_served;
    job->reply(it->second.mimeType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : it->second.mimeType,
               buffer);
}

// --- PreviewPage ------------------------------------------------------------

bool PreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!isMainFrame) {
        // Frames inside an item page load only what the guard lets through.
        return type != NavigationTypeLinkClicked && type != NavigationTypeFormSubmitted;
    }
    const bool ours = type == NavigationTypeTyped || type == NavigationTypeOther || type == NavigationTypeReload;
    if (!ours) return false;
    return url == m_allowed;
}

// --- CQuarvelWebBrowser -------------------------------------------------------

CQuarvelWebBrowser::CQuarvelWebBrowser(const QStringList& allowedFolders, QWidget* parent)
    : QWebEngineView(parent) {
    m_profile = new QWebEngineProfile(this);  // no storage name: nothing kept on disk
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_guard = new PreviewRequestGuard(this);
    m_guard->SetAllowedFolders(allowedFolders);
    m_profile->setUrlRequestInterceptor(m_guard);
    m_cid = new CidSchemeHandler(this);
    m_profile->installUrlSchemeHandler(kCid, m_cid);

    QWebEngineSettings* s = m_profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // Local pages may ask for local parts (cid:, the page's own folder); the
    // request guard decides which files.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);  // cid: parts

    m_page = new PreviewPage(m_profile, this);
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
}

CQuarvelWebBrowser::~CQuarvelWebBrowser() {
    // The page must go before its profile.
    setPage(nullptr);
    delete m_page;
}

void CQuarvelWebBrowser::Navigate(const QUrl& url) {
    if (!m_guard->IsAllowed(url)) return;
    m_page->AllowNext(url);
    m_page->load(url);
}

void CQuarvelWebBrowser::ShowHtml(const QString& html, const CidParts& parts) {
    SetCidParts(parts);
    // The page is served from memory under an address of its own, whatever
    // its size. The charset and the policy go first, before anything of the
    // item's can take effect.
    const QUrl url(QStringLiteral("cid:%3Cpreview-page-") + QString::number(++m_htmlPages) + QStringLiteral("%3E"));
    m_cid->SetPage(url, QByteArrayLiteral("<meta charset=\"utf-8\">") + kPolicy.toUtf8() + html.toUtf8());
    m_page->AllowNext(url);
    m_page->load(url);
}

void CQuarvelWebBrowser::SetCidParts(const CidParts& parts) { m_cid->SetParts(parts); }
