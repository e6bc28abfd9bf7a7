// SPDX-License-Identifier: GPL-2.0-or-later
#include "UMain.h"
#include "ui_UMain.h"

#include "AccountDialogs.h"
#include "AccountPanel.h"
#include "Bridge.h"
#include "BrowserHost.h"
#include "DesktopMessages.h"
#include "EngineService.h"
#include "Images.h"
#include "Navigation.h"
#include "NoticeStack.h"
#include "WindowPaintProbe.h"
#include "Pages.h"
#include "SearchBox.h"
#include "TrayIcon.h"
#include "UpdaterStatus.h"

#include "client/config/KXConfig.h"
#include "client/dialogs/MessageBox.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/scan/ScanPage.h"
#include "client/workers/NoticeThread.h"
#include "common/AppInfo.h"
#include "platform/Process.h"
#include "platform/Windowing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <functional>

// Read by every window made after it is set, since MakeWorkers reads it once in the constructor; 0
// means the workers keep their own period, because MakeWorkers hands the poller a period only when
// it is positive.
int TFrmMain::FWorkerPeriod = 0;

// Clamps the request: zero or a negative value becomes 0 (the workers' own period), and a positive
// value is raised to at least MinWorkerPeriod; for example -3 gives 0, 200 gives 1000 and 5000
// stays 5000.
void TFrmMain::SetWorkerPeriod(int ms)
{
    FWorkerPeriod = ms <= 0 ? 0 : std::max(ms, MinWorkerPeriod);
}
namespace {

// Builds the path of a header picture from its base name; for example "logo" becomes
// Images::Path("head/logo.png").
QString Head(const QString &name)
{
    return Images::Path(QStringLiteral("head/") + name + QStringLiteral(".png"));
}

// Loads the three states of a header button from one base name with the suffixes "_click" and
// "_hover"; for example "tips_max" reads head/tips_max.png, head/tips_max_click.png and
// head/tips_max_hover.png, so all three files must exist for each name passed.
void LoadButtonPictures(TPNGButton *button, const QString &name)
{
    button->LoadNormal(Head(name));
    button->LoadDown(Head(name + QStringLiteral("_click")));
    button->LoadOver(Head(name + QStringLiteral("_hover")));
}

} // namespace

// The order of the steps below matters: FBrowsers before MakeNavigation, which gives it the page
// browsers; FNavigation before the account column, which connects to it; CreateMenus before
// MakeWorkers, which hands FCheckUpdate to the updater's status; and the account panel before the
// connections that target it.
TFrmMain::TFrmMain(TFrm_Browser *browser1, TFrm_Browser *browser2, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFrmMain>())
{
    // Makes the resources compiled under the name shell available, including the style sheet read
    // a few lines below; without it that file would not open and the window would keep the default
    // style.
    Q_INIT_RESOURCE(shell);
    ui->setupUi(this);
    // The system frame is removed, so minimising, maximising and closing go through the header
    // buttons placed by LayoutHeader.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    TResizeEdges::Install(this);
    setWindowTitle(QStringLiteral("QorTessaro"));
    setWindowIcon(Images::AppIcon());
    // The designed size; LayoutHeader places the window buttons by their distance from the right
    // edge of this 903-pixel width.
    resize(903, 600);
    // A style sheet that cannot be opened is passed over silently and the window keeps the default
    // look.
    if (QFile qss(QStringLiteral(":/shell/UMain.qss")); qss.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(qss.readAll()));
    // The window is 903 x 600 as designed; on a smaller work area the pictures are cut
    // rather than the window reaching past the screen.
    ui->pnl4->setMinimumSize(0, 0);
    ui->img3->setMinimumSize(1, 1);
    ui->imgAD->setMinimumSize(1, 1);
    // A plain QWidget paints its style sheet background only with this attribute set, so without
    // it the panels' backgrounds from the style sheet would not show.
    for (QWidget *w : {ui->pnl1, ui->pnl2, ui->pnl3, ui->pnl4, ui->pnl5})
        w->setAttribute(Qt::WA_StyledBackground);

    // The parts, and the connections between them.
    FBrowsers = std::make_unique<TBrowsers>(ui->pg_Control, browser1, browser2);
    FBrowsers->SetNotice(ui->chrmNotice);
    // Needs FBrowsers already made: it hands each page's browser to it and connects its page click
    // requests.
    MakeNavigation();
    FBrowserHost = std::make_unique<TBrowserHost>();
    FSearchBox = std::make_unique<TSearchBox>(ui->edtSearch, ui->lstSearch, ui->btnSearch);
    FNotices = std::make_unique<TNoticeStack>();
    FTray = std::make_unique<TTrayIcon>(this);
    FDesktopMessages = std::make_unique<TDesktopMessages>(this);
    // The scan page must exist before the next line, which hands its result browser to FBrowsers
    // as the scan report.
    FScanPage = std::make_unique<TScanPage>(ui->rzpg_AQ);
    FBrowsers->SetScanReport(FScanPage->ResultBrowser());
    // Must come before the connections below that target FAccountPanel; with a null panel those
    // connections would not be made.
    MakeAccountColumn();
    FEngineService = std::make_unique<TEngineService>();

    // Calls FNavigation->LoadPictures, so it must follow MakeNavigation.
    LoadPictures();
    // Creates FCheckUpdate, which MakeWorkers passes to the updater's status; made later, the
    // status would get a null action and the menu item would not follow the checks.
    CreateMenus();
    FDesktopMessages->RegisterHotKeys();
    FDesktopMessages->StartLocalServer();

    // The window's own buttons and the parts' requests.
    connect(ui->btn_FrmSet, &QAbstractButton::clicked, this, &TFrmMain::btn_FrmSetClick);
    connect(ui->btnSet, &QAbstractButton::clicked, this, &TFrmMain::btnSetClick);
    connect(ui->btnMini, &QAbstractButton::clicked, this, &TFrmMain::btnMiniClick);
    connect(ui->btn_Max, &QAbstractButton::clicked, this, &TFrmMain::btn_MaxClick);
    connect(ui->btn_Close, &QAbstractButton::clicked, this, &TFrmMain::btn_CloseClick);
    // The keyboard starts in the search box; the account column, made after the
    // rest, comes before the notice page below it in the Tab order.
    ui->edtSearch->setFocus();
    // For a window, previousInFocusChain() is the last widget in its focus chain, taken here to be
    // the account column made last; the notice browser and then the update label are put after it.
    QWidget::setTabOrder(previousInFocusChain(), ui->chrmNotice);
    QWidget::setTabOrder(ui->chrmNotice, ui->lblUpdate);
    // FNavigation is the context object, so the connection ends if the navigation is destroyed
    // first.
    connect(FBrowserHost.get(), &TBrowserHost::HomeRequested, FNavigation.get(), [this] { FNavigation->GoHome(0); });
    connect(FTray.get(), &TTrayIcon::RestoreRequested, this, &TFrmMain::N_MainClick);
    // N_ExitClick sets FQuitting before quitting, so closeEvent then accepts instead of hiding the
    // window.
    connect(FTray.get(), &TTrayIcon::ExitRequested, this, &TFrmMain::N_ExitClick);
    connect(FDesktopMessages.get(), &TDesktopMessages::MainUpdated, this, &TFrmMain::MainProgramUpdated);
    connect(FDesktopMessages.get(), &TDesktopMessages::LinkReceived, FAccountPanel.get(), &TAccountPanel::OpenLink);
    connect(FDesktopMessages.get(), &TDesktopMessages::DevToolKey, FBrowsers.get(), &TBrowsers::HotKeyDevTools);
    // The lambda keeps a raw pointer to FBrowsers; FBrowsers is declared before FNotices and so is
    // destroyed after it, keeping the pointer valid as long as the notice stack can call it.
    FNotices->SetOnViewLink([browsers = FBrowsers.get()](const QString &url) { browsers->ShowNoticeLink(url); });

    // The common events on the tab browsers and on both separate windows' browsers.
    for (TChromium *c : FBrowsers->Hosted())
        FBrowserHost->SetChromEvent(c);

    // The stacked widget is put on the welcome page directly, then the navigation's own welcome
    // step runs so that its button state matches the page.
    ui->pg_Control->setCurrentIndex(PageIndex(TMainPage::Welcome));
    FNavigation->btnWelcomeClick();
    // Needs the account panel (profile refresh), FNotices (notice handler) and FCheckUpdate, all
    // made above.
    MakeWorkers();
    // Made last, once every browser, the account panel and the scan page exist, since it attaches
    // to the browsers and connects to those parts.
    MakeBridge();
    // The scan report page is made on each switch to the security page, besides after the first
    // paint and before each repair or trust request from the bridge.
    connect(ui->pg_Control, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index == PageIndex(TMainPage::Security))
            FBrowsers->MakeScanReportPage();
    });
    // Uses FNavigation's page buttons, so it can only run now; resizeEvent skips it until
    // FNavigation exists.
    LayoutHeader();
}

// The members are released in reverse declaration order before QWidget's destructor deletes the
// child widgets; the account panel, a child of pnl5 held by a unique_ptr, is deleted by that
// pointer first and leaves its parent as a QObject does.
TFrmMain::~TFrmMain() = default;

// ------------------------------------------------------------------------------ making the parts

void TFrmMain::MakeNavigation()
{
    // The pages in page-index order: button, page, browser, home address,
    // placeholder page while signed out, picture of the button.
    const auto home = [](const QString &(TConfig::*setting)() const) -> std::function<QString()> {
        // Returns a function that reads the setting each time it is called, so a changed
        // configuration is seen later; with no GConfig it yields an empty string.
        return [setting] { return GConfig ? (GConfig->*setting)() : QString(); };
    };
    const auto local = [](const char *name) { return TBrowserHost::LocalPage(QLatin1String(name)); };
    // The rows must follow the page indexes of TMainPage: page() below and SetPageBrowser both
    // turn a row position into a page by that index. The welcome and security rows have no
    // browser.
    QList<TNavigation::TPage> pages = {
        {ui->btnWelcome, ui->rs_Welcome, nullptr, {}, {}, QStringLiteral("sy")},
        {ui->btnCheck, ui->rs_Check, ui->chrmCheck, home(&TConfig::BBUrl), local("check.html"), QStringLiteral("bb")},
        {ui->btnPublish, ui->rs_Publish, ui->chrmPublish, home(&TConfig::TGUrl), local("publish.html"),
         QStringLiteral("tg")},
        {ui->btnWebSite, ui->rs_Website, ui->chrmWebSite, home(&TConfig::SPUrl), local("shop.html"),
         QStringLiteral("sp")},
        {ui->btnService, ui->rs_Service, ui->chrm_Service, home(&TConfig::FWUrl), {}, QStringLiteral("fw")},
        {ui->btnSecure, ui->rs_AQWS, nullptr, {}, {}, QStringLiteral("aq")},
        {ui->btnSoftware, ui->rs_Tool, ui->chrm_Tool, home(&TConfig::ToolUrl), {}, QStringLiteral("rj")},
    };
    // Returns a reference into the list, so the flags below change the rows before the list is
    // handed to TNavigation.
    const auto page = [&pages](TMainPage p) -> TNavigation::TPage & { return pages[PageIndex(p)]; };
    page(TMainPage::Welcome).disablesItself = true;
    page(TMainPage::Security).disablesItself = true;
    page(TMainPage::Check).reloadsAllPictures = true;
    page(TMainPage::Tools).showBeforeLoad = true;
    for (TMainPage p : {TMainPage::Check, TMainPage::Publish, TMainPage::Website, TMainPage::Service})
        page(p).activeBrowser = true;
    // Casts the row position to TMainPage, which holds only while the rows stay in page-index
    // order; the null browsers of the welcome and security rows are passed as well.
    for (int i = 0; i < pages.size(); ++i)
        FBrowsers->SetPageBrowser(static_cast<TMainPage>(i), pages.at(i).browser);
    FNavigation = std::make_unique<TNavigation>(ui->pg_Control, pages, &TAccountPanel::SignedIn);
    FNavigation->SetAlsoBlanked({ui->chrmNotice});
    // Requests from the browsers to click a page are carried out by the navigation.
    connect(FBrowsers.get(), &TBrowsers::PageClickRequested, FNavigation.get(), &TNavigation::Click);
}

void TFrmMain::MakeAccountColumn()
{
    // The account column at the top of the welcome page's right-hand column, and
    // its dialogs (windows of their own, without a parent).
    FAccountDialogs = std::make_unique<TAccountDialogs>(this);
    // The panel is a child of pnl5 and is inserted at position 0 of its layout, so it sits at the
    // top of the right-hand column.
    FAccountPanel = std::make_unique<TAccountPanel>(FBrowsers.get(), ui->pnl5);
    ui->layPnl5->insertWidget(0, FAccountPanel.get());
    TAccountPanel *panel = FAccountPanel.get();
    TNavigation *navigation = FNavigation.get();
    connect(panel, &TAccountPanel::InitBtnRequested, navigation, &TNavigation::InitBtn);
    connect(panel, &TAccountPanel::GoHomeRequested, navigation, &TNavigation::GoHome);
    connect(panel, &TAccountPanel::SelectPageRequested, navigation, &TNavigation::Select);
    connect(panel, &TAccountPanel::WindowRequested, this, &TFrmMain::N_MainClick);
    // The dialogs get their connections only after the panel exists, since they connect to it and
    // to the browsers.
    FAccountDialogs->ConnectTo(panel, FBrowsers.get());
}

void TFrmMain::MakeWorkers()
{
    // The profile refresh (the account column's) and the notice poller.
    FAccountPanel->StartProfileRefresh(FWorkerPeriod);
    // The poller gets the client's version tag.
    FNoticeThread = std::make_unique<TNoticeThread>(AppInfo::VersionTag());
    // Binds ShowNoticeWindow to the notice stack; FNotices is declared before FNoticeThread, so it
    // is destroyed after the thread and still exists for any call the thread makes.
    FNoticeThread->SetOnNotice(std::bind_front(&TNoticeStack::ShowNoticeWindow, FNotices.get()));
    // A period of 0 leaves the poller on its own interval.
    if (FWorkerPeriod > 0)
        FNoticeThread->SetPollInterval(FWorkerPeriod);
    // Started only after its notice handler is set.
    FNoticeThread->Resume();

    // The updater: its status in the version label, "检测更新" enabled between checks.
    FUpdaterStatus = std::make_unique<TUpdaterStatus>(
        ui->lblUpdate, FCheckUpdate, TUpdaterStatus::Hooks{/*Ask*/ {}, [this] { N_ExitClick(); }});
    FUpdaterStatus->setObjectName(QStringLiteral("UpdaterStatus"));
    connect(FDesktopMessages.get(), &TDesktopMessages::TestModeKey, FUpdaterStatus.get(),
            &TUpdaterStatus::HotKeyTestMode);
    // Started after the test-mode key is connected.
    FUpdaterStatus->Start();
}

void TFrmMain::MakeBridge()
{
    // The script bridge in every browser (it serves trusted pages only); the
    // scan report's "立即处理" and "信任" reach the scanner through it.
    FBridge = std::make_unique<TBridge>();
    TBridge *bridge = FBridge.get();
    TBrowsers *browsers = FBrowsers.get();
    TAccountPanel *panel = FAccountPanel.get();
    // The notice browser, every hosted browser and the scan report browser each get the bridge.
    bridge->Attach(browsers->Notice());
    for (TChromium *c : browsers->Hosted())
        bridge->Attach(c);
    bridge->Attach(browsers->ScanReport());
    // The upload target is asked from the browsers each time through this function rather than
    // fixed now.
    bridge->SetUploadTarget([browsers] { return browsers->UploadTarget(); });
    connect(bridge, &TBridge::ViewRequested, browsers, &TBrowsers::ViewUrlFromChrom);
    connect(bridge, &TBridge::BrowserFormRequested, browsers, &TBrowsers::ShowBrowserForm);
    connect(bridge, &TBridge::SecondBrowserFormRequested, browsers, &TBrowsers::ShowSecondBrowserForm);
    connect(bridge, &TBridge::CloseBrowserFormRequested, browsers, &TBrowsers::CloseBrowserForm);
    connect(bridge, &TBridge::ReloadPagesRequested, browsers, &TBrowsers::ReloadPages);
    connect(bridge, &TBridge::SignInFormRequested, panel, &TAccountPanel::ShowLoginForm);
    connect(bridge, &TBridge::ReloadTicketRequested, panel, &TAccountPanel::ReloadTicket);
    connect(bridge, &TBridge::LoginInfoRequested, panel, &TAccountPanel::ShowLoginInfo);
    connect(bridge, &TBridge::BuyRequested, panel, &TAccountPanel::BuyProduct);
    connect(bridge, &TBridge::MessageRequested, this,
            [this](const QString &text) { TMessageBox::Information(this, text, QStringLiteral("提示")); });
    TScanPage *scan = FScanPage.get();
    // The scan report page is made before passing the ids on, also when the security page was
    // never opened; the scan page is the context object, so the connection ends with it.
    connect(bridge, &TBridge::ScanRepairRequested, scan,
            [scan, browsers](const QString &ids) { browsers->MakeScanReportPage(); scan->dealResult(ids); });
    connect(bridge, &TBridge::ScanTrustRequested, scan,
            [scan, browsers](const QString &id) { browsers->MakeScanReportPage(); scan->believe(id); });
}

void TFrmMain::LoadPictures()
{
    ui->rzfrmshpLogo->LoadPicture(Head(QStringLiteral("logo")));
    ui->img1->LoadPicture(Head(QStringLiteral("head_bg")));
    // The header background picture is set not to be draggable.
    ui->img1->SetDraggable(false);
    ui->rzfrmshpRight->LoadPicture(Head(QStringLiteral("head_right")));
    FNavigation->LoadPictures();
    // Each window button's pictures come from its base name; for example "tips_set" reads
    // head/tips_set.png and its "_click" and "_hover" files.
    const struct {
        TPNGButton *button;
        const char *name;
    } win[] = {{ui->btn_FrmSet, "tips_set"}, {ui->btnSet, "tips_msg"}, {ui->btnMini, "tips_min"},
               {ui->btn_Max, "tips_max"},    {ui->btn_Close, "tips_close"}};
    for (const auto &w : win)
        LoadButtonPictures(w.button, QLatin1String(w.name));

    // These pictures come from main/ through Images::Load, not through the head/ helper.
    ui->imglogo2->setPixmap(Images::Load(QStringLiteral("main/logo2.png")));
    ui->img3->setPixmap(Images::Load(QStringLiteral("main/banner.png")));
    ui->imgAD->setPixmap(Images::Load(QStringLiteral("main/ad.png")));
}

void TFrmMain::CreateMenus()
{
    // The settings menu of btn_FrmSet ("检测更新" is connected to the updater's
    // status); the tray icon has its own (pm1).
    FPmMenu = new QMenu(this);
    FPmMenu->setObjectName(QStringLiteral("pmMenu"));
    // Kept so that the updater's status can turn it off while a check runs and on between checks.
    FCheckUpdate = FPmMenu->addAction(QStringLiteral("检测更新"));
    FCheckUpdate->setObjectName(QStringLiteral("mniCheckUpdate"));
    FPmMenu->addAction(QStringLiteral("关于QorTessaro"), this, &TFrmMain::mniAboutClick)
        ->setObjectName(QStringLiteral("mniAbout"));
    FPmMenu->addAction(QStringLiteral("退出"), this, &TFrmMain::N_ExitClick)->setObjectName(QStringLiteral("mniExit"));
}

// ------------------------------------------------------------------------------ the frame

void TFrmMain::showEvent(QShowEvent *event)
{
    // Runs on every show, including each restore from the tray; the guard below limits the rest to
    // the first one.
    QWidget::showEvent(event);
    // The automatic sign-in once per run, at the first show (not at every
    // restore from the tray).
    if (!FFirstShown) {
        FFirstShown = true;
        // Deferred to the event loop so the show finishes before the sign-in starts.
        QTimer::singleShot(0, FAccountPanel.get(), &TAccountPanel::StartAutoSignIn);
        // Once the window is painted (and whoever waits for that has heard): the
        // engine loads and starts, and the scan report browser gets its page.
        PaintProbe::WhenWindowPainted(this, [this] {
            // Deferred once more so that whatever else waits for the first paint has run before
            // the engine starts.
            QTimer::singleShot(0, this, [this] {
                TChromium::StartSharedProfile();
                FBrowsers->MakeScanReportPage();
            });
        });
    }
}

void TFrmMain::LayoutHeader()
{
    // Before the layout runs, pnl1 can be 0 wide; the window's width stands in then.
    const int w = ui->pnl1->width() > 0 ? ui->pnl1->width() : width();
    // The right picture is 205 pixels wide at the right edge, and img1 fills the gap from x 180 to
    // it; at a width of 903 img1 is 518 wide, and at 300 it would be -85, clamped to 0.
    ui->rzfrmshpRight->setGeometry(w - 205, 0, 205, 70);
    ui->img1->setGeometry(180, 0, qMax(0, w - 205 - 180), 70);
    const struct {
        TPNGButton *button;
        int left;
    } win[] = {{ui->btn_FrmSet, 772}, {ui->btnSet, 798}, {ui->btnMini, 824}, {ui->btn_Max, 850}, {ui->btn_Close, 876}};
    for (const auto &b : win)
        b.button->move(w - (903 - b.left), 2);
    // The stacking order: navigation buttons above the header pictures, window buttons above
    // those, and the search list last so that it covers them all.
    for (int i = 0; i < FNavigation->Count(); ++i)
        FNavigation->Page(i).button->raise();
    for (const auto &b : win)
        b.button->raise();
    ui->lstSearch->raise();
}

void TFrmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The header panel follows the window's width and keeps a height of 70.
    ui->pnl1->resize(width(), 70);
    // resize() in the constructor comes before FNavigation exists, and LayoutHeader would use it.
    if (FNavigation)
        LayoutHeader();
}

void TFrmMain::btn_FrmSetClick()
{
    FPmMenu->popup(QCursor::pos());
}

void TFrmMain::btnSetClick()
{
    // Does nothing while signed out or without a configuration, since the address comes from
    // GConfig.
    if (!TAccountPanel::SignedIn() || !GConfig)
        return;
    // Opens the messages page under the BBUrl address in an 800 x 500 separate browser window.
    FBrowsers->ShowBrowserForm(800, 500, QStringLiteral("消息"),
                               GConfig->BBUrl() + QStringLiteral("/index.php?s=/Message-index.html"), false);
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
    FMaxed = !FMaxed;
    // The geometry is saved before growing, so that the next click can restore it.
    if (FMaxed)
        FNormalGeometry = geometry();
    if (qor::platform::CanPlaceWindows()) {
        // The work area: the screen without the panels, so they stay visible.
        QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        // With s the current screen, or the primary one when the window has none yet.
        setGeometry(FMaxed ? s->availableGeometry() : FNormalGeometry);
    } else if (FMaxed) {
        // FNormalGeometry is saved but not used on this path; showNormal restores the size.
        showMaximized(); // the compositor alone places windows, and knows the panels
    } else {
        showNormal();
    }
    // The button's pictures and tooltip follow FMaxed: "tips_revert" while maximised, "tips_max"
    // otherwise.
    LoadButtonPictures(ui->btn_Max, FMaxed ? QStringLiteral("tips_revert") : QStringLiteral("tips_max"));
    ui->btn_Max->setToolTip(FMaxed ? QStringLiteral("还原") : QStringLiteral("最大化"));
}

void TFrmMain::N_MainClick()
{
    // Clears only the minimised bit, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // show() brings back a window hidden to the tray.
    show();
    raise();
    activateWindow();
}

void TFrmMain::N_ExitClick()
{
    // Set before quitting, so that any close event reaching the window while the application quits
    // is accepted rather than turned into hiding.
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
    qor::platform::OpenWithDesktop(TAccountPanel::ProductSiteUrl());
}

void TFrmMain::MainProgramUpdated()
{
    // Only after the message box returns is the client ended through N_ExitClick.
    TMessageBox::Information(this, QStringLiteral("更新主程序完成，请重新启动！"), QString());
    N_ExitClick();
}
