// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The account column of the welcome page and everything that follows the
// signed-in state: the sign-in button and registration link while nobody is
// signed in, the waiting animation of an automatic sign-in, the profile panel
// afterwards, the state's notice page in the notice browser, the single sign-on
// tickets put into the browser tabs, the profile's links, the account menu and
// sign-out.
//
// The panel reaches the page browsers through TBrowsers and asks the rest of
// the window by its signals. Requests to the network (fresh tickets, the sign-out request, the recharge address) run
// on workers the panel owns; the window thread never waits for them.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "Pages.h"

namespace Ui {
class TAccountPanel;
}

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMovie;
class QStackedWidget;
class TAccountJobThread;
#include "client/browser/Chromium.h"
class TInterThread;
class TBrowsers;
class TPNGButton;
class TTimeThread;

// The account dialogs the panel opens.
enum class TAccountDialogKind { Login, Register, BindAgent, ChangePassword };

// Modal results of the account dialogs.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrAbort = 3;

class TAccountPanel : public QWidget {
    Q_OBJECT
public:
    // browsers: the window's browsers and its page shown.
    explicit TAccountPanel(const TBrowsers *browsers, QWidget *parent = nullptr);
    ~TAccountPanel() override;

    // ---- controls -------------------------------------------------------------------------
    QStackedWidget *pg_login = nullptr;
    QWidget *rs_before = nullptr, *rs_after = nullptr, *rs_Aminate = nullptr;
    TPNGButton *btnLogin = nullptr;
    QLabel *lbl2 = nullptr, *urlReg = nullptr;
    QLabel *lblUserName = nullptr;
    TPNGButton *btn_After_UserInfo = nullptr;
    QLabel *lbl_After_Company = nullptr, *lbl_After_CompanyV = nullptr;
    QLabel *lbl_After_Money = nullptr, *lbl_After_MoneyV = nullptr, *lblCharge = nullptr;
    QLabel *lblProductCount = nullptr, *lblProductCountV = nullptr, *lbl_AddProduct = nullptr;
    QFrame *rzln10 = nullptr;
    QLabel *lbl_After_Ver = nullptr, *lbl_After_VerV = nullptr, *lbl_After_VerV2 = nullptr;
    QLabel *lbl_After_AgentCompany = nullptr, *lbl_After_AgentCopmanyV = nullptr;
    QLabel *lbl_After_FreeMoney = nullptr, *lbl_After_FreeMoneyV = nullptr;
    QLabel *img_Login = nullptr, *lbl_LoginInfo = nullptr;
    QMenu *pm_After_UserInfo = nullptr;
    QAction *N_RefreshLoginInfo = nullptr, *N_ChangePwd = nullptr, *N_Logout = nullptr;

    // ---- operations ------------------------------------------------------------------------
    // Brings the column and the notice browser in line with the session record.
    void ShowLoginInfo();
    // Loads the single sign-on entry addresses into the browser tabs, once per sign-in.
    void ActiveTicket();
    // Fresh service tickets for the page shown; its entry address loads when they arrive.
    void ReloadTicket();
    // Opens the buy page in the system's web browser.
    void BuyProduct();
    // The buy page's address for the signed-in customer.
    QString BuyUrl() const;
    // The product web site's address, ending in "/" (the settings' choice
    // unless set).
    static QString ProductSiteUrl();
    void SetProductSite(const QString &url) { FProductSite = url; }
    // Whether a customer is signed in (the session record has a CID).
    static bool SignedIn();
    // The sign-in dialog with the panel's close handling.
    void ShowLoginForm();
    // Events of the automatic sign-in's runner.
    void LoginOnEnd(TInterThread *Sender);
    void LoginOnActiveTicket(TInterThread *Sender);

    // The web-link argument the client was started with; the next
    // StartAutoSignIn uses it (once).
    void SetLinkArgument(const QString &argument) { FLinkArgument = argument; }
    // Automatic sign-in: from the web-link argument when one was given, else
    // from the remembered password when automatic sign-in is on.
    void StartAutoSignIn();
    // Signs in with a web-link argument. A link naming another account than the
    // one signed in, or than the remembered one while nobody is, first asks the
    // user whether to switch to it ("是否切换到账号 …？"). False (and nothing
    // started or asked) when the argument does not carry an account and a
    // password, its account is signed in already, or a sign-in or that question
    // is under way.
    bool StartLinkSignIn(const QString &argument);
    // A web link handed over by a second start: StartLinkSignIn, and the
    // window comes to the front when it started something.
    void OpenLink(const QString &argument);
    // True while an automatic sign-in runs.
    bool SignInRunning() const { return !FLoginRunner.isNull(); }
    // An account dialog is about to sign somebody in or register a new
    // account: a live session ends first, as a sign-out would end it, so that
    // no ticket or page of the old account stays behind.
    void EndSessionForSignIn();

    // ---- the rules, also for tests and tools ------------------------------------------------
    // "yyyy-MM-dd" of a count of seconds since 1970-01-01 00:00; empty when the
    // text is not a decimal number or the date is out of range.
    static QString EndTimeText(const QString &endTime);
    // Money with two decimals and the locale's decimal separator.
    static QString MoneyText(double value);
    // An address template with its ticket in place of "%s".
    static QString WithTicket(const QString &addressTemplate, const QString &ticket);
    // Writes report/createFive.html from report/createFiveModel.html (atomically).
    static bool WriteProductCountPage(int count, QString *error = nullptr);
    // The notice page (a name below "report/") for the session record's state.
    static QString NoticePageFor(const QString &projectState, bool companyFinish, int productCount);

    // Starts the profile refresh, which redraws the panel (period in ms, 0
    // for its own); "刷新信息" asks it for a refresh now. It is stopped and
    // joined when the panel goes.
    void StartProfileRefresh(int periodMs = 0);

    // The number of network jobs under way.
    int JobsRunning() const;

public slots:
    void btnLoginClick();
    void urlRegClick();
    void lbl_After_AgentCopmanyVClick();
    void lbl_After_CompanyVClick();
    void lblProductCountVClick();
    void lbl_AddProductClick();
    void lblChargeClick();
    void lbl_After_VerV2Click();
    void btn_After_UserInfoClick();
    void N_RefreshLoginInfoClick();
    void N_ChangePwdClick();
    void N_LogoutClick();
    void rs_AminateShow();
    // Close handlers of the account dialogs.
    void FrmLoginClose(int modalResult);
    void FrmRegClose(int modalResult);
    void FrmBindAgentClose(int modalResult);

signals:
    // All navigation buttons back to the unselected look.
    void InitBtnRequested();
    // A page sent home (0 the active page, -1 the browsers blanked).
    void GoHomeRequested(int index);
    // A page's button gets its selected look and the page shows, loading nothing.
    void SelectPageRequested(int index);
    // An account dialog is to be shown; its close handler here is called
    // with its modal result when it closes.
    void DialogRequested(TAccountDialogKind which);
    // The window is to come to the front (before a question on it).
    void WindowRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs the click of one of the labels that act as links; false for other objects.
    bool LabelClick(QObject *label);
    void StartSignIn(const QString &user, const QString &password, bool plain);
    // The remembered automatic sign-in (not the web link).
    void StartRememberedSignIn();
    // Sign-out: the session record, the column, the browsers, the web
    // applications and the single sign-on service.
    void SignOut();
    // Loads a web application's sign-out address; an entry address asked for
    // the same browser meanwhile waits until the sign-out has been answered.
    void LoadSignOut(TChromium *browser, const QString &address);
    // Loads a web application's entry address (with its ticket); the
    // application's session begins with its answer.
    void LoadEntry(TChromium *browser, const QString &address);
    // The page in sight goes to its home, after its entry address has been
    // answered: loading the home sooner would cut the entry short.
    void GoHomeAfterEntry();
    void Watch(TChromium *browser);
    void WatchedLoadChanged(TChromium *browser, TChromium::TLoadStatus status, const QUrl &url);
    // Whether the load belongs to a sign-out of that browser (under way, or ended by it).
    bool SignOutLoadChanged(TChromium *browser, TChromium::TLoadStatus status, const QUrl &url);
    void EntryLoadChanged(TChromium *browser, TChromium::TLoadStatus status, const QUrl &url);
    static bool SameAddress(const QUrl &a, const QUrl &b);
    // Whether a load asked for at address has ended with this change.
    static bool LoadEnded(TChromium::TLoadStatus status, const QUrl &url, const QUrl &address);
    // atStart: the link the client was started with; a "no" then leaves the
    // remembered automatic sign-in to run.
    bool LinkSignIn(const QString &argument, bool atStart);
    void SwitchToLinkAccount(const QString &user, const QString &password);
    void OpenShopPage(const QString &page);
    void LoadNoticePage(const QString &page);
    void ShowUserName(const QString &name);
    void ShowAgent();
    // What the column draws of the session record, the edition aside.
    static QString DrawnFacts();
    void StartJob(std::function<QHash<QString, QString>(TAccountJobThread &)> job,
                  std::function<void(const QHash<QString, QString> &)> done);
    // Opens an address in the system's web browser.
    static void OpenExternal(const QString &url);
    TChromium *Browser(TMainPage page) const;

    Ui::TAccountPanel *ui;
    const TBrowsers *FBrowsers;
    QString FProductSite;
    QString FLinkArgument;
    QPointer<TInterThread> FLoginRunner;
    bool FAskingSwitch = false;
    bool FLoginRunnerPlain = true;
    // The signed-in password is already the digest the service expects (a
    // web-link sign-in), so a new ticket-granting ticket must not hash it again.
    bool FPasswordIsDigest = false;
    QList<QPointer<TAccountJobThread>> FJobs;
    struct TPendingSignOut {
        QPointer<TChromium> browser;
        QUrl address;  // the sign-out address under way
        QString next;  // the entry address waiting for it
    };
    QList<TPendingSignOut> FSignOuts;
    struct TPendingEntry {
        QPointer<TChromium> browser;
        QUrl address; // the entry address asked for
    };
    QList<TPendingEntry> FEntries;
    // The browser whose entry the home of the page in sight waits for.
    QPointer<TChromium> FHomeAfter;
    QList<QPointer<TChromium>> FWatched;
    QMovie *FMovie = nullptr;
    // The record's facts and edition as the column last drew them.
    QString FDrawnFacts;
    QString FDrawnState;
    std::unique_ptr<TTimeThread> FUpdateInfoThread;
};
