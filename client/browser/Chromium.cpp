// SPDX-License-Identifier: GPL-2.0-or-later
#include "Chromium.h"

#include <QAction>
#include <QColor>
#include <QContextMenuEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QVariant>

// The layout has no margins or spacing so that the engine's widget, added in View() only when the
// page is first needed, fills the whole browser.
TChromium::TChromium(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TChromium::~TChromium()
{
    // The engine's view (and its page) goes before this widget, long before the
    // shared profile.
    FView.reset();
}

void TChromium::StartSharedProfile()
{
    // Get() loads the engine at its first call; without an engine nothing is started.
    if (BrowserEngine::TEngine *engine = BrowserEngine::Get())
        engine->Start();
}

void TChromium::FreeSharedProfile()
{
    // Does not load the engine: when it was never loaded there is no profile to free.
    BrowserEngine::FreeProfile();
}

QString TChromium::ChannelLibrary()
{
    BrowserEngine::TEngine *engine = BrowserEngine::Get();
    return engine ? engine->ChannelLibrary() : QString();
}

BrowserEngine::TView *TChromium::View()
{
    // FNoEngine keeps a failed load from being tried again on every call; a view already made is
    // simply returned.
    if (FView || FNoEngine)
        return FView.get();
    BrowserEngine::TEngine *engine = BrowserEngine::Get();
    if (!engine) {
        FNoEngine = true;
        return nullptr;
    }
    // The browser is both parent and owner, so the engine's reports come back to ViewLoading,
    // ViewUrlChanged and ViewContextMenu below.
    FView.reset(engine->MakeView(this, this));
    QWidget *w = FView->Widget();
    layout()->addWidget(w);
    // Focusing the browser passes focus on to the engine's widget.
    setFocusProxy(w);
    w->show();
    // Emitted before returning, so listeners can set the page up before the call that asked for it
    // uses it.
    emit PageMade(this);
    return FView.get();
}

QWidget *TChromium::PageWidget()
{
    BrowserEngine::TView *view = View();
    return view ? view->Widget() : nullptr;
}

QWidget *TChromium::InputWidget() const
{
    // Never makes the page; it follows the chain of focus proxies down to the last one.
    if (!FView)
        return nullptr;
    QWidget *surface = FView->Widget()->focusProxy();
    while (surface && surface->focusProxy())
        surface = surface->focusProxy();
    return surface;
}

QUrl TChromium::ToUrl(const QString &address)
{
    if (address.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(address);
    return QUrl(address);
}

void TChromium::Load(const QString &address)
{
    // FUrl and FAsked are set even when no engine is available, so MainFrameUrl still gives the
    // address asked for.
    const QUrl url = ToUrl(address);
    FUrl = url.toString();
    FAsked = url;
    FLoading = true; // from the request on, not only once the engine reports the start
    if (BrowserEngine::TView *view = View())
        view->Load(url);
}

void TChromium::load(const QUrl &url)
{
    // Unlike Load, this leaves FUrl, FAsked and FLoading as they are.
    if (BrowserEngine::TView *view = View())
        view->Load(url);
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
    if (BrowserEngine::TView *view = View())
        view->Reload();
}

QUrl TChromium::url() const
{
    // Neither url() nor title() makes the page; both are empty until it exists.
    return FView ? FView->Url() : QUrl();
}

QString TChromium::title() const
{
    return FView ? FView->Title() : QString();
}

void TChromium::RunJavaScript(const QString &script, const std::function<void(const QVariant &)> &done)
{
    if (BrowserEngine::TView *view = View())
        view->RunJavaScript(script, done);
    else if (done)
        done(QVariant());
}

void TChromium::SetDocumentScript(const QString &name, const QString &source)
{
    if (BrowserEngine::TView *view = View())
        view->SetDocumentScript(name, source);
}

void TChromium::SetChannelObject(const QString &name, QObject *object)
{
    if (BrowserEngine::TView *view = View())
        view->SetChannelObject(name, object);
}

void TChromium::SetBackgroundColor(const QColor &color)
{
    if (BrowserEngine::TView *view = View())
        view->SetBackgroundColor(color);
}

void TChromium::OpenDevTools()
{
    if (BrowserEngine::TView *view = View())
        view->OpenDevTools();
}

void TChromium::ViewUrlChanged(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return;
    // While an address is pending, only a change to that address counts (and ends the wait);
    // changes from the page being replaced are dropped.
    if (!FAsked.isEmpty()) {
        if (!SameUrl(url, FAsked))
            return;
        FAsked.clear();
    }
    FUrl = url.toString();
}

void TChromium::ViewLoading(TLoadStatus status, const QUrl &url, int errorCode, bool aborted)
{
    // Once the engine works on the address asked for, it tells where the page is
    // (redirects included).
    if (!FAsked.isEmpty() && SameUrl(url, FAsked))
        FAsked.clear();
    switch (status) {
    case TLoadStatus::Started:
        FLoading = true;
        emit LoadStart(this);
        break;
    case TLoadStatus::Succeeded:
        FLoading = false;
        emit LoadEnd(this, true);
        break;
    case TLoadStatus::Stopped:
        FLoading = false;
        emit LoadEnd(this, false);
        break;
    case TLoadStatus::Failed:
        FLoading = false;
        // A load cut short by the next one is no failure of the page.
        if (aborted)
            emit LoadEnd(this, false);
        else
            emit LoadError(this, url.toString(), errorCode);
        break;
    }
    // Told last: whoever follows the loads may start the next one from here.
    emit LoadingChanged(this, status, url);
}

QMenu *TChromium::BuildContextMenu()
{
    // None gives no menu; Standard gives the engine's menu as it is; Relabelled also gets the
    // client's two items.
    if (FMenu == MenuMode::None)
        return nullptr;
    // The engine's items need the request of a right click (which only a page
    // can have); without one (a menu asked for by the program) only the
    // client's own items are offered.
    QMenu *menu = FView ? FView->ContextMenu(FMenu == MenuMode::Relabelled, this) : new QMenu(this);
    if (FMenu == MenuMode::Standard)
        return menu;
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction *reloadItem = menu->addAction(QString::fromUtf8("重新加载"));
    reloadItem->setData(MenuReload);
    QAction *homeItem = menu->addAction(QString::fromUtf8("返回首页"));
    homeItem->setData(MenuHome);
    // The guarded pointer makes an item triggered after the browser is gone emit nothing.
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

void TChromium::ViewContextMenu(const QPoint &globalPos)
{
    QMenu *menu = BuildContextMenu();
    if (!menu)
        return;
    // Nothing else keeps the menu, so it deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void TChromium::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted here so that the event does not go on to the parent widget.
    event->accept();
    ViewContextMenu(event->globalPos());
}
