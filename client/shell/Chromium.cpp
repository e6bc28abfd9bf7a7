// SPDX-License-Identifier: GPL-2.0-or-later
#include "Chromium.h"

#include "BrowserHost.h"

#include "platform/Platform.h"
#include "platform/Process.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace {

QPointer<QWebEngineProfile> GProfile;

// What pages load besides themselves: a local file only from the folder of the
// client's own pages. Their style sheets, scripts and pictures are there; no
// script or frame of theirs reads another local file.
class TLocalFilesGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (!url.isLocalFile() || info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        if (!TBrowserHost::IsLocalPage(url))
            info.block(true);
    }
};

// A popup that a separate browser window does not show: its first navigation
// is handed to the system's web browser, then the page goes away.
class TPopupCatcher : public QWebEnginePage {
public:
    explicit TPopupCatcher(QWebEngineProfile *profile) : QWebEnginePage(profile) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (!FDone) {
            FDone = true;
            // Only web addresses leave the client; anything else a page asks for
            // (local files, other schemes) is not handed to the desktop.
            const QString scheme = url.scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                qor::platform::OpenWithDesktop(url.toString(QUrl::FullyEncoded));
            deleteLater();
        }
        return false;
    }

private:
    bool FDone = false;
};

} // namespace

TChromiumPage::TChromiumPage(QWebEngineProfile *profile, TChromium *owner)
    : QWebEnginePage(profile, owner), FOwner(owner)
{
}

QWebEnginePage *TChromiumPage::createWindow(WebWindowType)
{
    if (FOwner->Popups() == TChromium::PopupMode::SystemBrowser)
        return new TPopupCatcher(profile());
    // A window of its own, as the engine would open it.
    auto *view = new TChromium(nullptr);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->SetMenu(TChromium::MenuMode::Standard);
    view->resize(800, 600);
    view->setWindowTitle(QStringLiteral("QorTessaro"));
    view->show();
    return view->page();
}

TChromium::TChromium(QWidget *parent) : QWebEngineView(parent) {}

TChromium::~TChromium()
{
    // The page goes before the view (and long before the shared profile).
    if (FPage) {
        TChromiumPage *pg = FPage;
        FPage = nullptr;
        QWebEngineView::setPage(nullptr);
        delete pg;
    }
}

TChromiumPage *TChromium::page() const
{
    return FPage ? FPage : const_cast<TChromium *>(this)->MakePage();
}

TChromiumPage *TChromium::MakePage()
{
    auto *pg = new TChromiumPage(SharedProfile(), this);
    FPage = pg;
    QWebEngineView::setPage(pg);
    // A view already on the screen shows its page from now on.
    if (isVisible() && !pg->isVisible())
        pg->setVisible(true);
    connect(pg, &QWebEnginePage::loadingChanged, this, &TChromium::OnLoadingChanged);
    connect(pg, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (!url.isValid() || url.isEmpty())
            return;
        if (!FAsked.isEmpty()) {
            if (!SameUrl(url, FAsked))
                return;
            FAsked.clear();
        }
        FUrl = url.toString();
    });
    emit PageMade(this, pg);
    return pg;
}

QWebEngineProfile *TChromium::SharedProfile()
{
    if (!GProfile) {
        // A named profile keeps cookies and cache on disk, in the browser cache
        // folder of this program, so every browser shares the sign-on cookies.
        const QString cache = qor::platform::HtmlCacheFolder();
        auto *profile = new QWebEngineProfile(QStringLiteral("Qor"));
        QDir().mkpath(cache);
        profile->setCachePath(cache + QStringLiteral("Cache"));
        profile->setPersistentStoragePath(cache + QStringLiteral("Storage"));
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        profile->setUrlRequestInterceptor(new TLocalFilesGuard(profile));
        profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        GProfile = profile;
    }
    return GProfile;
}

void TChromium::FreeSharedProfile()
{
    delete GProfile.data();
}

QUrl TChromium::ToUrl(const QString &address)
{
    if (address.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(address);
    return QUrl(address);
}

void TChromium::Load(const QString &address)
{
    const QUrl url = ToUrl(address);
    FUrl = url.toString();
    FAsked = url;
    FLoading = true; // from the request on, not only once the engine reports the start
    load(url);
}

bool TChromium::SameUrl(const QUrl &a, const QUrl &b)
{
    const auto form = QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;
    return a.adjusted(form) == b.adjusted(form);
}

QString TChromium::MainFrameUrl() const
{
    return FUrl;
}

void TChromium::Reload()
{
    reload();
}

void TChromium::OnLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // Once the engine works on the address asked for, it tells where the page is
    // (redirects included).
    if (!FAsked.isEmpty() && SameUrl(info.url(), FAsked))
        FAsked.clear();
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        FLoading = true;
        emit LoadStart(this);
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        FLoading = false;
        emit LoadEnd(this, true);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        FLoading = false;
        emit LoadEnd(this, false);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        FLoading = false;
        // A load cut short by the next one (ERR_ABORTED) is no failure of the page.
        if (info.errorCode() == -3 && info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain)
            emit LoadEnd(this, false);
        else
            emit LoadError(this, info.url().toString(), info.errorCode());
        break;
    }
}

QMenu *TChromium::createStandardContextMenu()
{
    page();
    return QWebEngineView::createStandardContextMenu();
}

QMenu *TChromium::BuildContextMenu()
{
    if (FMenu == MenuMode::None)
        return nullptr;
    // The engine's items need the request of a right click (which only a page
    // can have); without one (a menu asked for by the program) only the
    // client's own items are offered.
    QMenu *menu = FPage && lastContextMenuRequest() ? createStandardContextMenu() : new QMenu(this);
    if (FMenu == MenuMode::Standard)
        return menu;
    struct Label {
        QWebEnginePage::WebAction action;
        const char *text;
    };
    static const Label labels[] = {
        {QWebEnginePage::Back, "后退"},   {QWebEnginePage::Forward, "前进"},
        {QWebEnginePage::Reload, "刷新"}, {QWebEnginePage::Stop, "停止"},
        {QWebEnginePage::Undo, "撤销"},   {QWebEnginePage::Redo, "重做"},
        {QWebEnginePage::Cut, "剪切"},    {QWebEnginePage::Copy, "复制"},
        {QWebEnginePage::Paste, "粘贴"},  {QWebEnginePage::SelectAll, "全选"},
    };
    const QList<QAction *> actions = menu->actions();
    for (QAction *a : actions) {
        if (a == pageAction(QWebEnginePage::ViewSource)) {
            menu->removeAction(a);
            continue;
        }
        for (const Label &l : labels)
            if (a == pageAction(l.action))
                a->setText(QString::fromUtf8(l.text));
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction *reloadItem = menu->addAction(QString::fromUtf8("重新加载"));
    reloadItem->setData(MenuReload);
    QAction *homeItem = menu->addAction(QString::fromUtf8("返回首页"));
    homeItem->setData(MenuHome);
    QPointer<TChromium> self(this);
    connect(reloadItem, &QAction::triggered, this, [self] {
        if (self)
            emit self->MenuCommand(self, MenuReload);
    });
    connect(homeItem, &QAction::triggered, this, [self] {
        if (self)
            emit self->MenuCommand(self, MenuHome);
    });
    return menu;
}

void TChromium::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    QMenu *menu = BuildContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TChromium::showEvent(QShowEvent *event)
{
    if (FPage)
        QWebEngineView::showEvent(event);
    else
        QWidget::showEvent(event);
}

void TChromium::hideEvent(QHideEvent *event)
{
    if (FPage)
        QWebEngineView::hideEvent(event);
    else
        QWidget::hideEvent(event);
}

void TChromium::closeEvent(QCloseEvent *event)
{
    if (FPage)
        QWebEngineView::closeEvent(event);
    else
        QWidget::closeEvent(event);
}

void TChromium::dragEnterEvent(QDragEnterEvent *event)
{
    if (FPage)
        QWebEngineView::dragEnterEvent(event);
    else
        event->ignore();
}

void TChromium::dragMoveEvent(QDragMoveEvent *event)
{
    if (FPage)
        QWebEngineView::dragMoveEvent(event);
    else
        event->ignore();
}

void TChromium::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (FPage)
        QWebEngineView::dragLeaveEvent(event);
    else
        event->ignore();
}

void TChromium::dropEvent(QDropEvent *event)
{
    if (FPage)
        QWebEngineView::dropEvent(event);
    else
        event->ignore();
}
