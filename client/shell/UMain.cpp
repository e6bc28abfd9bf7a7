// SPDX-License-Identifier: GPL-2.0-or-later
#include "UMain.h"
#include "ui_UMain.h"

#include "AccountPanel.h"
#include "Bridge.h"
#include "BrowserHost.h"
#include "Chromium.h"
#include "DesktopMessages.h"
#include "FormShape.h"
#include "Images.h"
#include "Navigation.h"
#include "NoticeStack.h"
#include "PaintProbe.h"
#include "PNGButton.h"
#include "client/scan/ScanPage.h"
#include "SearchBox.h"
#include "TrayIcon.h"
#include "UFrmNotice.h"
#include "UFrm_Browser.h"
#include "UpdaterStatus.h"

#include "client/dialogs/UFrmBindAgent.h"
#include "client/dialogs/UFrmChangePwd.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/dialogs/UFrmReg.h"

#include "common/AppInfo.h"
#include "client/service/CurlHttp.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "common/Logger_Unt.h"
#include "client/workers/NoticeThread.h"
#include "client/workers/UGetKeyThread.h"
#include "client/workers/UTimeThread.h"
#include "client/config/UserInfo.h"

#include "platform/Desktop.h"
#include "platform/Platform.h"
#include "platform/Process.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>

TFrmMain *FrmMain = nullptr;

int TFrmMain::FWorkerPeriod = 0;

void TFrmMain::SetWorkerPeriod(int ms)
{
    FWorkerPeriod = ms <= 0 ? 0 : std::max(ms, MinWorkerPeriod);
}

// What the account column asks of the window.
class TFrmMain::TPanelHost : public TAccountPanelHost {
public:
    explicit TPanelHost(TFrmMain *main) : FMain(main) {}
    TChromium *PanelBrowser(const QString &name) override { return FMain->findChild<TChromium *>(name); }
    int ActivePageIndex() const override { return FMain->ui->pg_Control->currentIndex(); }
    void InitBtn() override { FMain->InitBtn(); }
    void GoHome(int index) override { FMain->GoHome(index); }
    void SelectPage(int index) override { FMain->FNavigation->Select(index); }
    void ShowAccountDialog(TAccountDialogKind which, std::function<void(int)> onClosed) override
    {
        FMain->ShowAccountDialog(which, std::move(onClosed));
    }
    void RefreshProfileNow() override
    {
        if (FMain->FUpdateInfoThread)
            FMain->FUpdateInfoThread->MakUpdate();
    }
    QString ProductSiteUrl() const override { return TFrmMain::ProductSiteUrl(); }
    void OpenExternal(const QString &url) override { qor::platform::OpenWithDesktop(url); }
    void ShowMessage(const QString &text) override { FMain->ShowMessage(QStringLiteral("QorTessaro"), text, 1); }
    void AskQuestion(const QString &text, std::function<void(bool)> answered) override
    {
        FMain->AskQuestion(text, std::move(answered));
    }

private:
    TFrmMain *FMain;
};

static void InitShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace {

QString Head(const QString &name)
{
    return Images::Path(QStringLiteral("head/") + name + QStringLiteral(".png"));
}

void DefaultMessageBox(QWidget *parent, const QString &caption, const QString &text, int icon)
{
    QMessageBox box(icon == 2 ? QMessageBox::Warning : icon == 3 ? QMessageBox::Critical
                                                                 : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString StyleSheet()
{
    QFile f(QStringLiteral(":/shell/UMain.qss"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Window numbers of the browsers: the page whose browser it is, and the page
// whose button a page's call runs first (-1: none). Number 1 is the first
// separate browser window.
struct TWindowNumber {
    int number;
    int browserPage;
    int clickPage;
};
constexpr TWindowNumber kWindowNumbers[] = {
    {2, TFrmMain::PageWebsite, TFrmMain::PageWebsite}, {3, TFrmMain::PagePublish, TFrmMain::PagePublish},
    {4, TFrmMain::PageCheck, TFrmMain::PageCheck},     {5, TFrmMain::PageTool, TFrmMain::PageService},
    {6, TFrmMain::PageService, -1},
};

const TWindowNumber *WindowNumber(int n)
{
    for (const TWindowNumber &w : kWindowNumbers)
        if (w.number == n)
            return &w;
    return nullptr;
}

} // namespace

void (*TFrmMain::MessageBoxHook)(QWidget *, const QString &, const QString &, int) = DefaultMessageBox;

TFrmMain::TFrmMain(TFrm_Browser *browser1, TFrm_Browser *browser2, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFrmMain>()), FBrowser1(browser1), FBrowser2(browser2)
{
    InitShellResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("QorTessaro"));
    setWindowIcon(Images::AppIcon());
    resize(903, 600);
    FrmMain = this;
    FormCreate();
}

TFrmMain::~TFrmMain()
{
    FormDestroy();
    if (FrmMain == this)
        FrmMain = nullptr;
}

// ------------------------------------------------------------------------------ creation

void TFrmMain::FormCreate()
{
    setStyleSheet(StyleSheet());
    // The window is 903 x 600 as designed; on a smaller work area the pictures are cut
    // rather than the window reaching past the screen.
    ui->pnl4->setMinimumSize(0, 0);
    ui->img3->setMinimumSize(1, 1);
    ui->imgAD->setMinimumSize(1, 1);
    for (QWidget *w : {ui->pnl1, ui->pnl2, ui->pnl3, ui->pnl4, ui->pnl5})
        w->setAttribute(Qt::WA_StyledBackground);

    // Navigation: the pages in page-index order.
    const auto home = [](const QString &(TConfig::*setting)() const) {
        return [setting] { return GConfig ? (GConfig->*setting)() : QString(); };
    };
    QList<TNavigation::TPage> pages(7);
    pages[PageWelcome] = {ui->btnWelcome, ui->rs_Welcome, nullptr, {}, {}, QStringLiteral("sy")};
    pages[PageWelcome].disablesItself = true;
    pages[PageCheck] = {ui->btnCheck, ui->rs_Check, ui->chrmCheck, home(&TConfig::BBUrl),
                        LocalPage(QStringLiteral("check.html")), QStringLiteral("bb")};
    pages[PageCheck].reloadsAllPictures = true;
    pages[PagePublish] = {ui->btnPublish, ui->rs_Publish, ui->chrmPublish, home(&TConfig::TGUrl),
                          LocalPage(QStringLiteral("publish.html")), QStringLiteral("tg")};
    pages[PageWebsite] = {ui->btnWebSite, ui->rs_Website, ui->chrmWebSite, home(&TConfig::SPUrl),
                          LocalPage(QStringLiteral("shop.html")), QStringLiteral("sp")};
    pages[PageService] = {ui->btnService, ui->rs_Service, ui->chrm_Service, home(&TConfig::FWUrl), {},
                          QStringLiteral("fw")};
    for (int i : {PageCheck, PagePublish, PageWebsite, PageService})
        pages[i].activeBrowser = true;
    pages[PageSecure] = {ui->btnSecure, ui->rs_AQWS, nullptr, {}, {}, QStringLiteral("aq")};
    pages[PageSecure].disablesItself = true;
    pages[PageTool] = {ui->btnSoftware, ui->rs_Tool, ui->chrm_Tool, home(&TConfig::ToolUrl), {},
                       QStringLiteral("rj")};
    pages[PageTool].showBeforeLoad = true;
    FNavigation = std::make_unique<TNavigation>(ui->pg_Control, pages, &TFrmMain::SignedIn, this);
    FNavigation->SetAlsoBlanked({ui->chrmNotice});

    FBrowserHost = std::make_unique<TBrowserHost>(this);
    FSearchBox = std::make_unique<TSearchBox>(ui->edtSearch, ui->lstSearch, ui->btnSearch, this);
    FNotices = std::make_unique<TNoticeStack>(this);
    FTray = std::make_unique<TTrayIcon>(this, this);
    FDesktopMessages = std::make_unique<TDesktopMessages>(this, this);

    // The account column at the top of the welcome page's right-hand column, and
    // its dialogs (windows of their own, without a parent).
    FPanelHost = std::make_unique<TPanelHost>(this);
    FAccountPanel = new TAccountPanel(FPanelHost.get(), ui->pnl5);
    ui->layPnl5->insertWidget(0, FAccountPanel);
    FFrmLogin = std::make_unique<TFrmLogin>();
    FFrmLogin->setObjectName(QStringLiteral("FrmLogin"));
    FFrmReg = std::make_unique<TFrmReg>();
    FFrmReg->setObjectName(QStringLiteral("FrmReg"));
    FFrmBindAgent = std::make_unique<TFrmBindAgent>();
    FFrmBindAgent->setObjectName(QStringLiteral("FrmBindAgent"));
    connect(FFrmLogin.get(), &TAccountDialog::Closed, this, &TFrmMain::FrmLoginClose);
    connect(FFrmReg.get(), &TAccountDialog::Closed, this, &TFrmMain::FrmRegClose);
    connect(FFrmBindAgent.get(), &TAccountDialog::Closed, this, &TFrmMain::FrmBindAgentClose);
    connect(FFrmLogin.get(), &TFrmLogin::RequestActiveTicket, this, &TFrmMain::ActiveTicket);
    connect(FFrmLogin.get(), &TAccountDialog::EndSessionRequested, FAccountPanel, &TAccountPanel::EndSessionForSignIn);
    connect(FFrmReg.get(), &TAccountDialog::EndSessionRequested, FAccountPanel, &TAccountPanel::EndSessionForSignIn);
    connect(FFrmLogin.get(), &TFrmLogin::RequestBrowserForm, this, &TFrmMain::ShowBrowserForm);

    LoadPictures();
    CreateMenus();
    RegisterHotKeys();
    FDesktopMessages->StartLocalServer();

    // The window's own buttons and the parts' requests.
    const struct {
        QAbstractButton *button;
        void (TFrmMain::*slot)();
    } clicks[] = {
        {ui->btnWelcome, &TFrmMain::btnWelcomeClick}, {ui->btnCheck, &TFrmMain::btnCheckClick},
        {ui->btnPublish, &TFrmMain::btnPublishClick}, {ui->btnWebSite, &TFrmMain::btnWebSiteClick},
        {ui->btnService, &TFrmMain::btnServiceClick}, {ui->btnSecure, &TFrmMain::btnSecureClick},
        {ui->btnSoftware, &TFrmMain::btnSoftwareClick}, {ui->btn_FrmSet, &TFrmMain::btn_FrmSetClick},
        {ui->btnSet, &TFrmMain::btnSetClick},          {ui->btnMini, &TFrmMain::btnMiniClick},
        {ui->btn_Max, &TFrmMain::btn_MaxClick},        {ui->btn_Close, &TFrmMain::btn_CloseClick},
    };
    for (const auto &c : clicks)
        connect(c.button, &QAbstractButton::clicked, this, c.slot);
    ui->lblUpdate->installEventFilter(this);
    connect(FBrowserHost.get(), &TBrowserHost::HomeRequested, this, [this] { GoHome(0); });
    connect(FTray.get(), &TTrayIcon::RestoreRequested, this, &TFrmMain::N_MainClick);
    connect(FTray.get(), &TTrayIcon::ExitRequested, this, &TFrmMain::N_ExitClick);
    connect(FDesktopMessages.get(), &TDesktopMessages::MainUpdated, this, &TFrmMain::MainProgramUpdated);
    connect(FDesktopMessages.get(), &TDesktopMessages::LinkReceived, this, &TFrmMain::OpenLink);
    connect(FDesktopMessages.get(), &TDesktopMessages::TestModeKey, this, &TFrmMain::HotKeyTestMode);
    connect(FDesktopMessages.get(), &TDesktopMessages::DevToolKey, this, &TFrmMain::HotKeyDevTools);
    QPointer<TFrm_Browser> first = FBrowser1;
    FNotices->SetOnViewLink([first](const QString &url) {
        if (!first)
            return;
        // The link comes from the service: a web address or one of our pages.
        if (!TBrowserHost::MayShow(url)) {
            WriteLog(QStringLiteral("notice: the link address was refused: ") + url);
            return;
        }
        first->chrm1->Load(url);
        first->show();
    });

    // The hosted browsers: the common events on the tab browsers and on both
    // separate windows' browsers; the notice browser shows no menu at all.
    ui->chrmNotice->SetMenu(TChromium::MenuMode::None);
    ui->chrmNotice->setContextMenuPolicy(Qt::NoContextMenu);
    for (TChromium *c : {ui->chrmWebSite, ui->chrmPublish, ui->chrmCheck, ui->chrm_Service, ui->chrm_Tool})
        SetChromEvent(c);
    for (TFrm_Browser *f : {FBrowser1.data(), FBrowser2.data()})
        if (f)
            SetChromEvent(f->chrm1);
    // The script bridge in every browser (it serves trusted pages only).
    FBridgeHost = MakeMainWindowBridgeHost(this);
    FBridge = std::make_unique<TBridge>(FBridgeHost.get(), this);
    for (TChromium *c : {ui->chrmNotice, ui->chrmWebSite, ui->chrmPublish, ui->chrmCheck, ui->chrm_Service, ui->chrm_Tool})
        FBridge->Attach(c);
    for (TFrm_Browser *f : {FBrowser1.data(), FBrowser2.data()})
        if (f)
            FBridge->Attach(f->chrm1);
    // Closing the first separate window closes the second one; the first keeps its page.
    if (FBrowser1) {
        QPointer<TFrm_Browser> second = FBrowser2;
        FBrowser1->SetOnClose([second] {
            if (second && second->isVisible())
                second->close();
        });
    }

    ui->pg_Control->setCurrentIndex(PageWelcome);
    btnWelcomeClick();

    // Profile refresh and notice poller.
    FUpdateInfoThread = std::make_unique<TTimeThread>();
    FUpdateInfoThread->SetUserInfo(GUserInfo);
    if (FWorkerPeriod > 0)
        FUpdateInfoThread->SetPeriod(FWorkerPeriod);
    FUpdateInfoThread->Resume();

    FNoticeThread = std::make_unique<TNoticeThread>(AppInfo::VersionTag());
    FNoticeThread->SetOnNotice([this](TNoticeThread *sender, const QString &content, const QString &url, bool hide) {
        ShowNoticeWindow(sender, content, url, hide);
    });
    if (FWorkerPeriod > 0)
        FNoticeThread->SetPollInterval(FWorkerPeriod);
    FNoticeThread->Resume();

    // The updater: its status in the version label, "检测更新" enabled between checks.
    FUpdaterStatus = new TUpdaterStatus(ui->lblUpdate, FPmMenu->findChild<QAction *>(QStringLiteral("mniCheckUpdate")),
                                        {/*Ask*/ {}, [this] { N_ExitClick(); }}, this);
    FUpdaterStatus->setObjectName(QStringLiteral("UpdaterStatus"));
    FUpdaterStatus->Start();

    // The scan page drives its report browser through the view's own calls,
    // which do not make our page: it is made before that page can be used.
    FScanPage = std::make_unique<TScanPage>(ui->rzpg_AQ, nullptr, [] { return new TChromium; }); // on its start page
    // The report's "立即处理" and "信任" reach the scanner through the bridge.
    FBridge->Attach(qobject_cast<TChromium *>(FScanPage->ResultBrowser()));
    connect(ui->pg_Control, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index == PageSecure)
            MakeScanBrowserPage();
    });
    LayoutHeader();
}

void TFrmMain::MakeScanBrowserPage()
{
    if (auto *chrm = FScanPage ? qobject_cast<TChromium *>(FScanPage->ResultBrowser()) : nullptr)
        chrm->page();
}

void TFrmMain::AfterFirstPaint()
{
    // The browser engine starts now rather than at the first page the user
    // opens; the scan page's report browser gets its page.
    TChromium::SharedProfile();
    MakeScanBrowserPage();
}

void TFrmMain::LoadPictures()
{
    ui->rzfrmshpLogo->LoadPicture(Head(QStringLiteral("logo")));
    ui->img1->LoadPicture(Head(QStringLiteral("head_bg")));
    ui->img1->SetDraggable(false);
    ui->rzfrmshpRight->LoadPicture(Head(QStringLiteral("head_right")));
    FNavigation->LoadPictures();
    const struct {
        TPNGButton *button;
        const char *name;
    } win[] = {{ui->btn_FrmSet, "tips_set"}, {ui->btnSet, "tips_msg"}, {ui->btnMini, "tips_min"},
               {ui->btn_Max, "tips_max"},    {ui->btn_Close, "tips_close"}};
    for (const auto &w : win) {
        const QString name = QLatin1String(w.name);
        w.button->LoadNormal(Head(name));
        w.button->LoadDown(Head(name + QStringLiteral("_click")));
        w.button->LoadOver(Head(name + QStringLiteral("_hover")));
    }

    ui->imglogo2->setPixmap(Images::Load(QStringLiteral("main/logo2.png")));
    ui->img3->setPixmap(Images::Load(QStringLiteral("main/banner.png")));
    ui->imgAD->setPixmap(Images::Load(QStringLiteral("main/ad.png")));
    ui->btnSearch->LoadNormal(Images::Path(QStringLiteral("main/btn_search.png")));
    ui->btnSearch->LoadDown(Images::Path(QStringLiteral("main/btn_search_click.png")));
    ui->btnSearch->LoadOver(Images::Path(QStringLiteral("main/btn_search_hover.png")));
}

void TFrmMain::CreateMenus()
{
    // The settings menu of btn_FrmSet; the tray icon has its own (pm1).
    FPmMenu = new QMenu(this);
    FPmMenu->setObjectName(QStringLiteral("pmMenu"));
    const struct {
        const char *name;
        const char *text;
        void (TFrmMain::*slot)();
    } items[] = {{"mniCheckUpdate", "检测更新", &TFrmMain::lblUpdateClick},
                 {"mniAbout", "关于QorTessaro", &TFrmMain::mniAboutClick},
                 {"mniExit", "退出", &TFrmMain::N_ExitClick}};
    for (const auto &i : items) {
        QAction *a = FPmMenu->addAction(QString::fromUtf8(i.text));
        a->setObjectName(QLatin1String(i.name));
        connect(a, &QAction::triggered, this, i.slot);
    }
}

void TFrmMain::RegisterHotKeys()
{
    FDesktopMessages->RegisterHotKeys();
}

void TFrmMain::UnregisterHotKeys()
{
    if (FDesktopMessages)
        FDesktopMessages->UnregisterHotKeys();
}

// ------------------------------------------------------------------------------ destruction

void TFrmMain::FormDestroy()
{
    try {
        UnregisterHotKeys();
        // The pages' script bridge first: it stops its uploads and calls into
        // the parts below.
        FBridge.reset();
        FBridgeHost.reset();
        // Every worker has ended before anything it reports to goes away: the
        // updater (joined by its status part), the dialogs' and the account
        // column's runners (detached), the profile refresh and the notice poller.
        delete FUpdaterStatus;
        FUpdaterStatus = nullptr;
        FFrmBindAgent.reset();
        FFrmReg.reset();
        FFrmLogin.reset();
        delete FAccountPanel;
        FAccountPanel = nullptr;
        FPanelHost.reset();
        for (TBaseThread *t : {static_cast<TBaseThread *>(FNoticeThread.get()),
                               static_cast<TBaseThread *>(FUpdateInfoThread.get())})
            if (t)
                t->StopAndWait();
        FNoticeThread.reset();
        FUpdateInfoThread.reset();
        for (const QPointer<QWidget> &w : std::as_const(FDevTools))
            delete w.data();
        FDevTools.clear();
        // The parts, last made first.
        FDesktopMessages.reset();
        FTray.reset();
        FNotices.reset();
        FSearchBox.reset();
        FBrowserHost.reset();
        FNavigation.reset();
    } catch (...) {
    }
}

// ------------------------------------------------------------------------------ navigation

QString TFrmMain::LocalPage(const QString &name)
{
    return TBrowserHost::LocalPage(name);
}

bool TFrmMain::SignedIn()
{
    return GUserInfo && !GUserInfo->CID().isEmpty();
}

void TFrmMain::InitBtn()
{
    FNavigation->InitBtn();
}

void TFrmMain::btnWelcomeClick()
{
    FNavigation->Click(PageWelcome);
}

void TFrmMain::btnCheckClick()
{
    FNavigation->Click(PageCheck);
}

void TFrmMain::btnPublishClick()
{
    FNavigation->Click(PagePublish);
}

void TFrmMain::btnWebSiteClick()
{
    FNavigation->Click(PageWebsite);
}

void TFrmMain::btnServiceClick()
{
    FNavigation->Click(PageService);
}

void TFrmMain::btnSecureClick()
{
    FNavigation->Click(PageSecure);
}

void TFrmMain::btnSoftwareClick()
{
    FNavigation->Click(PageTool);
}

void TFrmMain::GoHome(int index)
{
    FNavigation->GoHome(index);
}

// ------------------------------------------------------------------------------ header

void TFrmMain::LayoutHeader()
{
    const int w = ui->pnl1->width() > 0 ? ui->pnl1->width() : width();
    ui->rzfrmshpRight->setGeometry(w - 205, 0, 205, 70);
    ui->img1->setGeometry(180, 0, qMax(0, w - 205 - 180), 70);
    const struct {
        TPNGButton *button;
        int left;
    } win[] = {{ui->btn_FrmSet, 772}, {ui->btnSet, 798}, {ui->btnMini, 824}, {ui->btn_Max, 850}, {ui->btn_Close, 876}};
    for (const auto &b : win)
        b.button->move(w - (903 - b.left), 2);
    for (int i = 0; i < FNavigation->Count(); ++i)
        FNavigation->Page(i).button->raise();
    for (const auto &b : win)
        b.button->raise();
    ui->lstSearch->raise();
}

void TFrmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ui->pnl1->resize(width(), 70);
    if (FNavigation)
        LayoutHeader();
}

void TFrmMain::btn_FrmSetClick()
{
    FPmMenu->popup(QCursor::pos());
}

void TFrmMain::btnSetClick()
{
    if (!SignedIn())
        return;
    ShowBrowserForm(800, 500, QStringLiteral("消息"), GConfig->BBUrl() + QStringLiteral("/index.php?s=/Message-index.html"),
                    false);
}

void TFrmMain::btnMiniClick()
{
    showMinimized();
}

void TFrmMain::btn_CloseClick()
{
    // Only the tray icon stays; without a notification area the window is
    // minimised instead, so that it can still be reached.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void TFrmMain::btn_MaxClick()
{
    auto setPictures = [this](const QString &name) {
        ui->btn_Max->LoadNormal(Head(name));
        ui->btn_Max->LoadDown(Head(name + QStringLiteral("_click")));
        ui->btn_Max->LoadOver(Head(name + QStringLiteral("_hover")));
    };
    if (FMaxed) {
        FMaxed = false;
        setGeometry(FNormalGeometry);
        setPictures(QStringLiteral("tips_max"));
        ui->btn_Max->setToolTip(QStringLiteral("最大化"));
    } else {
        FNormalGeometry = geometry();
        QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        FMaxed = true;
        // The work area: the screen without the panels, so they stay visible.
        setGeometry(s->availableGeometry());
        setPictures(QStringLiteral("tips_revert"));
        ui->btn_Max->setToolTip(QStringLiteral("还原"));
    }
}

void TFrmMain::N_MainClick()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TFrmMain::N_ExitClick()
{
    FQuitting = true;
    QApplication::quit();
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    if (FQuitting) {
        event->accept();
        return;
    }
    // The close button of the window manager behaves like the client's own.
    event->ignore();
    btn_CloseClick();
}

void TFrmMain::mniAboutClick()
{
    qor::platform::OpenWithDesktop(ProductSiteUrl());
}

QString TFrmMain::ProductSiteUrl()
{
    return GConfig && GConfig->Debug() ? QStringLiteral("http://127.0.0.1:7093/www/")
                                       : QStringLiteral("https://www.qortessaro.example/");
}

void TFrmMain::lblUpdateClick()
{
    MakeUpdate();
}

void TFrmMain::MakeUpdate()
{
    if (FUpdaterStatus)
        FUpdaterStatus->RequestCheck();
}

void TFrmMain::OnAfterCheckUpdate()
{
    if (FUpdaterStatus)
        FUpdaterStatus->OnAfterCheckUpdate();
}

void TFrmMain::OnMainUpdateEnd(bool &NeedUpdate)
{
    if (FUpdaterStatus)
        FUpdaterStatus->OnMainUpdateEnd(NeedUpdate);
}

// ------------------------------------------------------------------------------ tray, auto-start

bool TFrmMain::IsAutoStart()
{
    return TTrayIcon::IsAutoStart();
}

void TFrmMain::SetAutoStart(const QString &name, const QString &path, bool on)
{
    TTrayIcon::SetAutoStart(name, path, on);
}

void TFrmMain::pm1Popup()
{
    FTray->pm1Popup();
}

void TFrmMain::N_AutoStartClick()
{
    FTray->N_AutoStartClick();
}

// ------------------------------------------------------------------------------ hot keys, messages

QString TFrmMain::LocalSocketName()
{
    return TDesktopMessages::LocalSocketName();
}

void TFrmMain::ShowMessage(const QString &caption, const QString &text, int icon)
{
    MessageBoxHook(this, caption, text, icon);
}

void TFrmMain::AskQuestion(const QString &text, std::function<void(bool)> answered)
{
    // On the window, which may be in the tray; the window thread goes on meanwhile.
    N_MainClick();
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("QorTessaro"), text, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("QuestionBox"));
    box->setTextFormat(Qt::PlainText);
    QPushButton *yes = box->addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton *no = box->addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QDialog::finished, box, [box, yes, answered = std::move(answered)](int) {
        box->deleteLater();
        if (answered)
            answered(box->clickedButton() == yes);
    });
    box->open();
}

void TFrmMain::HotKeyTestMode()
{
    if (!GConfig)
        return;
    if (!GConfig->Debug2()) {
        ShowMessage(QStringLiteral("QorTessaro"), QStringLiteral("已开启内测模式！"), 1);
        GConfig->SetDebug2(true);
    }
    if (FUpdaterStatus)
        FUpdaterStatus->SetDebug2(GConfig->Debug2());
    try {
        GConfig->SaveConfig();
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("SaveConfig: ") + QString::fromUtf8(e.what()));
    }
}

void TFrmMain::HotKeyDevTools()
{
    if (!QFileInfo::exists(FileFun::GetAppPath() + QStringLiteral("devtools_resources.pak")))
        return;
    TChromium *chrm = GetActiveChrm();
    if (!chrm)
        return;
    auto *tools = new QWebEngineView(static_cast<QWidget *>(nullptr));
    auto *page = new QWebEnginePage(TChromium::SharedProfile(), tools);
    tools->setPage(page);
    tools->setAttribute(Qt::WA_DeleteOnClose);
    tools->setWindowTitle(QStringLiteral("开发者工具"));
    tools->resize(900, 600);
    chrm->page()->setDevToolsPage(page);
    tools->show();
    FDevTools << tools;
}

void TFrmMain::MainProgramUpdated()
{
    ShowMessage(QString(), QStringLiteral("更新主程序完成，请重新启动！"), 1);
    N_ExitClick();
}

// ------------------------------------------------------------------------------ account column

void TFrmMain::ShowLoginInfo()
{
    if (FAccountPanel)
        FAccountPanel->ShowLoginInfo();
}

void TFrmMain::ShowLoginForm()
{
    FAccountPanel->ShowLoginForm();
}

void TFrmMain::LoginOnEnd(TInterThread *Sender)
{
    FAccountPanel->LoginOnEnd(Sender);
}

void TFrmMain::LoginOnActiveTicket(TInterThread *Sender)
{
    FAccountPanel->LoginOnActiveTicket(Sender);
}

void TFrmMain::ActiveTicket()
{
    FAccountPanel->ActiveTicket();
}

void TFrmMain::ReloadTicket()
{
    FAccountPanel->ReloadTicket();
}

void TFrmMain::BuyProduct()
{
    FAccountPanel->BuyProduct();
}

void TFrmMain::SetLinkArgument(const QString &argument)
{
    FAccountPanel->SetLinkArgument(argument);
}

void TFrmMain::OpenLink(const QString &argument)
{
    // Only while nobody is signed in and no sign-in runs (the panel checks both).
    if (FAccountPanel->StartLinkSignIn(argument))
        N_MainClick();
}

void TFrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The automatic sign-in once per run, at the first show (not at every
    // restore from the tray).
    if (!FFirstShown) {
        FFirstShown = true;
        QTimer::singleShot(0, FAccountPanel, &TAccountPanel::StartAutoSignIn);
        // What can wait until the window is on the screen.
        PaintProbe::WhenWindowPainted(this, [this] { AfterFirstPaint(); });
    }
}

void TFrmMain::ShowAccountDialog(TAccountDialogKind which, std::function<void(int)> onClosed)
{
    // The sign-in, registration and agent dialogs report through their Closed
    // signal, connected once to the close handlers; the password dialog is made
    // for each use.
    switch (which) {
    case TAccountDialogKind::Login:
        FFrmLogin->ShowCentredOn(this);
        break;
    case TAccountDialogKind::Register:
        FFrmReg->ShowCentredOn(this);
        break;
    case TAccountDialogKind::BindAgent:
        FFrmBindAgent->ShowCentredOn(this);
        break;
    case TAccountDialogKind::ChangePassword: {
        TFrmChangePwd dialog(this);
        dialog.setObjectName(QStringLiteral("FrmChangePwd"));
        const int result = dialog.exec();
        if (onClosed)
            onClosed(result);
        break;
    }
    }
}

void TFrmMain::btnLoginClick() { FAccountPanel->btnLoginClick(); }
void TFrmMain::urlRegClick() { FAccountPanel->urlRegClick(); }
void TFrmMain::lbl_After_AgentCopmanyVClick() { FAccountPanel->lbl_After_AgentCopmanyVClick(); }
void TFrmMain::lbl_After_CompanyVClick() { FAccountPanel->lbl_After_CompanyVClick(); }
void TFrmMain::lblProductCountVClick() { FAccountPanel->lblProductCountVClick(); }
void TFrmMain::lbl_AddProductClick() { FAccountPanel->lbl_AddProductClick(); }
void TFrmMain::lblChargeClick() { FAccountPanel->lblChargeClick(); }
void TFrmMain::lbl_After_VerV2Click() { FAccountPanel->lbl_After_VerV2Click(); }
void TFrmMain::btn_After_UserInfoClick() { FAccountPanel->btn_After_UserInfoClick(); }
void TFrmMain::N_RefreshLoginInfoClick() { FAccountPanel->N_RefreshLoginInfoClick(); }
void TFrmMain::N_ChangePwdClick() { FAccountPanel->N_ChangePwdClick(); }
void TFrmMain::N_LogoutClick() { FAccountPanel->N_LogoutClick(); }
void TFrmMain::rs_AminateShow() { FAccountPanel->rs_AminateShow(); }
void TFrmMain::FrmLoginClose(int modalResult) { FAccountPanel->FrmLoginClose(modalResult); }
void TFrmMain::FrmRegClose(int modalResult) { FAccountPanel->FrmRegClose(modalResult); }
void TFrmMain::FrmBindAgentClose(int modalResult) { FAccountPanel->FrmBindAgentClose(modalResult); }

// ------------------------------------------------------------------------------ browsers

void TFrmMain::SetChromEvent(TChromium *AChrom)
{
    FBrowserHost->SetChromEvent(AChrom);
}

TChromium *TFrmMain::GetActiveChrm() const
{
    return FNavigation->GetActiveChrm();
}

TChromium *TFrmMain::GetChrm(int Aindex) const
{
    if (Aindex == 1)
        return FBrowser1 ? FBrowser1->chrm1 : nullptr;
    const TWindowNumber *w = WindowNumber(Aindex);
    return w ? FNavigation->Browser(w->browserPage) : nullptr;
}

void TFrmMain::ViewUrlFromChrom(const QString &AUrl, const QString &AChrome)
{
    bool ok = false;
    int n = AChrome.trimmed().toInt(&ok);
    if (!ok)
        n = 0;
    TChromium *chrm = GetChrm(n);
    if (!chrm)
        return;
    if (n == 1) {
        chrm->Load(AUrl);
        FBrowser1->ShowModal();
        return;
    }
    if (const TWindowNumber *w = WindowNumber(n); w && w->clickPage >= 0)
        FNavigation->Click(w->clickPage);
    chrm->Load(AUrl);
}

void TFrmMain::ShowBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl,
                               bool AShowModel)
{
    if (!FBrowser1)
        return;
    FBrowser1->lblTitle->setText(ACaption);
    FBrowser1->resize(AWidth, AHeight);
    FBrowser1->CenterOnDesktop();
    FBrowser1->chrm1->Load(AUrl);
    if (AShowModel) {
        FBrowser1->ShowModal();
    } else {
        FBrowser1->show();
        FBrowser1->raise();
    }
}

// ------------------------------------------------------------------------------ other operations

QString TFrmMain::CallDuzIzovHttp(const QString &AUrl)
{
    try {
        if (!FileFun::IsProcessRunning(QStringLiteral("KavoYQ"))) {
            const QString program = FileFun::GetAppPath() + QStringLiteral("YQ/KavoYQ");
            if (QFileInfo(program).isExecutable())
                qor::platform::StartDetached(program);
        }
        return HttpGetText(AUrl);
    } catch (...) {
        return QString();
    }
}

void TFrmMain::ShowNoticeWindow(QObject *Sender, const QString &AContent, const QString &AUrl, bool AHide)
{
    FNotices->ShowNoticeWindow(Sender, AContent, AUrl, AHide);
}

// ------------------------------------------------------------------------------ search box

QString TFrmMain::SearchPageUrl(const QString &text)
{
    return TGetKeyThread::SearchPageUrl(TGetKeyThread::DefaultPortalUrl(), text);
}

void TFrmMain::OnKeyEnd(QObject *Sender, const QString &AReturn)
{
    FSearchBox->OnKeyEnd(Sender, AReturn);
}

bool TFrmMain::edtSearchKeyDown(int key)
{
    return FSearchBox->edtSearchKeyDown(key);
}

bool TFrmMain::lstSearchKeyDown(int key)
{
    return FSearchBox->lstSearchKeyDown(key);
}

void TFrmMain::edtSearchEnter()
{
    FSearchBox->edtSearchEnter();
}

void TFrmMain::edtSearchExit()
{
    FSearchBox->edtSearchExit();
}

void TFrmMain::edtSearchChange()
{
    FSearchBox->edtSearchChange();
}

void TFrmMain::lstSearchClick()
{
    FSearchBox->lstSearchClick();
}

void TFrmMain::btnSearchClick()
{
    FSearchBox->btnSearchClick();
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lblUpdate && event->type() == QEvent::MouseButtonRelease) {
        lblUpdateClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmMain::dealResult(const QString &Ids)
{
    MakeScanBrowserPage();
    FScanPage->dealResult(Ids);
}

void TFrmMain::believe(const QString &Id)
{
    MakeScanBrowserPage();
    FScanPage->believe(Id);
}
