#include "UMain.h"
#include "ui_UMain.h"

#include "Chromium.h"
#include "FormShape.h"
#include "Images.h"
#include "PNGButton.h"
#include "UFrmNotice.h"
#include "UFrm_Browser.h"

#include "AppInfo.h"
#include "CurlHttp.h"
#include "FileFun.h"
#include "GlobalVars_Unt.h"
#include "KXConfig.h"
#include "Log.h"
#include "Logger_Unt.h"
#include "NoticeThread.h"
#include "UTimeThread.h"
#include "UserInfo.h"

#include "Desktop.h"
#include "Platform.h"
#include "Process.h"

#include "UGetKeyThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWebEnginePage>

#include <unistd.h>

TFrmMain *FrmMain = nullptr;

namespace {

QString Tr(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString Btn(const QString &id, const char *suffix = "")
{
    return Images::Path(QStringLiteral("btn/nav_") + id + QLatin1String(suffix) + QStringLiteral(".png"));
}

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

} // namespace

void (*TFrmMain::MessageBoxHook)(QWidget *, const QString &, const QString &, int) = DefaultMessageBox;

TFrmMain::TFrmMain(TFrm_Browser *browser1, TFrm_Browser *browser2, QWidget *parent)
    : QWidget(parent), ui(new Ui::TFrmMain), FBrowser1(browser1), FBrowser2(browser2)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("QorTessaro"));
    setWindowIcon(Images::AppIcon());
    resize(903, 600);

    pnl1 = ui->pnl1;
    rzfrmshpLogo = ui->rzfrmshpLogo;
    img1 = ui->img1;
    rzfrmshpRight = ui->rzfrmshpRight;
    btnWelcome = ui->btnWelcome;
    btnCheck = ui->btnCheck;
    btnPublish = ui->btnPublish;
    btnWebSite = ui->btnWebSite;
    btnService = ui->btnService;
    btnSecure = ui->btnSecure;
    btnSoftware = ui->btnSoftware;
    btn_FrmSet = ui->btn_FrmSet;
    btnSet = ui->btnSet;
    btnMini = ui->btnMini;
    btn_Max = ui->btn_Max;
    btn_Close = ui->btn_Close;
    pnl2 = ui->pnl2;
    pg_Control = ui->pg_Control;
    rs_Welcome = ui->rs_Welcome;
    rs_Check = ui->rs_Check;
    rs_Publish = ui->rs_Publish;
    rs_Website = ui->rs_Website;
    rs_Service = ui->rs_Service;
    rs_AQWS = ui->rs_AQWS;
    rs_Tool = ui->rs_Tool;
    chrmCheck = ui->chrmCheck;
    chrmPublish = ui->chrmPublish;
    chrmWebSite = ui->chrmWebSite;
    chrm_Service = ui->chrm_Service;
    chrm_Tool = ui->chrm_Tool;
    chrmNotice = ui->chrmNotice;
    pnl3 = ui->pnl3;
    pnl4 = ui->pnl4;
    pnl5 = ui->pnl5;
    imglogo2 = ui->imglogo2;
    img3 = ui->img3;
    imgAD = ui->imgAD;
    lblUpdate = ui->lblUpdate;
    edtSearch = ui->edtSearch;
    btnSearch = ui->btnSearch;
    lstSearch = ui->lstSearch;
    pg_login = ui->pg_login;
    rs_before = ui->rs_before;
    rs_after = ui->rs_after;
    rs_Aminate = ui->rs_Aminate;
    btnLogin = ui->btnLogin;
    lbl2 = ui->lbl2;
    urlReg = ui->urlReg;
    rzpg_AQ = ui->rzpg_AQ;

    FrmMain = this;
    FormCreate();
}

TFrmMain::~TFrmMain()
{
    FormDestroy();
    if (FrmMain == this)
        FrmMain = nullptr;
    delete ui;
}

// ------------------------------------------------------------------------------ creation

void TFrmMain::FormCreate()
{
    LoadPictures();
    CreateMenus();
    RegisterHotKeys();
    StartLocalServer();

    setStyleSheet(QStringLiteral(
        "QWidget#pnl3, QWidget#pnl4, QWidget#pnl5, QWidget#rs_before, QWidget#rs_after, QWidget#rs_Aminate,"
        " QWidget#rs_AQWS, QWidget#rs_AQStart { background: #FFFFFF; }"
        " QWidget#pnl2 { background: #FFFFFF; } QWidget#pnl1 { background: #1F6FE5; }"
        " QLineEdit#edtSearch { border: 1px solid #BBD3F8; border-right: none; padding: 0 8px;"
        "   font-size: 14px; color: #26303D; background: #FFFFFF; }"
        " QLineEdit#edtSearch:focus { border-color: #1F6FE5; }"
        " QListWidget#lstSearch { border: 1px solid #BBD3F8; background: #FFFFFF; font-size: 12px; outline: 0; }"
        " QListWidget#lstSearch::item { height: 17px; padding-left: 6px; color: #26303D; }"
        " QListWidget#lstSearch::item:selected { background: #EAF2FE; color: #1457C2; }"
        " QLabel#lblUpdate { color: #7D8896; font-size: 12px; }"
        " QLabel#lbl2 { color: #7D8896; font-size: 12px; }"
        " QLabel#urlReg { color: #1FA971; font-size: 12px; text-decoration: underline; }"));
    // The window is 903 x 600 as designed; on a smaller work area the pictures are cut
    // rather than the window reaching past the screen.
    pnl4->setMinimumSize(0, 0);
    img3->setMinimumSize(1, 1);
    imgAD->setMinimumSize(1, 1);
    for (QWidget *w : {pnl1, pnl2, pnl3, pnl4, pnl5, rs_before, rs_after, rs_Aminate})
        w->setAttribute(Qt::WA_StyledBackground);
    lstSearch->hide();
    lstSearch->raise();
    lstSearch->setFocusPolicy(Qt::StrongFocus);
    lstSearch->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edtSearch->installEventFilter(this);
    lstSearch->installEventFilter(this);
    lblUpdate->installEventFilter(this);
    connect(lstSearch, &QListWidget::itemClicked, this, [this] { lstSearchClick(); });
    connect(lstSearch, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            lstSearchClick();
    });
    connect(btnSearch, &QAbstractButton::clicked, this, &TFrmMain::btnSearchClick);

    const struct {
        TPNGButton *button;
        void (TFrmMain::*slot)();
    } clicks[] = {
        {btnWelcome, &TFrmMain::btnWelcomeClick}, {btnCheck, &TFrmMain::btnCheckClick},
        {btnPublish, &TFrmMain::btnPublishClick}, {btnWebSite, &TFrmMain::btnWebSiteClick},
        {btnService, &TFrmMain::btnServiceClick}, {btnSecure, &TFrmMain::btnSecureClick},
        {btnSoftware, &TFrmMain::btnSoftwareClick}, {btn_FrmSet, &TFrmMain::btn_FrmSetClick},
        {btnSet, &TFrmMain::btnSetClick},          {btnMini, &TFrmMain::btnMiniClick},
        {btn_Max, &TFrmMain::btn_MaxClick},        {btn_Close, &TFrmMain::btn_CloseClick},
    };
    for (const auto &c : clicks)
        connect(c.button, &QAbstractButton::clicked, this, c.slot);

    // The hosted browsers: the common events on the tab browsers and on both
    // separate windows' browsers; the notice browser shows no menu at all.
    chrmNotice->SetMenu(TChromium::MenuMode::None);
    chrmNotice->setContextMenuPolicy(Qt::NoContextMenu);
    for (TChromium *c : {chrmWebSite, chrmPublish, chrmCheck, chrm_Service, chrm_Tool})
        SetChromEvent(c);
    for (TFrm_Browser *f : {FBrowser1.data(), FBrowser2.data()})
        if (f)
            SetChromEvent(f->chrm1);
    // Closing the first separate window closes the second one; the first keeps its page.
    if (FBrowser1) {
        QPointer<TFrm_Browser> second = FBrowser2;
        FBrowser1->SetOnClose([second] {
            if (second && second->isVisible())
                second->close();
        });
    }

    pg_Control->setCurrentIndex(PageWelcome);
    pg_login->setCurrentWidget(rs_before);
    btnWelcomeClick();

    // The loading overlay: one browser without a place of its own.
    FChrmTmp = new TChromium(nullptr);
    FChrmTmp->setObjectName(QStringLiteral("FChrmTmp"));
    FChrmTmp->SetMenu(TChromium::MenuMode::Relabelled);
    connect(FChrmTmp, &TChromium::MenuCommand, this, &TFrmMain::ChromMenuCommand);
    FChrmTmp->hide();

    // Profile refresh and notice poller.
    FUpdateInfoThread = new TTimeThread();
    FUpdateInfoThread->SetUserInfo(GUserInfo);
    FUpdateInfoThread->SetOnShowLoginInfo([this](TTimeThread *) { ShowLoginInfo(); });
    FUpdateInfoThread->Resume();

    FNoticeThread = new TNoticeThread(AppInfo::VersionTag());
    FNoticeThread->SetOnNotice([this](TNoticeThread *sender, const QString &content, const QString &url, bool hide) {
        ShowNoticeWindow(sender, content, url, hide);
    });
    FNoticeThread->Resume();

    rzpg_AQ->setCurrentIndex(0);
    LayoutHeader();
}

void TFrmMain::LoadPictures()
{
    rzfrmshpLogo->LoadPicture(Head(QStringLiteral("logo")));
    img1->LoadPicture(Head(QStringLiteral("head_bg")));
    img1->SetDraggable(false);
    rzfrmshpRight->LoadPicture(Head(QStringLiteral("head_right")));

    const struct {
        TPNGButton *button;
        const char *id;
    } nav[] = {{btnWelcome, "sy"}, {btnCheck, "bb"},   {btnPublish, "tg"},  {btnWebSite, "sp"},
               {btnService, "fw"}, {btnSecure, "aq"}, {btnSoftware, "rj"}};
    for (const auto &n : nav) {
        const QString id = QLatin1String(n.id);
        n.button->LoadNormal(Btn(id));
        n.button->LoadDown(Btn(id, "_click"));
        n.button->LoadOver(Btn(id, "_hover"));
        n.button->LoadDisabled(Btn(id, "_click"));
        n.button->setToolTip(pg_Control->widget(static_cast<int>(&n - nav))->windowTitle());
    }
    const struct {
        TPNGButton *button;
        const char *name;
    } win[] = {{btn_FrmSet, "tips_set"}, {btnSet, "tips_msg"}, {btnMini, "tips_min"},
               {btn_Max, "tips_max"},    {btn_Close, "tips_close"}};
    for (const auto &w : win) {
        const QString name = QLatin1String(w.name);
        w.button->LoadNormal(Head(name));
        w.button->LoadDown(Head(name + QStringLiteral("_click")));
        w.button->LoadOver(Head(name + QStringLiteral("_hover")));
    }

    imglogo2->setPixmap(Images::Load(QStringLiteral("main/logo2.png")));
    img3->setPixmap(Images::Load(QStringLiteral("main/banner.png")));
    imgAD->setPixmap(Images::Load(QStringLiteral("main/ad.png")));
    btnSearch->LoadNormal(Images::Path(QStringLiteral("main/btn_search.png")));
    btnSearch->LoadDown(Images::Path(QStringLiteral("main/btn_search_click.png")));
    btnSearch->LoadOver(Images::Path(QStringLiteral("main/btn_search_hover.png")));
    btnLogin->LoadNormal(Images::Path(QStringLiteral("main/btn_login.png")));
    btnLogin->LoadDown(Images::Path(QStringLiteral("main/btn_login_click.png")));
    btnLogin->LoadOver(Images::Path(QStringLiteral("main/btn_login_hover.png")));
}

void TFrmMain::CreateMenus()
{
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    N_Main = pm1->addAction(Tr("打开主窗口"));
    N_Main->setObjectName(QStringLiteral("N_Main"));
    N_AutoStart = pm1->addAction(Tr("开机启动"));
    N_AutoStart->setObjectName(QStringLiteral("N_AutoStart"));
    N_AutoStart->setCheckable(true);
    N_Exit = pm1->addAction(Tr("退出"));
    N_Exit->setObjectName(QStringLiteral("N_Exit"));
    connect(N_Main, &QAction::triggered, this, &TFrmMain::N_MainClick);
    connect(N_AutoStart, &QAction::triggered, this, &TFrmMain::N_AutoStartClick);
    connect(N_Exit, &QAction::triggered, this, &TFrmMain::N_ExitClick);
    connect(pm1, &QMenu::aboutToShow, this, &TFrmMain::pm1Popup);

    pmMenu = new QMenu(this);
    pmMenu->setObjectName(QStringLiteral("pmMenu"));
    mniCheckUpdate = pmMenu->addAction(Tr("检测更新"));
    mniCheckUpdate->setObjectName(QStringLiteral("mniCheckUpdate"));
    mniAbout = pmMenu->addAction(Tr("关于QorTessaro"));
    mniAbout->setObjectName(QStringLiteral("mniAbout"));
    mniExit = pmMenu->addAction(Tr("退出"));
    mniExit->setObjectName(QStringLiteral("mniExit"));
    connect(mniCheckUpdate, &QAction::triggered, this, &TFrmMain::lblUpdateClick);
    connect(mniAbout, &QAction::triggered, this, &TFrmMain::mniAboutClick);
    connect(mniExit, &QAction::triggered, this, &TFrmMain::N_ExitClick);

    rztrycn1 = new QSystemTrayIcon(Images::AppIcon(), this);
    rztrycn1->setObjectName(QStringLiteral("rztrycn1"));
    rztrycn1->setToolTip(QStringLiteral("QorTessaro"));
    rztrycn1->setContextMenu(pm1);
    connect(rztrycn1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            N_MainClick();
    });
    rztrycn1->show();
}

void TFrmMain::RegisterHotKeys()
{
    // Shortcuts of the client's own windows: a key grab on the whole desktop is
    // not available on every display server.
    FHotKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_2), this);
    FHotKey->setContext(Qt::ApplicationShortcut);
    connect(FHotKey, &QShortcut::activated, this, &TFrmMain::HotKeyTestMode);
    FDevToolKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F12), this);
    FDevToolKey->setContext(Qt::ApplicationShortcut);
    connect(FDevToolKey, &QShortcut::activated, this, &TFrmMain::HotKeyDevTools);
}

QString TFrmMain::LocalSocketName()
{
    const QString name = QStringLiteral("QorKavo-") + QString::number(::getuid());
    const QString runtime = qor::platform::RuntimeFolder();
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return FileFun::IncludeBackslash(runtime) + name;
    return name;
}

void TFrmMain::StartLocalServer()
{
    FLocalServer = new QLocalServer(this);
    FLocalServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = LocalSocketName();
    QLocalServer::removeServer(name);
    if (!FLocalServer->listen(name)) {
        WriteLog(QStringLiteral("local socket ") + name + QStringLiteral(": ") + FLocalServer->errorString());
        return;
    }
    connect(FLocalServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = FLocalServer->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine(256).trimmed();
                    if (line == "MAIN-UPDATED")
                        QMetaObject::invokeMethod(this, &TFrmMain::MainProgramUpdated, Qt::QueuedConnection);
                }
                if (s->bytesAvailable() > 4096) // no line is that long
                    s->abort();
            });
        }
    });
}

// ------------------------------------------------------------------------------ destruction

void TFrmMain::FormDestroy()
{
    try {
        // Every worker has ended before anything it reports to goes away.
        for (TBaseThread *t : {static_cast<TBaseThread *>(FNoticeThread), static_cast<TBaseThread *>(FUpdateInfoThread)})
            if (t)
                t->StopAndWait();
        delete FNoticeThread;
        FNoticeThread = nullptr;
        delete FUpdateInfoThread;
        FUpdateInfoThread = nullptr;

        delete FHotKey;
        FHotKey = nullptr;
        delete FDevToolKey;
        FDevToolKey = nullptr;
        delete FChrmTmp;
        FChrmTmp = nullptr;
        qDeleteAll(FFrmNotice);
        FFrmNotice.clear();
        for (const QPointer<QWidget> &w : std::as_const(FDevTools))
            delete w.data();
        FDevTools.clear();
        if (FLocalServer)
            FLocalServer->close();
    } catch (...) {
    }
}

// ------------------------------------------------------------------------------ navigation

QString TFrmMain::LocalPage(const QString &name)
{
    return FileFun::GetAppPath() + QStringLiteral("report/") + name;
}

bool TFrmMain::SignedIn()
{
    return GUserInfo && !GUserInfo->CID().isEmpty();
}

void TFrmMain::InitBtn()
{
    const struct {
        TPNGButton *button;
        const char *id;
    } nav[] = {{btnCheck, "bb"}, {btnPublish, "tg"}, {btnWebSite, "sp"},
               {btnService, "fw"}, {btnSecure, "aq"}, {btnSoftware, "rj"}};
    for (TPNGButton *b : {btnWelcome, btnCheck, btnPublish, btnWebSite, btnService, btnSecure, btnSoftware})
        b->setEnabled(true);
    for (const auto &n : nav)
        if (n.button->Tag() == 1) {
            n.button->LoadNormal(Btn(QLatin1String(n.id)));
            n.button->update();
        }
}

void TFrmMain::SelectButton(TPNGButton *button, const QString &id)
{
    button->SetTag(1);
    button->LoadNormal(Btn(id, "_click"));
    button->update();
}

void TFrmMain::NavigateBrowser(TChromium *chrm, const QString &home, const QString &placeholder)
{
    if (placeholder.isEmpty() || SignedIn()) {
        if (chrm->MainFrameUrl() != home)
            chrm->Load(home);
    } else {
        chrm->Load(placeholder);
    }
}

void TFrmMain::btnWelcomeClick()
{
    InitBtn();
    pg_Control->setCurrentIndex(PageWelcome);
    btnWelcome->setEnabled(false);
}

void TFrmMain::btnCheckClick()
{
    InitBtn();
    SelectButton(btnCheck, QStringLiteral("bb"));
    btnCheck->LoadDown(Btn(QStringLiteral("bb"), "_click"));
    btnCheck->LoadDisabled(Btn(QStringLiteral("bb"), "_click"));
    btnCheck->LoadOver(Btn(QStringLiteral("bb"), "_hover"));
    NavigateBrowser(chrmCheck, GConfig->BBUrl(), LocalPage(QStringLiteral("check.html")));
    pg_Control->setCurrentIndex(PageCheck);
}

void TFrmMain::btnPublishClick()
{
    InitBtn();
    SelectButton(btnPublish, QStringLiteral("tg"));
    NavigateBrowser(chrmPublish, GConfig->TGUrl(), LocalPage(QStringLiteral("publish.html")));
    pg_Control->setCurrentIndex(PagePublish);
}

void TFrmMain::btnWebSiteClick()
{
    InitBtn();
    SelectButton(btnWebSite, QStringLiteral("sp"));
    NavigateBrowser(chrmWebSite, GConfig->SPUrl(), LocalPage(QStringLiteral("shop.html")));
    pg_Control->setCurrentIndex(PageWebsite);
}

void TFrmMain::btnServiceClick()
{
    InitBtn();
    SelectButton(btnService, QStringLiteral("fw"));
    NavigateBrowser(chrm_Service, GConfig->FWUrl(), QString());
    pg_Control->setCurrentIndex(PageService);
}

void TFrmMain::btnSecureClick()
{
    InitBtn();
    SelectButton(btnSecure, QStringLiteral("aq"));
    pg_Control->setCurrentIndex(PageSecure);
    btnSecure->setEnabled(false);
}

void TFrmMain::btnSoftwareClick()
{
    InitBtn();
    SelectButton(btnSoftware, QStringLiteral("rj"));
    pg_Control->setCurrentIndex(PageTool);
    NavigateBrowser(chrm_Tool, GConfig->ToolUrl(), QString());
}

void TFrmMain::GoHome(int index)
{
    if (index == 0)
        index = pg_Control->currentIndex();
    switch (index) {
    case PageWelcome:
        btnWelcomeClick();
        break;
    case PageCheck:
        chrmCheck->Load(GConfig->BBUrl());
        break;
    case PagePublish:
        chrmPublish->Load(GConfig->TGUrl());
        break;
    case PageWebsite:
        chrmWebSite->Load(GConfig->SPUrl());
        break;
    case PageService:
        chrm_Service->Load(GConfig->FWUrl());
        break;
    case PageSecure:
        btnSecureClick();
        break;
    case PageTool:
        btnSoftwareClick();
        break;
    case -1:
        for (TChromium *c : {chrmCheck, chrmWebSite, chrmPublish, chrm_Service, chrmNotice})
            c->Load(QStringLiteral("about:blank"));
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------------------ header

void TFrmMain::LayoutHeader()
{
    const int w = pnl1->width() > 0 ? pnl1->width() : width();
    rzfrmshpRight->setGeometry(w - 205, 0, 205, 70);
    img1->setGeometry(180, 0, qMax(0, w - 205 - 180), 70);
    const struct {
        TPNGButton *button;
        int left;
    } win[] = {{btn_FrmSet, 772}, {btnSet, 798}, {btnMini, 824}, {btn_Max, 850}, {btn_Close, 876}};
    for (const auto &b : win)
        b.button->move(w - (903 - b.left), 2);
    for (TPNGButton *b : {btnWelcome, btnCheck, btnPublish, btnWebSite, btnService, btnSecure, btnSoftware})
        b->raise();
    for (const auto &b : win)
        b.button->raise();
    lstSearch->raise();
}

void TFrmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    pnl1->resize(width(), 70);
    LayoutHeader();
}

void TFrmMain::btn_FrmSetClick()
{
    pmMenu->popup(QCursor::pos());
}

void TFrmMain::btnSetClick()
{
    if (!SignedIn())
        return;
    ShowBrowserForm(800, 500, Tr("消息"), GConfig->BBUrl() + QStringLiteral("/index.php?s=/Message-index.html"),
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
        btn_Max->LoadNormal(Head(name));
        btn_Max->LoadDown(Head(name + QStringLiteral("_click")));
        btn_Max->LoadOver(Head(name + QStringLiteral("_hover")));
    };
    if (FMaxed) {
        FMaxed = false;
        setGeometry(FNormalGeometry);
        setPictures(QStringLiteral("tips_max"));
        btn_Max->setToolTip(Tr("最大化"));
    } else {
        FNormalGeometry = geometry();
        QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        FMaxed = true;
        // The work area: the screen without the panels, so they stay visible.
        setGeometry(s->availableGeometry());
        setPictures(QStringLiteral("tips_revert"));
        btn_Max->setToolTip(Tr("还原"));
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
    // A check is asked for only while no check or download is under way; the
    // updater is the one that answers it.
    if (!lblUpdate->text().contains(Tr("主程序版本")))
        return;
}

// ------------------------------------------------------------------------------ tray, auto-start

bool TFrmMain::IsAutoStart()
{
    return qor::platform::AutostartExists(QStringLiteral("QorTessaro"));
}

void TFrmMain::SetAutoStart(const QString &name, const QString &path, bool on)
{
    if (on)
        qor::platform::CreateAutostart(name, path);
    else
        qor::platform::RemoveAutostart(name);
}

void TFrmMain::pm1Popup()
{
    N_AutoStart->setChecked(IsAutoStart());
}

void TFrmMain::N_AutoStartClick()
{
    // The action has toggled its own check mark already; the mark before the click decides.
    const bool wasChecked = !N_AutoStart->isChecked();
    if (wasChecked) {
        SetAutoStart(QStringLiteral("QorTessaro"), qor::platform::ProgramFile(), false);
        N_AutoStart->setChecked(false);
    } else {
        SetAutoStart(QStringLiteral("QorTessaro"), qor::platform::ProgramFile(), true);
        N_AutoStart->setChecked(true);
    }
}

// ------------------------------------------------------------------------------ hot keys, messages

void TFrmMain::ShowMessage(const QString &caption, const QString &text, int icon)
{
    MessageBoxHook(this, caption, text, icon);
}

void TFrmMain::HotKeyTestMode()
{
    if (!GConfig)
        return;
    if (!GConfig->Debug2()) {
        ShowMessage(QStringLiteral("QorTessaro"), Tr("已开启内测模式！"), 1);
        GConfig->SetDebug2(true);
    }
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
    tools->setWindowTitle(Tr("开发者工具"));
    tools->resize(900, 600);
    chrm->page()->setDevToolsPage(page);
    tools->show();
    FDevTools << tools;
}

void TFrmMain::MainProgramUpdated()
{
    ShowMessage(QString(), Tr("更新主程序完成，请重新启动！"), 1);
    N_ExitClick();
}

// ------------------------------------------------------------------------------ account column

void TFrmMain::ShowLoginInfo()
{
    pg_login->setCurrentWidget(SignedIn() ? rs_after : rs_before);
}

// ------------------------------------------------------------------------------ browsers

void TFrmMain::SetChromEvent(TChromium *AChrom)
{
    if (!AChrom)
        return;
    AChrom->SetMenu(TChromium::MenuMode::Relabelled);
    connect(AChrom, &TChromium::LoadStart, this, &TFrmMain::ShowOverlay, Qt::UniqueConnection);
    connect(AChrom, &TChromium::LoadEnd, this, &TFrmMain::HideOverlay, Qt::UniqueConnection);
    connect(AChrom, &TChromium::LoadError, this, &TFrmMain::ChromLoadError, Qt::UniqueConnection);
    connect(AChrom, &TChromium::MenuCommand, this, &TFrmMain::ChromMenuCommand, Qt::UniqueConnection);
}

void TFrmMain::ShowOverlay(TChromium *chrm)
{
    QWidget *place = chrm ? chrm->parentWidget() : nullptr;
    if (!FChrmTmp || !place)
        return;
    FChrmTmp->page()->setBackgroundColor(Qt::red);
    if (FChrmTmp->parentWidget() != place)
        FChrmTmp->setParent(place);
    FChrmTmp->setGeometry(place->rect());
    const QString loading = TChromium::ToUrl(LocalPage(QStringLiteral("loading.html"))).toString();
    if (FChrmTmp->MainFrameUrl() != loading)
        FChrmTmp->Load(LocalPage(QStringLiteral("loading.html")));
    FOverlayOwner = chrm;
    FChrmTmp->show();
    FChrmTmp->raise();
}

void TFrmMain::HideOverlay()
{
    if (!FChrmTmp)
        return;
    FChrmTmp->hide();
    if (FChrmTmp->parentWidget())
        FChrmTmp->setParent(nullptr);
    FOverlayOwner = nullptr;
}

void TFrmMain::ChromLoadError(TChromium *chrm, const QString &failedUrl)
{
    const QString errorPage = TChromium::ToUrl(LocalPage(QStringLiteral("error.html"))).toString();
    // The error page itself failing must not send the browser round in a circle.
    if (failedUrl != errorPage) {
        chrm->SetDefaultUrl(failedUrl);
        chrm->Load(LocalPage(QStringLiteral("error.html")));
    }
    HideOverlay();
}

void TFrmMain::ChromMenuCommand(TChromium *chrm, int id)
{
    if (id == TChromium::MenuReload) {
        const QString errorPage = TChromium::ToUrl(LocalPage(QStringLiteral("error.html"))).toString();
        if (chrm->MainFrameUrl() == errorPage && !chrm->DefaultUrl().isEmpty())
            chrm->Load(chrm->DefaultUrl());
        else
            chrm->Reload();
    } else if (id == TChromium::MenuHome) {
        GoHome(0);
    }
}

TChromium *TFrmMain::GetActiveChrm() const
{
    switch (pg_Control->currentIndex()) {
    case PageCheck:
        return chrmCheck;
    case PagePublish:
        return chrmPublish;
    case PageWebsite:
        return chrmWebSite;
    case PageService:
        return chrm_Service;
    default:
        return nullptr;
    }
}

TChromium *TFrmMain::GetChrm(int Aindex) const
{
    switch (Aindex) {
    case 1:
        return FBrowser1 ? FBrowser1->chrm1 : nullptr;
    case 2:
        return chrmWebSite;
    case 3:
        return chrmPublish;
    case 4:
        return chrmCheck;
    case 5:
        return chrm_Tool;
    case 6:
        return chrm_Service;
    default:
        return nullptr;
    }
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
    switch (n) {
    case 2:
        btnWebSiteClick();
        break;
    case 3:
        btnPublishClick();
        break;
    case 4:
        btnCheckClick();
        break;
    case 5:
        btnServiceClick();
        break;
    default:
        break;
    }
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
        TCurlHttp http(true);
        const THttpResult r = http.Get(AUrl);
        return r.ok ? QString::fromUtf8(r.body) : QString();
    } catch (...) {
        return QString();
    }
}

QPoint TFrmMain::NoticePosition(const QRect &workArea, const QSize &size, int n)
{
    return QPoint(workArea.x() + workArea.width() - size.width() - 5,
                  workArea.y() + workArea.height() - (n + 1) * size.height() - n - 2);
}

void TFrmMain::ShowNoticeWindow(QObject *, const QString &AContent, const QString &AUrl, bool AHide)
{
    if (!AContent.isEmpty() || !AUrl.isEmpty()) {
        auto *notice = new TFrmNotice(nullptr);
        FFrmNotice.append(notice);
        int n = 0;
        for (TFrmNotice *f : std::as_const(FFrmNotice))
            if (f != notice && f->isVisible())
                ++n;
        QScreen *s = QGuiApplication::primaryScreen();
        const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
        notice->move(NoticePosition(area, notice->size(), n));
        notice->lblInfo->setText(AContent);
        notice->SetUrl(AUrl);
        if (AHide) {
            notice->tmr1->start();
            notice->tmrClose->start();
        } else {
            notice->tmr1->stop();
            notice->tmrClose->stop();
        }
        QPointer<TFrm_Browser> browser = FBrowser1;
        notice->SetOnViewLink([browser](const QString &url) {
            if (!browser)
                return;
            browser->chrm1->Load(url);
            browser->show();
        });
        notice->show();
        return;
    }
    for (TFrmNotice *f : std::as_const(FFrmNotice))
        if (f->isVisible())
            return;
    qDeleteAll(FFrmNotice);
    FFrmNotice.clear();
}

// ------------------------------------------------------------------------------ search box

QString TFrmMain::SearchPageUrl(const QString &text)
{
    return TGetKeyThread::SearchPageUrl(TGetKeyThread::DefaultPortalUrl(), text);
}

void TFrmMain::edtSearchEnter()
{
    if (!FSearchChangeBound) {
        connect(edtSearch, &QLineEdit::textChanged, this, &TFrmMain::edtSearchChange);
        FSearchChangeBound = true;
    }
}

void TFrmMain::edtSearchExit()
{
    if (FSearchChangeBound) {
        disconnect(edtSearch, &QLineEdit::textChanged, this, &TFrmMain::edtSearchChange);
        FSearchChangeBound = false;
    }
}

void TFrmMain::edtSearchChange()
{
    if (edtSearch->text().isEmpty()) {
        lstSearch->hide();
        return;
    }
    auto *worker = new TGetKeyThread();
    worker->SetKeyword(edtSearch->text());
    worker->SetOnEnd([this](TGetKeyThread *sender, const QString &result) { OnKeyEnd(sender, result); });
    worker->Resume();
}

void TFrmMain::OnKeyEnd(QObject *Sender, const QString &AReturn)
{
    QStringList words;
    const TGetKeyThread::TAnswer answer = TGetKeyThread::ParseAnswer(AReturn, &words);
    if (answer == TGetKeyThread::TAnswer::Empty)
        return;
    if (answer == TGetKeyThread::TAnswer::Rejected) {
        lstSearch->hide();
        return;
    }
    const auto *worker = qobject_cast<TGetKeyThread *>(Sender);
    const QString keyword = worker ? worker->Keyword() : QString();
    if (keyword != edtSearch->text())
        return; // an answer for an earlier state of the text
    if (answer == TGetKeyThread::TAnswer::BadData) {
        lstSearch->hide();
        return;
    }
    lstSearch->blockSignals(true);
    lstSearch->clear();
    lstSearch->addItems(words);
    lstSearch->blockSignals(false);
    lstSearch->resize(lstSearch->width(), qMin(17 * lstSearch->count(), 200) + 2);
    lstSearch->setVisible(lstSearch->count() >= 2);
    lstSearch->raise();
}

bool TFrmMain::edtSearchKeyDown(int key)
{
    if (key == Qt::Key_Down) {
        if (lstSearch->isVisible() && lstSearch->count() > 0) {
            lstSearch->setFocus();
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        btnSearchClick();
        return true;
    }
    return false;
}

bool TFrmMain::lstSearchKeyDown(int key)
{
    const int row = lstSearch->currentRow();
    const int count = lstSearch->count();
    if (key == Qt::Key_Up) {
        if (row <= 0) {
            // Past the first item the selection starts again from the end.
            if (count > 0) {
                edtSearch->setText(lstSearch->item(count - 1)->text());
                lstSearch->setCurrentRow(count - 1);
            }
            return true;
        }
        edtSearch->setText(lstSearch->item(row - 1)->text());
        return false;
    }
    if (key == Qt::Key_Down) {
        if (row < count - 1) {
            edtSearch->setText(lstSearch->item(row + 1)->text());
            return false;
        }
        lstSearch->setCurrentRow(-1);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        btnSearchClick();
        return true;
    }
    return false;
}

void TFrmMain::lstSearchClick()
{
    QListWidgetItem *item = lstSearch->currentItem();
    if (!item)
        return;
    if (edtSearch->text() != item->text()) {
        edtSearch->setText(item->text());
        lstSearch->hide();
    }
}

void TFrmMain::btnSearchClick()
{
    lstSearch->hide();
    qor::platform::OpenWithDesktop(SearchPageUrl(edtSearch->text()));
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtSearch) {
        if (event->type() == QEvent::FocusIn)
            edtSearchEnter();
        else if (event->type() == QEvent::FocusOut)
            edtSearchExit();
        else if (event->type() == QEvent::KeyPress && edtSearchKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    } else if (watched == lstSearch) {
        if (event->type() == QEvent::KeyPress && lstSearchKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    } else if (watched == lblUpdate) {
        if (event->type() == QEvent::MouseButtonRelease) {
            lblUpdateClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
