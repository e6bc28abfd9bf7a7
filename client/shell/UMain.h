// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's main window: a borderless window with a header of navigation
// and window buttons and seven pages below it (welcome, check, publish,
// website, service, security, tools). The window is the frame: it has its own
// header buttons, geometry and close behaviour, and it makes the parts and
// connects them by their signals. The work is the parts': the navigation, the
// browsers (Pages.h), the hosted browsers' overlay and error page, the pages'
// script bridge, the search box, the notice pop-ups, the tray icon, the
// messages from outside, the account column with its dialogs, the updater's
// status, the engine service, the scan page and the long-lived workers.
//
// Where each operation and handler of the window's description is:
//
//   operation / handler                              part
//   -----------------------------------------------  ------------------------------------
//   btnWelcomeClick, btnCheckClick, btnPublishClick,  TNavigation
//   btnWebSiteClick, btnServiceClick, btnSecureClick,
//   btnSoftwareClick, InitBtn, GoHome
//   btnSetClick, btnMiniClick, btn_MaxClick,          TFrmMain (the frame's own header
//   btn_CloseClick, btn_FrmSetClick, N_MainClick,     buttons, geometry, close behaviour)
//   N_ExitClick, mniAboutClick, IsMaximizedToWorkArea,
//   the "main program updated" message, FormCreate
//   (the constructor), FormShow (showEvent)
//   FormDestroy                                       none: the members' own destructors
//   lblUpdateClick, MakeUpdate, OnAfterCheckUpdate,   TUpdaterStatus
//   OnMainUpdateEnd, HotKeyTestMode
//   pm1Popup, N_AutoStartClick, IsAutoStart,          TTrayIcon
//   SetAutoStart
//   RegisterHotKeys, UnregisterHotKeys,               TDesktopMessages
//   LocalSocketName
//   HotKeyDevTools, GetChrm, GetActiveChrm,           TBrowsers
//   ViewUrlFromChrom, ShowBrowserForm, the second
//   browser window, closing them, reloading pages
//   SetChromEvent, LocalPage                          TBrowserHost
//   ShowNoticeWindow                                  TNoticeStack
//   OnKeyEnd, edtSearchEnter, edtSearchExit,          TSearchBox
//   edtSearchChange, lstSearchClick, btnSearchClick,
//   edtSearchKeyDown, lstSearchKeyDown, SearchPageUrl
//   ShowLoginInfo, ShowLoginForm, LoginOnEnd,          TAccountPanel (also owns the profile refresh)
//   LoginOnActiveTicket, ActiveTicket, ReloadTicket,
//   BuyProduct, SetLinkArgument, OpenLink
//   (StartLinkSignIn), btnLoginClick, urlRegClick,
//   lbl_After_AgentCopmanyVClick, lbl_After_CompanyVClick,
//   lblProductCountVClick, lbl_AddProductClick,
//   lblChargeClick, lbl_After_VerV2Click,
//   btn_After_UserInfoClick, N_RefreshLoginInfoClick,
//   N_ChangePwdClick, N_LogoutClick, rs_AminateShow,
//   FrmLoginClose, FrmRegClose, FrmBindAgentClose,
//   SignedIn, ProductSiteUrl
//   ShowAccountDialog                                 TAccountDialogs
//   CallDuzIzovHttp                                   TEngineService
//   dealResult, believe                               TScanPage (asked by TBridge's signals)
//   the page script's calls                           TBridge (signals, connected here)
//   ShowMessage, AskQuestion, MessageBoxHook          TMessageBox (client/dialogs)
//   page indexes, window numbers                      Pages.h (TMainPage, TWindowNumber)

#include <QRect>
#include <QWidget>

#include <memory>

namespace Ui {
class TFrmMain;
}

class QAction;
class QMenu;
class TAccountDialogs;
class TAccountPanel;
class TBridge;
class TBrowserHost;
class TBrowsers;
class TDesktopMessages;
class TEngineService;
class TFrm_Browser;
class TNavigation;
class TNoticeStack;
class TNoticeThread;
class TScanPage;
class TSearchBox;
class TTrayIcon;
class TUpdaterStatus;

class TFrmMain : public QWidget {
    Q_OBJECT
public:
    // browser1 and browser2: the two separate browser windows (may be null in
    // tests that do not need them).
    explicit TFrmMain(TFrm_Browser *browser1 = nullptr, TFrm_Browser *browser2 = nullptr,
                      QWidget *parent = nullptr);
    ~TFrmMain() override;

    // The parts.
    TNavigation *Navigation() const { return FNavigation.get(); }
    TBrowsers *Browsers() const { return FBrowsers.get(); }
    TBrowserHost *BrowserHost() const { return FBrowserHost.get(); }
    TSearchBox *SearchBox() const { return FSearchBox.get(); }
    TNoticeStack *Notices() const { return FNotices.get(); }
    TTrayIcon *Tray() const { return FTray.get(); }
    TDesktopMessages *DesktopMessages() const { return FDesktopMessages.get(); }
    TScanPage *ScanPage() const { return FScanPage.get(); }
    TAccountDialogs *AccountDialogs() const { return FAccountDialogs.get(); }
    TAccountPanel *AccountPanel() const { return FAccountPanel.get(); }
    TEngineService *EngineService() const { return FEngineService.get(); }
    TUpdaterStatus *UpdaterStatus() const { return FUpdaterStatus.get(); }
    TBridge *Bridge() const { return FBridge.get(); }

    bool IsMaximizedToWorkArea() const { return FMaxed; }
    // The period of the profile refresh and of the notice poller of windows
    // made from now on: 0 for their own (30 s); the measuring runs shorten it
    // to pass an hour in minutes. Never below MinWorkerPeriod.
    static constexpr int MinWorkerPeriod = 1000;
    static void SetWorkerPeriod(int ms);
    static int WorkerPeriod() { return FWorkerPeriod; }

public slots:
    void btnSetClick();
    void btnMiniClick();
    void btn_MaxClick();
    void btn_CloseClick();
    void btn_FrmSetClick();
    void N_MainClick();
    void N_ExitClick();
    void mniAboutClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void MakeNavigation();
    void MakeAccountColumn();
    void MakeBridge();
    void MakeWorkers();
    void LoadPictures();
    void CreateMenus();
    void LayoutHeader();
    // The "main program updated" message of the local socket: says so and ends.
    void MainProgramUpdated();

    // The members are made in this order and freed in reverse: the bridge
    // first (it stops its uploads), then the workers (while the parts they
    // report to still exist), the updater (joined by its status part), the
    // account column and its dialogs, and the parts the others use last.
    std::unique_ptr<Ui::TFrmMain> ui;
    std::unique_ptr<TBrowsers> FBrowsers;
    std::unique_ptr<TNavigation> FNavigation;
    std::unique_ptr<TBrowserHost> FBrowserHost;
    std::unique_ptr<TSearchBox> FSearchBox;
    std::unique_ptr<TNoticeStack> FNotices;
    std::unique_ptr<TTrayIcon> FTray;
    std::unique_ptr<TDesktopMessages> FDesktopMessages;
    std::unique_ptr<TScanPage> FScanPage;
    std::unique_ptr<TAccountDialogs> FAccountDialogs;
    std::unique_ptr<TAccountPanel> FAccountPanel; // a child in the account column
    std::unique_ptr<TEngineService> FEngineService;
    QMenu *FPmMenu = nullptr;
    QAction *FCheckUpdate = nullptr; // "检测更新" in FPmMenu
    std::unique_ptr<TUpdaterStatus> FUpdaterStatus;
    std::unique_ptr<TNoticeThread> FNoticeThread;
    std::unique_ptr<TBridge> FBridge;

    QRect FNormalGeometry;
    bool FMaxed = false;
    bool FQuitting = false;
    bool FFirstShown = false;
    static int FWorkerPeriod;
};
