#pragma once
// The client's main window: a borderless window with a header of navigation
// and window buttons and seven pages below it (welcome, check, publish,
// website, service, security, tools). It owns the tray icon and its menu, the
// auto-start entry, the hot keys, the notice pop-ups, the hosted browsers'
// shared loading overlay and the long-lived workers.

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace Ui {
class TFrmMain;
}

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QLocalServer;
class QMenu;
class QShortcut;
class QStackedWidget;
class QSystemTrayIcon;
class TChromium;
class TFormShape;
class TFrmNotice;
class TFrm_Browser;
class TNoticeThread;
class TPNGButton;
class TTimeThread;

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

    // ---- controls ------------------------------------------------------------------------
    QWidget *pnl1 = nullptr;
    TFormShape *rzfrmshpLogo = nullptr;
    TFormShape *img1 = nullptr;
    TFormShape *rzfrmshpRight = nullptr;
    TPNGButton *btnWelcome = nullptr, *btnCheck = nullptr, *btnPublish = nullptr, *btnWebSite = nullptr,
               *btnService = nullptr, *btnSecure = nullptr, *btnSoftware = nullptr;
    TPNGButton *btn_FrmSet = nullptr, *btnSet = nullptr, *btnMini = nullptr, *btn_Max = nullptr,
               *btn_Close = nullptr;
    QWidget *pnl2 = nullptr;
    QStackedWidget *pg_Control = nullptr;
    QWidget *rs_Welcome = nullptr, *rs_Check = nullptr, *rs_Publish = nullptr, *rs_Website = nullptr,
            *rs_Service = nullptr, *rs_AQWS = nullptr, *rs_Tool = nullptr;
    TChromium *chrmCheck = nullptr, *chrmPublish = nullptr, *chrmWebSite = nullptr, *chrm_Service = nullptr,
              *chrm_Tool = nullptr, *chrmNotice = nullptr;
    QWidget *pnl3 = nullptr, *pnl4 = nullptr, *pnl5 = nullptr;
    QLabel *imglogo2 = nullptr, *img3 = nullptr, *imgAD = nullptr, *lblUpdate = nullptr;
    QLineEdit *edtSearch = nullptr;
    TPNGButton *btnSearch = nullptr;
    QListWidget *lstSearch = nullptr;
    QStackedWidget *pg_login = nullptr;
    QWidget *rs_before = nullptr, *rs_after = nullptr, *rs_Aminate = nullptr;
    TPNGButton *btnLogin = nullptr;
    QLabel *lbl2 = nullptr, *urlReg = nullptr;
    QStackedWidget *rzpg_AQ = nullptr;

    QSystemTrayIcon *rztrycn1 = nullptr;
    QMenu *pm1 = nullptr;
    QAction *N_Main = nullptr, *N_AutoStart = nullptr, *N_Exit = nullptr;
    QMenu *pmMenu = nullptr;
    QAction *mniCheckUpdate = nullptr, *mniAbout = nullptr, *mniExit = nullptr;

    // ---- state ---------------------------------------------------------------------------
    QList<TFrmNotice *> FFrmNotice;     // the notice windows created so far
    TChromium *FChrmTmp = nullptr;      // the shared loading overlay
    TTimeThread *FUpdateInfoThread = nullptr;
    TNoticeThread *FNoticeThread = nullptr;

    // ---- navigation ----------------------------------------------------------------------
    void InitBtn();
    void GoHome(int index);
    // The local page file below the program folder ("report/<name>").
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
    // The place of a new notice window when n others are showing.
    static QPoint NoticePosition(const QRect &workArea, const QSize &size, int n);
    void OnKeyEnd(QObject *Sender, const QString &AReturn);
    // The search page address for a text (the text percent-encoded).
    static QString SearchPageUrl(const QString &text);
    // The product web site's home page.
    static QString ProductSiteUrl();

    static bool IsAutoStart();
    static void SetAutoStart(const QString &name, const QString &path, bool on);

    // The account column's page for the present sign-in state.
    void ShowLoginInfo();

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

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void LoadPictures();
    void CreateMenus();
    void RegisterHotKeys();
    void StartLocalServer();
    void LayoutHeader();
    void SelectButton(TPNGButton *button, const QString &id);
    void NavigateBrowser(TChromium *chrm, const QString &home, const QString &placeholder);
    void ShowOverlay(TChromium *chrm);
    void HideOverlay();
    void ChromLoadError(TChromium *chrm, const QString &failedUrl);
    void ChromMenuCommand(TChromium *chrm, int id);
    bool edtSearchKeyDown(int key);
    bool lstSearchKeyDown(int key);
    void ShowMessage(const QString &caption, const QString &text, int icon);

    Ui::TFrmMain *ui;
    QPointer<TFrm_Browser> FBrowser1;
    QPointer<TFrm_Browser> FBrowser2;
    QLocalServer *FLocalServer = nullptr;
    QShortcut *FHotKey = nullptr;
    QShortcut *FDevToolKey = nullptr;
    QPointer<TChromium> FOverlayOwner;
    QList<QPointer<QWidget>> FDevTools;
    QRect FNormalGeometry;
    bool FMaxed = false;
    bool FQuitting = false;
    bool FSearchChangeBound = false;
};

extern TFrmMain *FrmMain;
