// SPDX-License-Identifier: GPL-2.0-or-later
#include "WebEngineBrowser.h"

#include <QAction>
#include <QColor>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QVariant>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

using namespace BrowserEngine;

namespace {

const THost *GHost = nullptr;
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
        if (!GHost->isLocalPage(url))
            info.block(true);
    }
};

QWebEngineProfile *SharedProfile()
{
    if (!GProfile) {
        // A named profile keeps cookies and cache on disk, in the browser cache
        // folder of this program, so every browser shares the sign-on cookies.
        const QString cache = GHost->cacheFolder;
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

// A popup that a browser hands to the system's web browser: its first
// navigation goes there, then the page goes away.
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
                GHost->openExternally(url);
            deleteLater();
        }
        return false;
    }

private:
    bool FDone = false;
};

// The page of a view: decides where popups go.
class TWebPage : public QWebEnginePage {
public:
    explicit TWebPage(TViewOwner *owner) : QWebEnginePage(SharedProfile()), FOwner(owner) {}

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    TViewOwner *FOwner;
};

// One engine view with its page; owner (nullptr for a popup's own window) hears
// what happens.
class TWebView : public QWebEngineView, public TView {
public:
    TWebView(QWidget *parent, TViewOwner *owner) : QWebEngineView(parent), FOwner(owner)
    {
        FPage = new TWebPage(owner);
        setPage(FPage);
        connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            if (!FOwner)
                return;
            // A load cut short by the next one (ERR_ABORTED) is no failure of the page.
            const bool aborted =
                info.errorCode() == -3 && info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain;
            FOwner->ViewLoading(Status(info.status()), info.url(), info.errorCode(), aborted);
        });
        connect(FPage, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
            if (FOwner)
                FOwner->ViewUrlChanged(url);
        });
    }

    ~TWebView() override
    {
        // The developer tools of the page go with it; the page goes before the view.
        delete FTools.data();
        QWebEnginePage *page = FPage;
        FPage = nullptr;
        setPage(nullptr);
        delete page;
    }

    QWidget *Widget() override { return this; }
    void Load(const QUrl &url) override { FPage->load(url); }
    void Reload() override { FPage->triggerAction(QWebEnginePage::Reload); }
    QUrl Url() const override { return FPage->url(); }
    QString Title() const override { return FPage->title(); }

    void RunJavaScript(const QString &script, const std::function<void(const QVariant &)> &done) override
    {
        if (done)
            FPage->runJavaScript(script, QWebEngineScript::MainWorld, done);
        else
            FPage->runJavaScript(script, QWebEngineScript::MainWorld);
    }

    void SetDocumentScript(const QString &name, const QString &source) override
    {
        QWebEngineScriptCollection &scripts = FPage->scripts();
        for (const QWebEngineScript &s : scripts.find(name))
            scripts.remove(s);
        if (source.isEmpty())
            return;
        QWebEngineScript script;
        script.setName(name);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(source);
        scripts.insert(script);
    }

    void SetChannelObject(const QString &name, QObject *object) override
    {
        FPage->setWebChannel(nullptr);
        delete FChannel;
        FChannel = nullptr;
        if (!object)
            return;
        FChannel = new QWebChannel(this);
        FChannel->registerObject(name, object);
        FPage->setWebChannel(FChannel, QWebEngineScript::MainWorld);
    }
    void SetBackgroundColor(const QColor &color) override { FPage->setBackgroundColor(color); }

    QMenu *ContextMenu(bool relabelled, QWidget *parent) override
    {
        if (!lastContextMenuRequest())
            return new QMenu(parent);
        QMenu *menu = createStandardContextMenu();
        menu->setParent(parent, menu->windowFlags());
        if (!relabelled)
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
        return menu;
    }

    void OpenDevTools() override
    {
        delete FTools.data();
        auto *tools = new QWebEngineView(static_cast<QWidget *>(nullptr));
        FTools = tools;
        auto *page = new QWebEnginePage(SharedProfile(), tools);
        tools->setPage(page);
        tools->setAttribute(Qt::WA_DeleteOnClose);
        tools->setWindowTitle(QStringLiteral("开发者工具"));
        tools->resize(900, 600);
        FPage->setDevToolsPage(page);
        tools->show();
    }

    TViewOwner *Owner() const { return FOwner; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!FOwner) {
            QWebEngineView::contextMenuEvent(event);
            return;
        }
        event->accept();
        FOwner->ViewContextMenu(event->globalPos());
    }

private:
    static TLoadStatus Status(QWebEngineLoadingInfo::LoadStatus status)
    {
        switch (status) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            return TLoadStatus::Started;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            return TLoadStatus::Succeeded;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            return TLoadStatus::Stopped;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            break;
        }
        return TLoadStatus::Failed;
    }

    TViewOwner *FOwner;
    QWebEnginePage *FPage = nullptr;
    QPointer<QWebEngineView> FTools;
    QWebChannel *FChannel = nullptr;
};

QWebEnginePage *TWebPage::createWindow(WebWindowType)
{
    if (FOwner && FOwner->ViewPopupsToSystemBrowser())
        return new TPopupCatcher(profile());
    // A window of its own, as the engine would open it, with the engine's menu.
    auto *view = new TWebView(nullptr, nullptr);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->resize(800, 600);
    view->setWindowTitle(QStringLiteral("QorTessaro"));
    view->show();
    return view->page();
}

class TWebEngine : public TEngine {
public:
    TView *MakeView(QWidget *parent, TViewOwner *owner) override { return new TWebView(parent, owner); }
    void Start() override { SharedProfile(); }
    void FreeProfile() override { delete GProfile.data(); }
    QString ChannelLibrary() override
    {
        // Read once: the page script is made again at every change of the session.
        static const QString library = [] {
            QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        }();
        return library;
    }
};

} // namespace

extern "C" TEngine *qor_browser_engine(int interfaceVersion, const THost *host)
{
    if (interfaceVersion != InterfaceVersion || !host)
        return nullptr;
    static TWebEngine engine;
    if (!GHost) {
        GHost = host;
        // The engine composes its pages with OpenGL (the client has made the
        // share context before loading it).
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
    return &engine;
}
