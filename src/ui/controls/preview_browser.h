#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <map>
#include <string>

// The preview's web view, as the viewer uses it. The program's one is
// CQuarvelWebBrowser (a hardened web engine view); window tests that need no
// web engine use a stand-in.
class PreviewBrowser {
public:
    struct CidPart {
        QByteArray mimeType;
        QByteArray bytes;
    };
    using CidParts = std::map<std::string, CidPart>;  // by content id

    virtual ~PreviewBrowser() = default;
    virtual QWidget* Widget() = 0;
    // Shows a local page: a file in the temporary folder or a page shipped
    // with the program. Anything else is refused.
    virtual void Navigate(const QUrl& url) = 0;
    // Shows an item's HTML, with its embedded parts served as cid: addresses.
    virtual void ShowHtml(const QString& html, const CidParts& parts) = 0;
    // The parts that cid: addresses of the shown page resolve to.
    virtual void SetCidParts(const CidParts& parts) = 0;
    // The folders local pages may be shown from (the temporary folder, which
    // follows the run settings).
    virtual void SetLocalFolders(const QStringList& folders) = 0;
};

// The page the viewer shows at start and that closing the program opens.
QUrl StartPageUrl();
