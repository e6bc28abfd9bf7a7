// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's embedded browser: one Qt WebEngine view over the profile that all
// browsers of the client share, with the events the main window installs on it
// (load start, load end, load error, the relabelled context menu) and its popup
// rule. The engine's page of a view is made at the first need (a load, a menu,
// a script, anything that asks for the page), not with the view: a view that
// nobody has asked anything of costs nothing of the engine, and the shared
// profile is not started before some page needs it.

#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

class TChromium;

// The page of a TChromium: decides where popups go.
class TChromiumPage : public QWebEnginePage {
    Q_OBJECT
public:
    TChromiumPage(QWebEngineProfile *profile, TChromium *owner);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    TChromium *FOwner;
};

class TChromium : public QWebEngineView {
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
    // Identifiers of the client's own menu items.
    static constexpr int MenuReload = 30;
    static constexpr int MenuHome = 31;

    explicit TChromium(QWidget *parent = nullptr);
    ~TChromium() override;

    // The profile shared by every browser of the client. Its cache lives in the
    // browser cache folder of this program.
    static QWebEngineProfile *SharedProfile();
    // Frees the shared profile (after every browser is gone).
    static void FreeSharedProfile();

    // Loads an address; an absolute local path is loaded as a file address.
    void Load(const QString &address);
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

    // The engine's page, made on the first call. Hides the view's own page(),
    // which would make a page on the default profile instead.
    TChromiumPage *page() const;
    // Whether the page has been made (nothing else makes it).
    bool HasPage() const { return FPage != nullptr; }

    // The view's own calls that need the page, through the page made here.
    // Those that only read answer as a page that has loaded nothing would.
    void load(const QUrl &url) { page()->load(url); }
    void setUrl(const QUrl &url) { page()->setUrl(url); }
    void setHtml(const QString &html, const QUrl &baseUrl = QUrl()) { page()->setHtml(html, baseUrl); }
    QUrl url() const { return FPage ? FPage->url() : QUrl(); }
    QString title() const { return FPage ? FPage->title() : QString(); }
    QWebEngineHistory *history() const { return page()->history(); }
    QWebEngineSettings *settings() const { return page()->settings(); }
    QAction *pageAction(QWebEnginePage::WebAction action) const { return page()->action(action); }
    void triggerPageAction(QWebEnginePage::WebAction action, bool checked = false)
    {
        page()->triggerAction(action, checked);
    }
    QMenu *createStandardContextMenu();
    void reload() { page()->triggerAction(QWebEnginePage::Reload); }
    void stop() { page()->triggerAction(QWebEnginePage::Stop); }
    void back() { page()->triggerAction(QWebEnginePage::Back); }
    void forward() { page()->triggerAction(QWebEnginePage::Forward); }

signals:
    void LoadStart(TChromium *sender);
    void LoadEnd(TChromium *sender, bool ok);
    void LoadError(TChromium *sender, const QString &failedUrl, int errorCode);
    void MenuCommand(TChromium *sender, int id);
    // The page has just been made (before whatever needed it uses it).
    void PageMade(TChromium *sender, QWebEnginePage *page);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The view's own handlers of these ask for the page: without one there is
    // nothing of the engine to tell.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TChromiumPage *MakePage();
    void OnLoadingChanged(const QWebEngineLoadingInfo &info);

    static bool SameUrl(const QUrl &a, const QUrl &b);

    TChromiumPage *FPage = nullptr;
    QString FUrl;
    // The address last asked for until the engine starts loading it: address
    // changes reported meanwhile belong to the page it replaces.
    QUrl FAsked;
    QString FDefaultUrl;
    MenuMode FMenu = MenuMode::Standard;
    PopupMode FPopups = PopupMode::OwnWindow;
    bool FLoading = false;
};
