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
// escaped script calls. What a call asks of the rest of the client goes out as
// a signal; copying text and opening an address in the system's web browser
// the bridge does itself.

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

class QWidget;
class TChromium;
class TUploadThread;
class TBridgePage;

class TBridge : public QObject {
    Q_OBJECT
public:
    // The picture-file dialog: the chosen files in order, or nothing when it
    // was cancelled. Tests replace it.
    using TFileChooser =
        std::function<std::optional<QStringList>(QWidget *parent, const QString &filter, bool multiple)>;

    // The browser an upload reports to (null for none), asked when the upload starts.
    using TUploadTarget = std::function<TChromium *()>;

    explicit TBridge(QObject *parent = nullptr);
    ~TBridge() override;

    void SetUploadTarget(TUploadTarget target) { FUploadTarget = std::move(target); }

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
    // An address for a numbered browser (the window number as text).
    void ViewRequested(const QString &url, const QString &windowNumber);
    // The first separate browser window.
    void BrowserFormRequested(int width, int height, const QString &caption, const QString &url, bool modal);
    // The second separate browser window.
    void SecondBrowserFormRequested(int width, int height, const QString &caption, const QString &url);
    // Closes a separate browser window (1 the first, 2 the second).
    void CloseBrowserFormRequested(int which);
    // Reloads the check and publish pages.
    void ReloadPagesRequested();
    void SignInFormRequested();
    void ReloadTicketRequested();
    void LoginInfoRequested();
    void BuyRequested();
    // The scanner: repair the findings (comma-separated ids), trust one finding.
    void ScanRepairRequested(const QString &ids);
    void ScanTrustRequested(const QString &id);
    // A message for the user.
    void MessageRequested(const QString &text);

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

    // Emits a request of the scanner; false (and logged) when nobody takes it.
    bool ToScanner(void (TBridge::*signal)(const QString &), const QString &value, const QString &name);

    TUploadTarget FUploadTarget;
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
    TChromium *Page() const;

    Q_INVOKABLE void call(const QString &token, const QString &name, const QVariantList &args);
    Q_INVOKABLE QString values(const QString &token);

signals:
    // The mirrored values changed (told to trusted pages only; no value).
    void stateChanged();

private:
    TBridge *FBridge;
    QPointer<TChromium> FChrm;
};
