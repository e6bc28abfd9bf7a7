// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The browser engine as the client sees it. The engine (Qt WebEngine with its
// Chromium) lives in a module of its own, "QorBrowser.so" in the program folder,
// loaded at the first need or once the main window has been painted: the window,
// its pictures and the tray come up without it. Nothing of the engine's types
// crosses this interface; the client's views (TChromium) hold an engine view
// through it.

#include <QString>
#include <QUrl>

#include <functional>

class QColor;
class QMenu;
class QPoint;
class QVariant;
class QObject;
class QWidget;

namespace BrowserEngine {

// The interface's version: a module made for another one is not used.
inline constexpr int InterfaceVersion = 1;
// The module's file name in the program folder.
inline const QString ModuleFile = QStringLiteral("QorBrowser.so");

enum class TLoadStatus { Started, Succeeded, Stopped, Failed };

// The client's side of a view: what the engine tells it.
class TViewOwner {
public:
    // A load started or ended (for Failed: the engine's error code, and whether
    // the load was cut short by the next one).
    virtual void ViewLoading(TLoadStatus status, const QUrl &url, int errorCode, bool aborted) = 0;
    virtual void ViewUrlChanged(const QUrl &url) = 0;
    // A right click at globalPos.
    virtual void ViewContextMenu(const QPoint &globalPos) = 0;
    // Whether a popup's address goes to the system's web browser (otherwise the
    // popup opens in a window of its own).
    virtual bool ViewPopupsToSystemBrowser() const = 0;

protected:
    ~TViewOwner() = default;
};

// One view of the engine with its page, on the profile that every view shares.
class TView {
public:
    virtual ~TView() = default;
    // The widget that shows the page.
    virtual QWidget *Widget() = 0;
    virtual void Load(const QUrl &url) = 0;
    virtual void Reload() = 0;
    virtual QUrl Url() const = 0;
    virtual QString Title() const = 0;
    // Runs a script in the page's main world; done (when set) receives its result.
    virtual void RunJavaScript(const QString &script, const std::function<void(const QVariant &)> &done) = 0;
    // The script named name, run in the main world of every main frame document at
    // its creation: replaced by source, removed when source is empty.
    virtual void SetDocumentScript(const QString &name, const QString &source) = 0;
    // The object the page's main world reaches by name through the engine's web
    // channel (nullptr: the page has no channel).
    virtual void SetChannelObject(const QString &name, QObject *object) = 0;
    virtual void SetBackgroundColor(const QColor &color) = 0;
    // The engine's menu of the last right click, its items in Chinese when
    // relabelled (without "view source"); an empty menu without a right click.
    // The caller owns it.
    virtual QMenu *ContextMenu(bool relabelled, QWidget *parent) = 0;
    // The engine's developer tools of this page, in a window of their own.
    virtual void OpenDevTools() = 0;
};

// What the client gives the engine.
struct THost {
    // The folder of the shared profile's cache and storage (ending in "/").
    QString cacheFolder;
    // Whether an address is one of the client's own pages (other local files are
    // not loaded by pages).
    std::function<bool(const QUrl &)> isLocalPage;
    // Hands a web address to the system's web browser.
    std::function<void(const QUrl &)> openExternally;
};

class TEngine {
public:
    virtual ~TEngine() = default;
    // A view inside parent, reporting to owner.
    virtual TView *MakeView(QWidget *parent, TViewOwner *owner) = 0;
    // Starts the shared profile (the engine's own processes).
    virtual void Start() = 0;
    // Frees the shared profile, once every view is gone.
    virtual void FreeProfile() = 0;
    // The script that makes a page's web channel (the engine's "QWebChannel").
    virtual QString ChannelLibrary() = 0;
};

// The module's entry ("qor_browser_engine"): the engine, or nullptr when the
// interface version differs. host stays valid for the rest of the run.
using TEntry = TEngine *(*)(int interfaceVersion, const THost *host);

// The engine: loaded at the first call (nullptr when the module cannot be
// loaded; the reason is logged once).
TEngine *Get();
// Whether the engine has been loaded (nothing is loaded by asking).
bool Loaded();
// Frees the shared profile when the engine was loaded.
void FreeProfile();

} // namespace BrowserEngine
