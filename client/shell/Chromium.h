#pragma once
// The client's embedded browser: one Qt WebEngine view over the profile that all
// browsers of the client share, with the events the main window installs on it
// (load start, load end, load error, the relabelled context menu) and its popup
// rule.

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

signals:
    void LoadStart(TChromium *sender);
    void LoadEnd(TChromium *sender, bool ok);
    void LoadError(TChromium *sender, const QString &failedUrl, int errorCode);
    void MenuCommand(TChromium *sender, int id);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void OnLoadingChanged(const QWebEngineLoadingInfo &info);

    static bool SameUrl(const QUrl &a, const QUrl &b);

    QString FUrl;
    // The address last asked for until the engine starts loading it: address
    // changes reported meanwhile belong to the page it replaces.
    QUrl FAsked;
    QString FDefaultUrl;
    MenuMode FMenu = MenuMode::Standard;
    PopupMode FPopups = PopupMode::OwnWindow;
    bool FLoading = false;
};
