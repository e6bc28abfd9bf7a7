// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The script bridge: `cef.external` in the pages the client trusts, over Qt
// WebChannel. A script injected at document creation into the main frame of
// each attached browser, for trusted documents only, defines every member;
// calls go to the client in order through the page's own channel, and each
// call is checked against the page's present address and the script's token
// before anything happens. Values that pages read back at once (checklogin,
// test_param) are mirrored into the page: written into the injected script
// before the document exists, and fetched again by the script (a checked call)
// when they change. The channel itself carries no value of the session: any
// document of the page may talk to it. The bridge also runs uploads for pages
// (file dialog, rules, upload worker) and reports back into them through
// escaped script calls.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;
class QWidget;
class TChromium;
class TUploadThread;
class TBridgePage;
class TFrmMain;

// What the bridge needs of the main window.
class TBridgeHost {
public:
    virtual ~TBridgeHost() = default;
    // Shows an address in a numbered browser (the window number as text).
    virtual void ViewUrlFromChrom(const QString &AUrl, const QString &AChrome) = 0;
    // The first separate browser window.
    virtual void ShowBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl,
                                 bool AShowModel) = 0;
    // The second separate browser window, centred, not modal.
    virtual void ShowSecondBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl) = 0;
    // Closes a separate browser window (1 the first, 2 the second).
    virtual void CloseBrowserForm(int which) = 0;
    // Reloads the check and publish pages' browsers.
    virtual void ReloadPages() = 0;
    virtual void ShowLoginForm() = 0;
    virtual void ReloadTicket() = 0;
    virtual void ShowLoginInfo() = 0;
    virtual void BuyProduct() = 0;
    // The browser uploads report to: the first separate window's browser while
    // it shows, else the active page's browser; null for none.
    virtual TChromium *UploadTarget() = 0;
    // The scanner: repair the findings (comma-separated ids; also the window's
    // list of fixed ids) and trust one finding. False: no scanner available.
    virtual bool ScanRepair(const QString &ids)
    {
        Q_UNUSED(ids);
        return false;
    }
    virtual bool ScanIgnore(const QString &id)
    {
        Q_UNUSED(id);
        return false;
    }
    virtual void ShowMessage(const QString &text) = 0;
    virtual void CopyText(const QString &text) = 0;
    // Opens an address in the system's web browser.
    virtual void OpenExternal(const QUrl &url) = 0;
};

// The bridge's host over the main window and its two separate browser windows.
std::unique_ptr<TBridgeHost> MakeMainWindowBridgeHost(TFrmMain *window);

class TBridge : public QObject {
    Q_OBJECT
public:
    // The picture-file dialog: the chosen files in order, or nothing when it
    // was cancelled. Tests replace it.
    using TFileChooser =
        std::function<std::optional<QStringList>(QWidget *parent, const QString &filter, bool multiple)>;

    explicit TBridge(TBridgeHost *host, QObject *parent = nullptr);
    ~TBridge() override;

    // Gives a browser the bridge (script and channel). Browsers detach
    // themselves when they go.
    void Attach(TChromium *chrm);

    // Pages trusted besides the service addresses of the settings and the local
    // pages below the program folder (an origin like "http://host:port").
    void AddTrustedOrigin(const QUrl &url);
    bool IsTrusted(const QUrl &url) const;

    // Re-reads the session record and FTestParam into the mirrored values
    // (script of new documents and open pages). Also done when a browser
    // starts loading and whenever the session record tells of a change.
    void SessionChanged();

    void SetFileChooser(TFileChooser chooser) { FChooser = std::move(chooser); }
    static std::optional<QStringList> DefaultFileChooser(QWidget *parent, const QString &filter, bool multiple);
    // "图片|*.jpg;*.png" or "图片 (*.jpg *.png)" as a Qt dialog filter.
    static QString DialogFilter(const QString &filter);

    QString TestParam() const { return FTestParam; }

    // The text of checklogin: a JSON object of CID, UserName and the
    // password's MD5 (empty values when nobody is signed in).
    static QString CheckLoginText();
    // A value as a JavaScript string literal (quoted, escaped).
    static QString JsString(const QString &value);
    // Runs a script in a browser's main frame if its page is still trusted.
    void RunInPage(TChromium *chrm, const QString &script);

    // A call as a page made it (the channel object forwards here).
    QVariant Execute(TBridgePage *from, const QString &token, const QString &name, const QVariantList &args);
    // The mirrored values for a trusted page with the token; empty otherwise.
    QString Values(TBridgePage *from, const QString &token);

    // Uploads under way (workers still running).
    int ActiveUploads() const { return static_cast<int>(FUploads.size()); }

signals:
    // A call refused because the page is not trusted or lacks the token (name
    // of the function; "values" for the mirrored values).
    void CallRefused(const QString &name, const QUrl &pageUrl);
    // A call that was run (for those watching, e.g. tests).
    void CallDone(const QString &name);
    // Every script the bridge ran in a page, in order.
    void ScriptRun(TChromium *chrm, const QString &script);

private:
    friend class TBridgePage;
    QString ScriptSource() const;
    QString StateJson() const;
    void UpdateState(bool force);
    void Upload(const QVariantList &args);
    bool MayCall(TBridgePage *from, const QString &token, const QString &name);

    TBridgeHost *FHost;
    TFileChooser FChooser;
    QString FTestParam;
    QString FToken; // known only to the injected script: calls from elsewhere lack it
    QString FState;
    QSet<QString> FOrigins;
    QList<QPointer<TBridgePage>> FPages;
    QList<QPointer<TUploadThread>> FUploads;
};

// The object of one page's channel: the page calls `call`, and `values` for
// the values read back at once. It has no properties: the channel's first
// answer to any document holds nothing but names.
class TBridgePage : public QObject {
    Q_OBJECT
public:
    TBridgePage(TBridge *bridge, TChromium *chrm);
    TChromium *Chrm() const { return FChrm; }
    QWebEnginePage *Page() const;

    Q_INVOKABLE void call(const QString &token, const QString &name, const QVariantList &args);
    Q_INVOKABLE QString values(const QString &token);

signals:
    // The mirrored values changed (told to trusted pages only; no value).
    void stateChanged();

private:
    TBridge *FBridge;
    QPointer<TChromium> FChrm;
};
