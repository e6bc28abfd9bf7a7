// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's main window: a borderless window with a header of navigation
// and window buttons and seven pages below it (welcome, check, publish,
// website, service, security, tools). The window keeps the operations and
// handlers the rest of the client calls; the work is done by the parts it owns
// and wires in FormCreate: the navigation table, the hosted browsers' overlay
// and error page, the search box, the notice pop-ups, the tray icon, the
// messages from outside (local socket, desktop-wide hot keys), the account
// column with its dialogs and the updater's status. It also owns the
// long-lived workers (profile refresh, notice poller).

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TFrmMain;
}

class QMenu;
enum class TAccountDialogKind;
class TAccountPanel;
class TBrowserHost;
class TBridge;
class TBridgeHost;
class TChromium;
class TDesktopMessages;
class TFrm_Browser;
class TFrmBindAgent;
class TFrmLogin;
class TFrmReg;
class TInterThread;
class TNavigation;
class TNoticeStack;
class TNoticeThread;
class TSearchBox;
class TTimeThread;
class TTrayIcon;
class TUpdaterStatus;

class TFrmMain : public QWidget {
    Q_OBJECT
public:
    // Page indexes of pg_Control.
    enum Page { PageWelcome = 0, PageCheck, PagePublish, PageWebsite, PageService, PageSecure, PageTool };

    // browser1 and browser2: the two separate browser windows (may be null in
    // tests that do not need them).
    explicit TFrmMain(TFrm_Browser *browser1 = nullptr, TFrm_Browser *browser2 = nullptr,
                      QWidget *parent = nullptr);
    ~TFrmMain() override;

    // ---- navigation ----------------------------------------------------------------------
    void InitBtn();
    void GoHome(int index);
    // The local page file below the data folder ("report/<name>"), where the pages
    // were unpacked on start.
    static QString LocalPage(const QString &name);
    static bool SignedIn();

    // ---- browsers ------------------------------------------------------------------------
    void SetChromEvent(TChromium *AChrom);
    TChromium *GetActiveChrm() const;
    TChromium *GetChrm(int Aindex) const;
    void ViewUrlFromChrom(const QString &AUrl, const QString &AChrome);
    void ShowBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl, bool AShowModel);
    TFrm_Browser *BrowserForm1() const { return FBrowser1; }
    TFrm_Browser *BrowserForm2() const { return FBrowser2; }

    // ---- other operations ----------------------------------------------------------------
    QString CallDuzIzovHttp(const QString &AUrl);
    void ShowNoticeWindow(QObject *Sender, const QString &AContent, const QString &AUrl, bool AHide);
    void OnKeyEnd(QObject *Sender, const QString &AReturn);
    // Keys of the search box and its suggestion list; true when handled.
    bool edtSearchKeyDown(int key);
    bool lstSearchKeyDown(int key);
    // The search page address for a text (the text percent-encoded).
    static QString SearchPageUrl(const QString &text);
    // The product web site's home page.
    static QString ProductSiteUrl();

    static bool IsAutoStart();
    static void SetAutoStart(const QString &name, const QString &path, bool on);

    // ---- account column -------------------------------------------------------------------
    // The account column's page for the present sign-in state (also called by
    // the profile refresh through Synchronize).
    void ShowLoginInfo();
    void ShowLoginForm();
    void LoginOnEnd(TInterThread *Sender);
    void LoginOnActiveTicket(TInterThread *Sender);
    void ActiveTicket();
    void ReloadTicket();
    void BuyProduct();
    // The web link the client was started with; the automatic sign-in at the
    // first show uses it.
    void SetLinkArgument(const QString &argument);
    // A web link handed over by a second start: signs in with it when nobody is,
    // asks first when it names another account than the user's own.
    void OpenLink(const QString &argument);

    // ---- updater --------------------------------------------------------------------------
    // A check now ("检测更新" and the version label), unless one runs.
    void MakeUpdate();
    void OnAfterCheckUpdate();
    void OnMainUpdateEnd(bool &NeedUpdate);

    // Hot keys (Alt+2 and Alt+F12).
    void HotKeyTestMode();
    void HotKeyDevTools();
    // The "main program updated" message of the local socket.
    void MainProgramUpdated();
    // Name of the local socket that receives "MAIN-UPDATED".
    static QString LocalSocketName();

    bool IsMaximizedToWorkArea() const { return FMaxed; }
    // Where message boxes of this window go; tests replace it to answer them.
    static void (*MessageBoxHook)(QWidget *parent, const QString &caption, const QString &text, int icon);
    // The period of the profile refresh and of the notice poller of windows
    // made from now on: 0 for their own (30 s); the measuring runs shorten it
    // to pass an hour in minutes. Never below MinWorkerPeriod.
    static constexpr int MinWorkerPeriod = 1000;
    static void SetWorkerPeriod(int ms);
    static int WorkerPeriod() { return FWorkerPeriod; }

public slots:
    void btnWelcomeClick();
    void btnCheckClick();
    void btnPublishClick();
    void btnWebSiteClick();
    void btnServiceClick();
    void btnSecureClick();
    void btnSoftwareClick();
    void btnSetClick();
    void btnMiniClick();
    void btn_MaxClick();
    void btn_CloseClick();
    void btn_FrmSetClick();
    void lblUpdateClick();
    void N_MainClick();
    void N_AutoStartClick();
    void N_ExitClick();
    void pm1Popup();
    void mniAboutClick();
    void edtSearchEnter();
    void edtSearchExit();
    void edtSearchChange();
    void lstSearchClick();
    void btnSearchClick();
    // The account column's handlers.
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
    void FrmLoginClose(int modalResult);
    void FrmRegClose(int modalResult);
    void FrmBindAgentClose(int modalResult);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void LoadPictures();
    void CreateMenus();
    void RegisterHotKeys();
    void UnregisterHotKeys();
    void LayoutHeader();
    void ShowMessage(const QString &caption, const QString &text, int icon);
    // A yes-or-no question in a message box on the window ("是" / "否"); answered
    // runs once the user has answered (closing the box answers no).
    void AskQuestion(const QString &text, std::function<void(bool)> answered);
    void ShowAccountDialog(TAccountDialogKind which, std::function<void(int)> onClosed);
    // The scan page's report browser gets its engine page (it is used through
    // calls that would not make it).
    void MakeScanBrowserPage();
    // Runs once the window has first been painted.
    void AfterFirstPaint();

    std::unique_ptr<Ui::TFrmMain> ui;
    QPointer<TFrm_Browser> FBrowser1;
    QPointer<TFrm_Browser> FBrowser2;

    // The parts, in the order they are made (and freed in reverse).
    std::unique_ptr<TNavigation> FNavigation;
    std::unique_ptr<TBrowserHost> FBrowserHost;
    std::unique_ptr<TSearchBox> FSearchBox;
    std::unique_ptr<TNoticeStack> FNotices;
    std::unique_ptr<TTrayIcon> FTray;
    std::unique_ptr<TDesktopMessages> FDesktopMessages;
    // The account column and what it asks of the window.
    class TPanelHost;
    std::unique_ptr<TPanelHost> FPanelHost;
    TAccountPanel *FAccountPanel = nullptr; // a child in the account column
    // The account dialogs: top-level windows without a parent, made once.
    std::unique_ptr<TFrmLogin> FFrmLogin;
    std::unique_ptr<TFrmReg> FFrmReg;
    std::unique_ptr<TFrmBindAgent> FFrmBindAgent;
    TUpdaterStatus *FUpdaterStatus = nullptr; // a child; joins the updater when deleted
    // Parts made after these (the pages' script bridge) are freed first in
    // FormDestroy.
    std::unique_ptr<TBridgeHost> FBridgeHost; // the script bridge of every hosted browser
    std::unique_ptr<TBridge> FBridge;
    QMenu *FPmMenu = nullptr;
    bool FFirstShown = false;

    // The long-lived workers.
    std::unique_ptr<TTimeThread> FUpdateInfoThread;
    std::unique_ptr<TNoticeThread> FNoticeThread;

    QList<QPointer<QWidget>> FDevTools;
    QRect FNormalGeometry;
    bool FMaxed = false;
    bool FQuitting = false;
    static int FWorkerPeriod;

    // The security tab's scan page, and the report page's bridge functions forwarded to it.
    std::unique_ptr<class TScanPage> FScanPage;

public:
    void dealResult(const QString &Ids);
    void believe(const QString &Id);
};

extern TFrmMain *FrmMain;
