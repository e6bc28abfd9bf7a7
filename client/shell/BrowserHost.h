// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the hosted browsers have in common: one loading overlay shared by all of
// them (a browser without a place of its own that covers the loading browser's
// parent with the local loading page), the local error page in place of a page
// that failed, and the two menu items of the client's own ("重新加载" retries
// the failed address on the error page, "返回首页" asks for the home page).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class TChromium;

class TBrowserHost : public QObject {
    Q_OBJECT
public:
    explicit TBrowserHost(QObject *parent = nullptr);
    ~TBrowserHost() override;

    // The local page file below the data folder ("report/<name>"), where the pages
    // were unpacked on start.
    static QString LocalPage(const QString &name);
    // The folder of those pages, with a trailing "/".
    static QString LocalPagesFolder();
    // Whether an address is one of the client's own pages: a file below that
    // folder (after "..", "." and links are resolved).
    static bool IsLocalPage(const QUrl &url);
    // Whether an address that came from a page or from the service may be shown
    // in a browser of the client (or handed to the desktop): a web address
    // (http or https with a host) or one of the client's own pages, in the
    // form TChromium::Load takes. Script, data and blob addresses, other local
    // files and other schemes are not.
    static bool MayShow(const QString &address);

    // Installs the common events on a browser.
    void SetChromEvent(TChromium *AChrom);
    // The shared loading overlay.
    TChromium *FChrmTmp() const { return FOverlay.data(); }

signals:
    // "返回首页" in any browser's menu.
    void HomeRequested();

private:
    void ShowOverlay(TChromium *chrm);
    void HideOverlay();
    void ChromLoadError(TChromium *chrm, const QString &failedUrl);
    void ChromMenuCommand(TChromium *chrm, int id);

    QPointer<TChromium> FOverlay;
};
