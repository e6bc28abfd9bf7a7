// SPDX-License-Identifier: GPL-2.0-or-later
#include "BrowserHost.h"

#include "client/browser/Chromium.h"
#include "client/browser/LocalPages.h"

#include "common/FileFun.h"

#include <QColor>

// Makes the one overlay, without parent and hidden; ShowOverlay later puts it on whichever loading
// browser's parent needs it.
TBrowserHost::TBrowserHost(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("BrowserHost"));
    // The overlay: one browser without owner and without a place of its own.
    FOverlay = new TChromium(nullptr);
    FOverlay->setObjectName(QStringLiteral("FChrmTmp"));
    FOverlay->SetMenu(TChromium::MenuMode::Relabelled);
    // The overlay gets the same two menu items as the hosted browsers, so its menu goes to the
    // same handler.
    connect(FOverlay, &TChromium::MenuCommand, this, &TBrowserHost::ChromMenuCommand);
    FOverlay->hide();
}

TBrowserHost::~TBrowserHost()
{
    // While a load is under way the overlay sits on a browser's parent, which
    // would free it too; the guarded pointer knows whether it still exists.
    delete FOverlay.data();
}

QString TBrowserHost::LocalPage(const QString &name)
{
    return LocalPages::LocalPage(name);
}

QString TBrowserHost::LocalPagesFolder()
{
    return LocalPages::Folder();
}

bool TBrowserHost::IsLocalPage(const QUrl &url)
{
    return LocalPages::IsLocalPage(url);
}

bool TBrowserHost::MayShow(const QString &address)
{
    const QUrl url = TChromium::ToUrl(address);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return IsLocalPage(url);
}

void TBrowserHost::SetChromEvent(TChromium *AChrom)
{
    if (!AChrom)
        return;
    AChrom->SetMenu(TChromium::MenuMode::Relabelled);
    // UniqueConnection lets this be called again for the same browser without each load event
    // running its handler twice.
    connect(AChrom, &TChromium::LoadStart, this, &TBrowserHost::ShowOverlay, Qt::UniqueConnection);
    connect(AChrom, &TChromium::LoadEnd, this, &TBrowserHost::HideOverlay, Qt::UniqueConnection);
    connect(AChrom, &TChromium::LoadError, this, &TBrowserHost::ChromLoadError, Qt::UniqueConnection);
    connect(AChrom, &TChromium::MenuCommand, this, &TBrowserHost::ChromMenuCommand, Qt::UniqueConnection);
}

void TBrowserHost::ShowOverlay(TChromium *chrm)
{
    QWidget *place = chrm ? chrm->parentWidget() : nullptr;
    if (!FOverlay || !place)
        return;
    FOverlay->SetBackgroundColor(Qt::red);
    // Reparenting only when the place differs keeps a second load start in the same browser from
    // moving the overlay again.
    if (FOverlay->parentWidget() != place)
        FOverlay->setParent(place);
    FOverlay->setGeometry(place->rect());
    const QString loading = LocalPage(QStringLiteral("loading.html"));
    // The loading page is loaded only once; later load starts just show the overlay already
    // holding it.
    if (FOverlay->MainFrameUrl() != TChromium::ToUrl(loading).toString())
        FOverlay->Load(loading);
    FOverlay->show();
    FOverlay->raise();
}

void TBrowserHost::HideOverlay()
{
    if (!FOverlay)
        return;
    FOverlay->hide();
    // Taking the overlay off the browser's parent keeps it alive when that parent is freed later.
    if (FOverlay->parentWidget())
        FOverlay->setParent(nullptr);
}

void TBrowserHost::ChromLoadError(TChromium *chrm, const QString &failedUrl)
{
    const QString errorPage = LocalPage(QStringLiteral("error.html"));
    // The error page itself failing must not send the browser round in a circle.
    if (failedUrl != TChromium::ToUrl(errorPage).toString()) {
        // The failed address is kept on the browser so that "重新加载" on the error page can retry it.
        chrm->SetDefaultUrl(failedUrl);
        chrm->Load(errorPage);
    }
    HideOverlay();
}

void TBrowserHost::ChromMenuCommand(TChromium *chrm, int id)
{
    if (id == TChromium::MenuReload) {
        const QString errorPage = TChromium::ToUrl(LocalPage(QStringLiteral("error.html"))).toString();
        // On the error page a plain reload would only reload the error page, so the kept failed
        // address is loaded instead.
        if (chrm->MainFrameUrl() == errorPage && !chrm->DefaultUrl().isEmpty())
            chrm->Load(chrm->DefaultUrl());
        else
            chrm->Reload();
    } else if (id == TChromium::MenuHome) {
        emit HomeRequested();
    }
}
