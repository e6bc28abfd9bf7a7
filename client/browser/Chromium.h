// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's embedded browser: a place in a window that shows one engine view
// over the profile all browsers of the client share, with the events the main
// window installs on it (load start, load end, load error, the relabelled context
// menu) and its popup rule. The engine's view is made at the first need (a load,
// a menu, a script, anything that asks for the page), not with the browser: a
// browser that nobody has asked anything of costs nothing of the engine, and the
// engine is not loaded for it.

#include "BrowserEngine.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QVariant;

class TChromium : public QWidget, private BrowserEngine::TViewOwner {
    Q_OBJECT
public:
    enum class MenuMode {
        Standard,     // the engine's own menu
        Relabelled,   // the engine's menu in Chinese plus "重新加载" and "返回首页"
        None,         // no context menu at all
    };
    enum class PopupMode {
        OwnWindow,     // the engine opens the popup in a window of its own
        SystemBrowser, // the address goes to the system's web browser
    };
    using TLoadStatus = BrowserEngine::TLoadStatus;
    // Identifiers of the client's own menu items.
    static constexpr int MenuReload = 30;
    static constexpr int MenuHome = 31;

    explicit TChromium(QWidget *parent = nullptr);
    ~TChromium() override;

    // Starts the engine's shared profile (loading the engine when needed).
    static void StartSharedProfile();
    // Frees the shared profile (after every browser is gone).
    static void FreeSharedProfile();
    // The script a page runs to reach the objects of its web channel (loads the
    // engine; empty without one).
    static QString ChannelLibrary();

    // Loads an address; an absolute local path is loaded as a file address.
    void Load(const QString &address);
    void load(const QUrl &url);
    // The address of the main frame: the one last asked for until the engine
    // reports where it is.
    QString MainFrameUrl() const;
    void Reload();

    // The address that failed last (the error page's "重新加载" goes back to it).
    QString DefaultUrl() const { return FDefaultUrl; }
    void SetDefaultUrl(const QString &url) { FDefaultUrl = url; }

    MenuMode Menu() const { return FMenu; }
    void SetMenu(MenuMode mode) { FMenu = mode; }
    PopupMode Popups() const { return FPopups; }
    void SetPopups(PopupMode mode) { FPopups = mode; }

    bool IsLoading() const { return FLoading; }
    // The menu that a right click would open now (empty with MenuMode::None);
    // the caller owns it.
    QMenu *BuildContextMenu();

    // An address as the browser shows it (local files as "file://" addresses).
    static QUrl ToUrl(const QString &address);

    // Whether the engine's page has been made (nothing else makes it).
    bool HasPage() const { return FView != nullptr; }
    // The page's address and title (empty before the page is made).
    QUrl url() const;
    QString title() const;

    // What asks for the page (and makes it).
    // Runs a script in the page's main world; done (when set) gets its result.
    void RunJavaScript(const QString &script, const std::function<void(const QVariant &)> &done = {});
    // The named script run at the creation of every main frame document (empty
    // source removes it).
    void SetDocumentScript(const QString &name, const QString &source);
    void SetChannelObject(const QString &name, QObject *object);
    void SetBackgroundColor(const QColor &color);
    void OpenDevTools();
    // The widget of the engine that shows the page (nullptr when the engine is
    // not available).
    QWidget *PageWidget();
    // The engine's surface that takes the page's mouse and keys (nullptr until the
    // page has one).
    QWidget *InputWidget() const;

signals:
    void LoadStart(TChromium *sender);
    void LoadEnd(TChromium *sender, bool ok);
    void LoadError(TChromium *sender, const QString &failedUrl, int errorCode);
    // Every change of the page's loading state, as the engine tells it (after the
    // signals above for the same change).
    void LoadingChanged(TChromium *sender, TChromium::TLoadStatus status, const QUrl &url);
    void MenuCommand(TChromium *sender, int id);
    // The page has just been made (before whatever needed it uses it).
    void PageMade(TChromium *sender);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The view, made on the first call (nullptr without an engine).
    BrowserEngine::TView *View();

    void ViewLoading(TLoadStatus status, const QUrl &url, int errorCode, bool aborted) override;
    void ViewUrlChanged(const QUrl &url) override;
    void ViewContextMenu(const QPoint &globalPos) override;
    bool ViewPopupsToSystemBrowser() const override { return FPopups == PopupMode::SystemBrowser; }

    static bool SameUrl(const QUrl &a, const QUrl &b);

    std::unique_ptr<BrowserEngine::TView> FView;
    bool FNoEngine = false;
    QString FUrl;
    // The address last asked for until the engine starts loading it: address
    // changes reported meanwhile belong to the page it replaces.
    QUrl FAsked;
    QString FDefaultUrl;
    MenuMode FMenu = MenuMode::Standard;
    PopupMode FPopups = PopupMode::OwnWindow;
    bool FLoading = false;
};
