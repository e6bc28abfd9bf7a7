// SPDX-License-Identifier: GPL-2.0-or-later
// The main window against a private devserver, on a real display: navigation and
// the signed-out placeholders, the buttons' selected looks, GoHome, maximise and
// restore, the tray menu's auto-start, notice stacking, the loading overlay, the
// error page and its retry, the separate browser windows, the search box's
// suggestion list, the test-mode hot key and the "main program updated" message;
// the account column in the window: the automatic sign-in once at the first
// show, a sign-in through the dialog (also over a live session, which goes on
// until the new sign-in has succeeded), the tickets loaded once, sign-out, the
// edition a page reports, and a web link handed over by a second start of the
// client.

#include "client/shell/AccountPanel.h"
#include "client/shell/BrowserHost.h"
#include "client/shell/DesktopMessages.h"
#include "client/browser/Chromium.h"
#include "client/shell/NoticeStack.h"
#include "client/shell/PNGButton.h"
#include "client/shell/Startup.h"
#include "client/shell/UFrmNotice.h"
#include "client/shell/UFrm_Browser.h"
#include "client/shell/UMain.h"
#include "client/shell/Navigation.h"
#include "client/shell/Pages.h"
#include "client/shell/SearchBox.h"

#include "client/dialogs/MessageBox.h"
#include "client/dialogs/UFrmLogin.h"

#include "common/Base_Thread.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/workers/UGetKeyThread.h"
#include "client/config/UserInfo.h"

#include "platform/Desktop.h"
#include "platform/InstanceLock.h"

#include "tests/support/DevServerProcess.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QProcess>
#include <QPushButton>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

QStringList GMessages;

void CaptureMessage(QWidget *, const QString &, const QString &text, TMessageBox::TKind)
{
    GMessages << text;
}

constexpr int LoadWait = 30000; // generous: the first load starts the browser engine

bool EndsWith(const QString &file, const char *name)
{
    return file.endsWith(QLatin1String(name));
}

QString FileUrl(const QString &page)
{
    return TChromium::ToUrl(TBrowserHost::LocalPage(page)).toString();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void autoSignInOnFirstShowOnly();

    void navigationSignedOut_data();
    void navigationSignedOut();
    void selectedLooks();
    void signedInButtonsLoadHomeOnlyWhenAway();
    void goHome();
    void maximiseAndRestore();
    void trayMenuAutoStart();
    void noticeStacking();
    void noticeLinks_data();
    void noticeLinks();
    void overlayDuringLoad();
    void errorPageAndRetry();
    void contextMenus();
    void browserWindows();
    void bridgeCallsReachTheWindow();
    void viewUrlFromChrom_data();
    void viewUrlFromChrom();
    void suggestions_data();
    void suggestions();
    void searchPageIsEncoded();
    void testModeHotKey();
    void mainUpdatedMessage();
    void signInThroughDialog();
    void signInOnAppPageKeepsItsSession();
    void signInOverLiveSession();
    void linkLine_data();
    void linkLine();
    void secondStartHandsOverLink();
    void linkOfAnotherAccountAsks_data();
    void linkOfAnotherAccountAsks();
    void workerPeriodBounded_data();
    void workerPeriodBounded();

private:
    QString Web(const char *path) const { return FServer.WebBase() + QLatin1String(path); }
    // The window's widgets and parts, by object name.
    template <class T> T *W(const char *name) const
    {
        T *w = FMain->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }
    TPNGButton *Btn(const char *name) const { return W<TPNGButton>(name); }
    TChromium *Chrm(const char *name) const { return W<TChromium>(name); }
    int PageIndex() const { return W<QStackedWidget>("pg_Control")->currentIndex(); }
    TChromium *Overlay() const { return FMain->BrowserHost()->FChrmTmp(); }
    QList<TFrmNotice *> Notices() const { return FMain->Notices()->FrmNotice(); }
    void WaitIdle(TChromium *c, const QString &url);
    TAccountPanel *Panel() const { return FMain->AccountPanel(); }
    // A click on a button of the window, as the user gives it.
    void Click(const char *button) const { Btn(button)->click(); }
    // The value of a script in a browser's page (null when it gave none).
    static QVariant Eval(TChromium *c, const QString &script);
    QWidget *PanelPage() const { return W<QStackedWidget>("pg_login")->currentWidget(); }
    static QString DemoLink(const QString &password = QStringLiteral("demo1234"),
                            const QByteArray &account = QByteArrayLiteral("demo"))
    {
        const QByteArray digest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
        return QStringLiteral("kavo:") + QString::fromLatin1((account + "#" + digest).toBase64());
    }
    // Hands a link to the window as a second start does.
    static bool SendLinkLine(const QString &link)
    {
        QLocalSocket socket;
        socket.connectToServer(TDesktopMessages::LocalSocketName());
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("LINK " + link.toLatin1() + "\n");
        return socket.waitForBytesWritten(5000);
    }
    void SignOut();
    // The sign-in dialog once it shows (null when it does not).
    static QWidget *LoginDialog();
    // Types into the sign-in dialog as a person does and clicks "登录".
    static void TypeSignIn(QWidget *login, const QString &user, const QString &password);

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FDir;
    QString FIni;
    std::unique_ptr<TFrm_Browser> FB1, FB2;
    std::unique_ptr<TFrmMain> FMain;
};

void TestMainWindow::initTestCase()
{
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    FIni = FDir.path() + QStringLiteral("/KX.ini");
    QFile ini(FIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    const QString w = FServer.WebBase();
    ini.write(QStringLiteral("[Set]\nDebug=1\n[Server]\nToolRrl=%1/tool/\nTGUrl=%1/tg/\nSPUrl=%1/shop/\n"
                             "BBUrl=%1/bb/\nFWUrl=%1/fw/\nUserUrl=%1/user/\nPortUrl=%1/notice/\n"
                             "OlmUrl=%2/\nOlmDomain=%3/\nWSService=%1/wss/\nShangPuDomain=%1/shop/\n"
                             "CenterTicketService=%1/sso/v1/tickets\nTicketService=%1/shop\n"
                             "TGWSService=%1/tg\nUSERWSService=%1/user\nBBWSService=%1/bb\n"
                             "WTLQService=%1/hr/User/\nTicketFWUrl=%1/shop/?ticket=%s\n"
                             "TGWSURL=%1/tg/?ticket=%s\nBBWSURL=%1/bb/?ticket=%s\nWTLQURL=%1/hr/User/?ticket=%s\nUpdateUrl=%1/update/\n")
                  .arg(w, FServer.AccountBase(), FServer.BackofficeBase())
                  .toUtf8());
    ini.close();
    GlobalVarsInit(FIni);
    QString error;
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetAppPath(), &error), qPrintable(error));

    TMessageBox::SetHook(CaptureMessage);
    // The remembered automatic sign-in, which the first show starts.
    GConfig->SetAutoLogin(true);
    GConfig->SetUserName(QStringLiteral("demo"));
    GConfig->SetPwd(QStringLiteral("demo1234"));
    FB1 = std::make_unique<TFrm_Browser>();
    FB2 = std::make_unique<TFrm_Browser>();
    FMain = std::make_unique<TFrmMain>(FB1.get(), FB2.get());
    // Making the windows makes nothing of the browser engine: every browser
    // makes its page at the first need.
    QList<TChromium *> browsers = FMain->findChildren<TChromium *>();
    browsers << FB1->chrm1 << FB2->chrm1 << Overlay();
    // The scan report's browser joins its tab when that is first shown.
    QVERIFY(!browsers.contains(FMain->Browsers()->ScanReport()));
    browsers << FMain->Browsers()->ScanReport();
    QCOMPARE(browsers.size(), 10);
    for (TChromium *c : std::as_const(browsers))
        QVERIFY2(!c->HasPage(), qPrintable(c->objectName()));
    // The engine itself is loaded once the window has been painted, not before.
    QVERIFY(!BrowserEngine::Loaded());
    // Nor the account dialogs: each is made when it is first asked for
    // (signInThroughDialog opens the sign-in dialog).
    for (QWidget *w : QApplication::topLevelWidgets())
        for (const char *dialog : {"FrmLogin", "FrmReg", "FrmBindAgent"})
            QVERIFY2(w->objectName() != QLatin1String(dialog), dialog);
    FMain->move(40, 40);
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
    QTRY_VERIFY_WITH_TIMEOUT(BrowserEngine::Loaded(), 30000);
}

void TestMainWindow::cleanupTestCase()
{
    FMain.reset();
    FB2.reset();
    FB1.reset();
    TBaseThread::ShutdownAll();
    TChromium::FreeSharedProfile();
    GlobalVarsFinalize();
}

void TestMainWindow::init()
{
    if (QTest::currentTestFunction() != QByteArrayLiteral("autoSignInOnFirstShowOnly"))
        GUserInfo->SetCID(QString());
    GMessages.clear();
}

void TestMainWindow::SignOut()
{
    Panel()->N_Logout->trigger(); // "注销" in the account menu
    QTRY_VERIFY_WITH_TIMEOUT(GUserInfo->CID().isEmpty(), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(PanelPage(), W<QWidget>("rs_before"), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(Panel()->JobsRunning(), 0, LoadWait);
}

void TestMainWindow::autoSignInOnFirstShowOnly()
{
    // The first show started the remembered sign-in.
    QTRY_VERIFY_WITH_TIMEOUT(!Panel()->SignInRunning(), LoadWait);
    QCOMPARE(GUserInfo->CID(), QStringLiteral("10001"));
    QCOMPARE(PanelPage(), W<QWidget>("rs_after"));
    QCOMPARE(W<QLabel>("lblUserName")->text(), QStringLiteral("demo"));
    SignOut();

    // A restore from the tray does not sign in again.
    FMain->hide();
    W<QAction>("N_Main")->trigger(); // "打开主窗口" in the tray menu
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
    QCoreApplication::processEvents();
    QVERIFY(!Panel()->SignInRunning());
    QCOMPARE(PanelPage(), W<QWidget>("rs_before"));
    GConfig->SetAutoLogin(false);
}

void TestMainWindow::WaitIdle(TChromium *c, const QString &url)
{
    QTRY_VERIFY_WITH_TIMEOUT(!c->IsLoading() && c->MainFrameUrl() == url, LoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(Overlay()->isHidden(), LoadWait);
}

void TestMainWindow::navigationSignedOut_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("expected"); // a local page, or a path on devserver
    QTest::newRow("check") << "btnCheck" << 1 << "chrmCheck" << "check.html";
    QTest::newRow("publish") << "btnPublish" << 2 << "chrmPublish" << "publish.html";
    QTest::newRow("website") << "btnWebSite" << 3 << "chrmWebSite" << "shop.html";
    QTest::newRow("service") << "btnService" << 4 << "chrm_Service" << "/fw/";
    QTest::newRow("tools") << "btnSoftware" << 6 << "chrm_Tool" << "/tool/";
}

void TestMainWindow::navigationSignedOut()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(QString, browser);
    QFETCH(QString, expected);
    auto *b = FMain->findChild<TPNGButton *>(button);
    auto *c = FMain->findChild<TChromium *>(browser);
    QVERIFY(b && c);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(PageIndex(), page);
    const QString url = expected.startsWith(QLatin1Char('/')) ? FServer.WebBase() + expected : FileUrl(expected);
    WaitIdle(c, url);
    if (!expected.startsWith(QLatin1Char('/'))) {
        // The placeholder's four tiles.
        QVariant tiles;
        c->RunJavaScript(QStringLiteral("document.querySelectorAll('#tiles .tile').length"),
                                 [&tiles](const QVariant &v) { tiles = v; });
        QTRY_VERIFY_WITH_TIMEOUT(tiles.isValid(), LoadWait);
        QCOMPARE(tiles.toInt(), 4);
    }
}

void TestMainWindow::selectedLooks()
{
    Click("btnCheck");
    QCOMPARE(Btn("btnCheck")->Tag(), 1);
    QVERIFY(EndsWith(Btn("btnCheck")->NormalFile(), "nav_bb_click.png"));
    QVERIFY(EndsWith(Btn("btnCheck")->OverFile(), "nav_bb_hover.png"));
    QVERIFY(Btn("btnCheck")->isEnabled());

    Click("btnPublish");
    QVERIFY(EndsWith(Btn("btnCheck")->NormalFile(), "nav_bb.png")); // back to unselected
    QCOMPARE(Btn("btnCheck")->Tag(), 1);                             // the mark stays
    QVERIFY(EndsWith(Btn("btnPublish")->NormalFile(), "nav_tg_click.png"));

    Click("btnSecure");
    QVERIFY(!Btn("btnSecure")->isEnabled());
    QVERIFY(EndsWith(Btn("btnSecure")->CurrentFile(), "nav_aq_click.png"));
    QVERIFY(EndsWith(Btn("btnPublish")->NormalFile(), "nav_tg.png"));
    QCOMPARE(PageIndex(), int(TMainPage::Security));

    Click("btnWelcome");
    QVERIFY(!Btn("btnWelcome")->isEnabled());
    QVERIFY(EndsWith(Btn("btnWelcome")->CurrentFile(), "nav_sy_click.png"));
    QVERIFY(Btn("btnSecure")->isEnabled());
    QVERIFY(EndsWith(Btn("btnSecure")->CurrentFile(), "nav_aq.png"));
    for (TPNGButton *b : {Btn("btnCheck"), Btn("btnPublish"), Btn("btnWebSite"), Btn("btnService"),
                          Btn("btnSoftware")})
        QVERIFY(!b->NormalFile().contains(QLatin1String("_click")));
}

void TestMainWindow::signedInButtonsLoadHomeOnlyWhenAway()
{
    const QString home = Web("/bb/");
    GUserInfo->SetCID(QStringLiteral("20001"));
    Chrm("chrmCheck")->Load(QStringLiteral("about:blank"));
    WaitIdle(Chrm("chrmCheck"), QStringLiteral("about:blank"));
    QVERIFY(FServer.Reset());

    Click("btnCheck");
    WaitIdle(Chrm("chrmCheck"), home);
    QCOMPARE(FServer.Requests(QStringLiteral("/bb/")).Count(QStringLiteral("GET")), 1);
    Click("btnCheck"); // already exactly there: nothing is loaded
    // Nothing to wait for: no load is what should happen. A load asked for
    // would have begun within this time.
    QTest::qWait(300);
    QVERIFY(!Chrm("chrmCheck")->IsLoading());
    QCOMPARE(FServer.Requests(QStringLiteral("/bb/")).Count(QStringLiteral("GET")), 1);

    Chrm("chrmCheck")->Load(Web("/bb/report.html")); // following a link inside the page
    WaitIdle(Chrm("chrmCheck"), Web("/bb/report.html"));
    Click("btnCheck");
    WaitIdle(Chrm("chrmCheck"), home);
    QCOMPARE(FServer.Requests(QStringLiteral("/bb/")).Count(QStringLiteral("GET")), 2);

    // The service button loads its home address signed in or not; the publish
    // button goes back to its placeholder once nobody is signed in.
    Click("btnPublish");
    WaitIdle(Chrm("chrmPublish"), Web("/tg/"));
    GUserInfo->SetCID(QString());
    Click("btnPublish");
    WaitIdle(Chrm("chrmPublish"), FileUrl(QStringLiteral("publish.html")));
}

void TestMainWindow::goHome()
{
    Click("btnSecure");
    FMain->Navigation()->GoHome(0); // on the security page: its button's click
    QCOMPARE(PageIndex(), int(TMainPage::Security));
    QVERIFY(!Btn("btnSecure")->isEnabled());

    Click("btnWelcome");
    FMain->Navigation()->GoHome(0);
    QCOMPARE(PageIndex(), int(TMainPage::Welcome));
    QVERIFY(!Btn("btnWelcome")->isEnabled());

    // Index 1 loads the check site's home without changing the page (signed out too).
    FMain->Navigation()->GoHome(1);
    QCOMPARE(PageIndex(), int(TMainPage::Welcome));
    WaitIdle(Chrm("chrmCheck"), Web("/bb/"));

    Click("btnSoftware");
    WaitIdle(Chrm("chrm_Tool"), Web("/tool/"));
    Chrm("chrmNotice")->Load(FileUrl(QStringLiteral("default.html")));
    QTRY_VERIFY_WITH_TIMEOUT(!Chrm("chrmNotice")->IsLoading(), LoadWait);
    FMain->Navigation()->GoHome(-1);
    for (TChromium *c : {Chrm("chrmCheck"), Chrm("chrmWebSite"), Chrm("chrmPublish"), Chrm("chrm_Service"),
                         Chrm("chrmNotice")})
        WaitIdle(c, QStringLiteral("about:blank"));
    QCOMPARE(Chrm("chrm_Tool")->MainFrameUrl(), Web("/tool/"));
    Click("btnWelcome");
}

void TestMainWindow::maximiseAndRestore()
{
    const QRect before = FMain->geometry();
    const QRect area = FMain->screen()->availableGeometry();
    Click("btn_Max");
    QTRY_COMPARE(FMain->geometry(), area);
    QVERIFY(FMain->IsMaximizedToWorkArea());
    QVERIFY(EndsWith(Btn("btn_Max")->NormalFile(), "tips_revert.png"));
    QVERIFY(EndsWith(Btn("btn_Max")->DownFile(), "tips_revert_click.png"));
    // The window buttons stay at the right edge.
    QCOMPARE(Btn("btn_Close")->geometry().right(), area.width() - 1 - (903 - 876 - 26));
    Click("btn_Max");
    QTRY_COMPARE(FMain->geometry(), before);
    QVERIFY(!FMain->IsMaximizedToWorkArea());
    QVERIFY(EndsWith(Btn("btn_Max")->NormalFile(), "tips_max.png"));
    QVERIFY(EndsWith(Btn("btn_Max")->OverFile(), "tips_max_hover.png"));
}

void TestMainWindow::trayMenuAutoStart()
{
    const QString file = qor::platform::AutostartFile(QStringLiteral("QorTessaro"));
    QFile::remove(file);
    emit W<QMenu>("pm1")->aboutToShow();
    QVERIFY(!W<QAction>("N_AutoStart")->isChecked());

    W<QAction>("N_AutoStart")->trigger();
    QVERIFY(W<QAction>("N_AutoStart")->isChecked());
    QVERIFY(QFile::exists(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
    f.close();

    // The menu shows the real state when it opens.
    W<QAction>("N_AutoStart")->setChecked(false);
    emit W<QMenu>("pm1")->aboutToShow();
    QVERIFY(W<QAction>("N_AutoStart")->isChecked());

    W<QAction>("N_AutoStart")->trigger();
    QVERIFY(!W<QAction>("N_AutoStart")->isChecked());
    QVERIFY(!QFile::exists(file));
    emit W<QMenu>("pm1")->aboutToShow();
    QVERIFY(!W<QAction>("N_AutoStart")->isChecked());
}

void TestMainWindow::noticeStacking()
{
    // The notice poller's event reaches the window's pop-up stack. Notices the
    // poller fetched while the first test was signed in may still show: they go
    // first, so the stack starts empty (signed out, nothing is polled any more).
    for (TFrmNotice *w : Notices())
        w->close();
    QTRY_VERIFY(Notices().isEmpty());
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    FMain->Notices()->ShowNoticeWindow(nullptr, QStringLiteral("<b>一</b>"), QString(), false);
    FMain->Notices()->ShowNoticeWindow(nullptr, QStringLiteral("二"), QStringLiteral("http://example.invalid/"), true);
    QCOMPARE(Notices().size(), 2);
    QTRY_COMPARE(Notices()[1]->pos(), TNoticeStack::NoticePosition(a, QSize(260, 180), 1));
    QCOMPARE(Notices()[0]->lblInfo->text(), QStringLiteral("<b>一</b>"));
    QVERIFY(Notices()[1]->tmrClose->isActive());
    // A closed pop-up is freed.
    QPointer<TFrmNotice> first = Notices()[0];
    first->btnCloseClick();
    QTRY_VERIFY(first.isNull());
    FMain->Notices()->ShowNoticeWindow(nullptr, QString(), QString(), false); // one still shows: nothing freed
    QCOMPARE(Notices().size(), 1);
    for (TFrmNotice *w : Notices())
        w->close();
    QTRY_VERIFY(Notices().isEmpty());
}

void TestMainWindow::noticeLinks_data()
{
    // A notice's address comes from the service: it shows in the first separate
    // browser window only when it is a web address or one of our pages.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("http") << Web("/www/") << true;
    QTest::newRow("our page") << FileUrl(QStringLiteral("default.html")) << true;
    QTest::newRow("our page as a path") << TBrowserHost::LocalPage(QStringLiteral("default.html")) << true;
    QTest::newRow("javascript") << QStringLiteral("javascript:document.title=document.cookie") << false;
    QTest::newRow("file outside") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("beside our pages") << FileUrl(QStringLiteral("../KX.ini")) << false;
    QTest::newRow("data") << QStringLiteral("data:text/html,<script>alert(1)</script>") << false;
    QTest::newRow("blob") << QStringLiteral("blob:") + Web("/0b7c5e1a-5d2f-4c1e-9e0f-1a2b3c4d5e6f") << false;
}

void TestMainWindow::noticeLinks()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    for (TFrmNotice *w : Notices())
        w->close();
    QTRY_VERIFY(Notices().isEmpty());
    if (FB1->isVisible())
        FB1->btnCloseClick();
    const QString before = FB1->chrm1->MainFrameUrl();

    FMain->Notices()->ShowNoticeWindow(nullptr, QStringLiteral("通知"), address, false);
    QCOMPARE(Notices().size(), 1);
    QPointer<TFrmNotice> notice = Notices().first();
    notice->lblLinkClick(); // "查看"
    QTRY_VERIFY(notice.isNull()); // the pop-up closes either way
    if (allowed) {
        QVERIFY(FB1->isVisible());
        WaitIdle(FB1->chrm1, TChromium::ToUrl(address).toString());
        FB1->btnCloseClick();
    } else {
        QVERIFY(!FB1->isVisible());
        QCOMPARE(FB1->chrm1->MainFrameUrl(), before);
    }
}

void TestMainWindow::overlayDuringLoad()
{
    Click("btnWelcome");
    QTRY_VERIFY_WITH_TIMEOUT(Overlay()->isHidden(), LoadWait); // no load under way anywhere
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/tg/stats.html")).Delay(2500)));
    Chrm("chrmPublish")->Load(Web("/tg/stats.html?overlay"));
    QTRY_VERIFY_WITH_TIMEOUT(!Overlay()->isHidden(), LoadWait);
    QCOMPARE(Overlay()->parentWidget(), W<QWidget>("rs_Publish"));
    QCOMPARE(Overlay()->geometry(), W<QWidget>("rs_Publish")->rect());
    QVERIFY(Chrm("chrmPublish")->IsLoading());
    QCOMPARE(Overlay()->MainFrameUrl(), FileUrl(QStringLiteral("loading.html")));
    WaitIdle(Chrm("chrmPublish"), Web("/tg/stats.html?overlay"));
    QVERIFY(Overlay()->isHidden());
    QCOMPARE(Overlay()->parentWidget(), nullptr);
}

void TestMainWindow::errorPageAndRetry()
{
    const QString home = Web("/fw/");
    const QString errorPage = FileUrl(QStringLiteral("error.html"));
    QVERIFY(FServer.Reset());
    // The first answer breaks off before any byte: the load fails.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/fw/")).Drop(0)));
    Chrm("chrm_Service")->Load(home);
    WaitIdle(Chrm("chrm_Service"), errorPage);
    QCOMPARE(Chrm("chrm_Service")->DefaultUrl(), home);

    // "重新加载" on the error page goes back to the address that failed.
    std::unique_ptr<QMenu> menu(Chrm("chrm_Service")->BuildContextMenu());
    QVERIFY(menu);
    QAction *reload = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QString::fromUtf8("重新加载"))
            reload = a;
    QVERIFY(reload);
    reload->trigger();
    WaitIdle(Chrm("chrm_Service"), home);
    QCOMPARE(FServer.Requests(QStringLiteral("/fw/")).Count(QStringLiteral("GET")), 2);

    // Elsewhere it reloads the page shown.
    std::unique_ptr<QMenu> again(Chrm("chrm_Service")->BuildContextMenu());
    for (QAction *a : again->actions())
        if (a->text() == QString::fromUtf8("重新加载"))
            a->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(FServer.Requests(QStringLiteral("/fw/")).Count(QStringLiteral("GET")), 3, LoadWait);
    WaitIdle(Chrm("chrm_Service"), home);
}

void TestMainWindow::contextMenus()
{
    QVERIFY(!Chrm("chrmNotice")->BuildContextMenu()); // no menu at all
    Click("btnCheck");
    std::unique_ptr<QMenu> menu(Chrm("chrmCheck")->BuildContextMenu());
    QVERIFY(menu);
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    QVERIFY(texts.contains(QString::fromUtf8("重新加载")));
    QVERIFY(texts.contains(QString::fromUtf8("返回首页")));
    // "返回首页" acts on the active page, whichever browser the menu belongs to.
    Chrm("chrmCheck")->Load(QStringLiteral("about:blank"));
    WaitIdle(Chrm("chrmCheck"), QStringLiteral("about:blank"));
    for (QAction *a : menu->actions())
        if (a->text() == QString::fromUtf8("返回首页"))
            a->trigger();
    WaitIdle(Chrm("chrmCheck"), Web("/bb/"));
    Click("btnWelcome");
}

void TestMainWindow::browserWindows()
{
    FB2->show();
    FB2->chrm1->Load(Web("/www/"));
    WaitIdle(FB2->chrm1, Web("/www/"));
    FMain->Browsers()->ShowBrowserForm(800, 500, QString::fromUtf8("消息"), Web("/www/buy?type=client"), false);
    QVERIFY(FB1->isVisible());
    QCOMPARE(FB1->size(), QSize(800, 500));
    QCOMPARE(FB1->lblTitle->text(), QString::fromUtf8("消息"));
    QCOMPARE(FB1->lblTitle->textFormat(), Qt::PlainText);
    WaitIdle(FB1->chrm1, Web("/www/buy?type=client"));
    QCOMPARE(FB1->btnClose->x(), 800 - 27);

    // Closing the first window closes the second (which blanks its browser); the
    // first keeps its page.
    FB1->btnCloseClick();
    QVERIFY(!FB1->isVisible());
    QVERIFY(!FB2->isVisible());
    QCOMPARE(FB2->chrm1->MainFrameUrl(), QStringLiteral("about:blank"));
    QCOMPARE(FB1->chrm1->MainFrameUrl(), Web("/www/buy?type=client"));
    QVERIFY(FB1->chrm1->Popups() == TChromium::PopupMode::SystemBrowser);
    QVERIFY(Chrm("chrmCheck")->Popups() == TChromium::PopupMode::OwnWindow);
    WaitIdle(FB2->chrm1, QStringLiteral("about:blank"));

    // The messages button does nothing while nobody is signed in.
    Click("btnSet");
    QVERIFY(!FB1->isVisible());
}

QVariant TestMainWindow::Eval(TChromium *c, const QString &script)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    c->RunJavaScript(script, [answer](const QVariant &v) { *answer = v; });
    if (!QTest::qWaitFor([answer] { return answer->has_value(); }, LoadWait))
        return QVariant();
    return **answer;
}

void TestMainWindow::bridgeCallsReachTheWindow()
{
    // One of the client's own pages (trusted) in the notice browser calls the
    // client through cef.external, as the service's pages do: each call reaches
    // the part of the window that does it.
    Click("btnWelcome");
    TChromium *page = Chrm("chrmNotice");
    page->Load(FileUrl(QStringLiteral("default.html")));
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsLoading()
                                 && Eval(page, QStringLiteral("typeof (window.cef && cef.external && cef.external.openUrl)"))
                                            .toString()
                                     == QStringLiteral("function"),
                             LoadWait);
    const auto call = [page](const QString &script) { page->RunJavaScript(script); };

    // "openUrl": the first separate window, or with type 1 the second one.
    call(QStringLiteral("cef.external.openUrl('%1', '标题', 640, 480, 0)").arg(Web("/www/")));
    QTRY_VERIFY_WITH_TIMEOUT(FB1->isVisible(), LoadWait);
    QCOMPARE(FB1->lblTitle->text(), QString::fromUtf8("标题"));
    QCOMPARE(FB1->size(), QSize(640, 480));
    WaitIdle(FB1->chrm1, Web("/www/"));
    call(QStringLiteral("cef.external.openUrl('%1', '二', 500, 400, 1)").arg(Web("/www/buy?type=client")));
    QTRY_VERIFY_WITH_TIMEOUT(FB2->isVisible(), LoadWait);
    QCOMPARE(FB2->size(), QSize(500, 400));
    WaitIdle(FB2->chrm1, Web("/www/buy?type=client"));
    // "closeform" with 1 closes the second, "closeBrower" the first.
    call(QStringLiteral("cef.external.closeform(1)"));
    QTRY_VERIFY_WITH_TIMEOUT(!FB2->isVisible(), LoadWait);
    QVERIFY(FB1->isVisible());
    call(QStringLiteral("cef.external.closeBrower()"));
    QTRY_VERIFY_WITH_TIMEOUT(!FB1->isVisible(), LoadWait);

    // "viewFromChrome" with 3: the publish page shows the address.
    call(QStringLiteral("cef.external.viewFromChrome('%1', 3)").arg(Web("/user/")));
    QTRY_COMPARE_WITH_TIMEOUT(PageIndex(), int(TMainPage::Publish), LoadWait);
    WaitIdle(Chrm("chrmPublish"), Web("/user/"));

    // "dealResult" without findings: the bridge's message.
    call(QStringLiteral("cef.external.dealResult('')"));
    QTRY_COMPARE_WITH_TIMEOUT(GMessages, QStringList{QString::fromUtf8("请选择处理项")}, LoadWait);

    // "login": the sign-in dialog over the window.
    call(QStringLiteral("cef.external.login()"));
    QWidget *login = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (login = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("FrmLogin") && w->isVisible())
                    return w;
            return static_cast<QWidget *>(nullptr);
        }()) != nullptr,
        LoadWait);
    QVERIFY(!FMain->isEnabled());
    login->close();
    QTRY_VERIFY_WITH_TIMEOUT(FMain->isEnabled(), LoadWait);
    QCOMPARE(PanelPage(), W<QWidget>("rs_before"));
    Click("btnWelcome");
}

void TestMainWindow::viewUrlFromChrom_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("browser"); // empty: none
    QTest::addColumn<int>("page");        // the page shown afterwards
    QTest::newRow("0") << "0" << "" << 0;
    QTest::newRow("7") << "7" << "" << 0;
    QTest::newRow("not a number") << "x" << "" << 0;
    QTest::newRow("2 website") << "2" << "chrmWebSite" << 3;
    QTest::newRow("3 publish") << "3" << "chrmPublish" << 2;
    QTest::newRow("4 check") << "4" << "chrmCheck" << 1;
    QTest::newRow("6 service, no page change") << "6" << "chrm_Service" << 0;
}

void TestMainWindow::viewUrlFromChrom()
{
    QFETCH(QString, number);
    QFETCH(QString, browser);
    QFETCH(int, page);
    Click("btnWelcome");
    const QString url = Web("/user/");
    for (int n = 0; n <= 7; ++n) {
        TChromium *c = FMain->Browsers()->GetChrm(n);
        QCOMPARE(c != nullptr, n >= 1 && n <= 6);
    }
    QList<TChromium *> all{Chrm("chrmCheck"), Chrm("chrmPublish"), Chrm("chrmWebSite"), Chrm("chrm_Service"),
                           Chrm("chrm_Tool")};
    for (TChromium *c : all)
        if (c->MainFrameUrl() == url) {
            c->Load(QStringLiteral("about:blank"));
            WaitIdle(c, QStringLiteral("about:blank"));
        }
    FMain->Browsers()->ViewUrlFromChrom(url, number);
    QCOMPARE(PageIndex(), page);
    for (TChromium *c : all)
        QCOMPARE(c->MainFrameUrl() == url, c->objectName() == browser);
    if (!browser.isEmpty())
        WaitIdle(FMain->findChild<TChromium *>(browser), url);
    Click("btnWelcome");
}

void TestMainWindow::suggestions_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("height");
    auto list = [](int n) {
        QString s = QStringLiteral("{\"Code\":\"succ\",\"data\":[");
        for (int i = 0; i < n; ++i)
            s += QStringLiteral("%1{\"keywords\":\"杯%2\"}").arg(i ? QStringLiteral(",") : QString()).arg(i);
        return s + QStringLiteral("]}");
    };
    QTest::newRow("two") << "杯" << list(2) << true << 2 << 34;
    QTest::newRow("one") << "杯" << list(1) << false << 0 << 0;
    QTest::newRow("twelve") << "杯" << list(12) << true << 12 << 200;
    QTest::newRow("none") << "杯" << "{\"Code\":\"none\",\"data\":[]}" << false << -1 << 0;
    QTest::newRow("not json") << "杯" << "<html>" << false << -1 << 0;
    QTest::newRow("data not an array") << "杯" << "{\"Code\":\"succ\",\"data\":3}" << false << -1 << 0;
    QTest::newRow("earlier text") << "杯子" << list(3) << true << 2 << 34; // ignored: keeps the two
}

void TestMainWindow::suggestions()
{
    QFETCH(QString, keyword);
    QFETCH(QString, answer);
    QFETCH(bool, visible);
    QFETCH(int, items);
    QFETCH(int, height);
    Click("btnWelcome");
    // Start from the two-item state, as a user typing would.
    W<QLineEdit>("edtSearch")->setText(QString::fromUtf8("杯"));
    TGetKeyThread first;
    first.SetKeyword(QString::fromUtf8("杯"));
    FMain->SearchBox()->OnKeyEnd(&first, QStringLiteral("{\"Code\":\"succ\",\"data\":[{\"keywords\":\"a\"},{\"keywords\":\"b\"}]}"));
    QCOMPARE(W<QListWidget>("lstSearch")->count(), 2);

    TGetKeyThread worker;
    worker.SetKeyword(keyword);
    FMain->SearchBox()->OnKeyEnd(&worker, answer);
    QCOMPARE(W<QListWidget>("lstSearch")->isVisible(), visible);
    if (items >= 0)
        QCOMPARE(W<QListWidget>("lstSearch")->count(), items);
    if (visible)
        QCOMPARE(W<QListWidget>("lstSearch")->height(), height);
    W<QListWidget>("lstSearch")->hide();
}

void TestMainWindow::searchPageIsEncoded()
{
    const QString url = FMain->SearchBox()->SearchPageUrl(QString::fromUtf8("a b&c=d#杯"));
    QVERIFY(url.endsWith(QStringLiteral("search.htm?q=a%20b%26c%3Dd%23%E6%9D%AF")));
    // An empty answer leaves the list as it is; clearing the box hides it.
    W<QLineEdit>("edtSearch")->setFocus();
    FMain->SearchBox()->edtSearchEnter();
    W<QListWidget>("lstSearch")->show();
    FMain->SearchBox()->OnKeyEnd(nullptr, QString());
    QVERIFY(W<QListWidget>("lstSearch")->isVisible());
    W<QLineEdit>("edtSearch")->clear();
    QVERIFY(!W<QListWidget>("lstSearch")->isVisible());
    FMain->SearchBox()->edtSearchExit();
}

void TestMainWindow::testModeHotKey()
{
    GConfig->SetDebug2(false);
    // The test-mode hot key, twice, as the desktop reports it.
    emit FMain->DesktopMessages()->TestModeKey();
    emit FMain->DesktopMessages()->TestModeKey();
    QCOMPARE(GMessages, QStringList{QString::fromUtf8("已开启内测模式！")});
    QVERIFY(GConfig->Debug2());
    QFile f(FIni);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("Debug2=1"));
}

void TestMainWindow::mainUpdatedMessage()
{
    QLocalSocket socket;
    socket.connectToServer(TDesktopMessages::LocalSocketName());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("HELLO\nMAIN-UPDATED\n");
    QVERIFY(socket.waitForBytesWritten(5000));
    QTRY_COMPARE(GMessages, QStringList{QString::fromUtf8("更新主程序完成，请重新启动！")});
}

void TestMainWindow::signInThroughDialog()
{
    QCOMPARE(PanelPage(), W<QWidget>("rs_before"));
    QTest::mouseClick(Panel()->btnLogin, Qt::LeftButton);
    TFrmLogin *login = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("FrmLogin"))
            login = static_cast<TFrmLogin *>(w);
    QVERIFY(login);
    QTRY_VERIFY(login->isVisible());
    QVERIFY(!FMain->isEnabled()); // the other windows wait for the dialog
    login->findChild<QLineEdit *>(QStringLiteral("edtUser"))->setText(QStringLiteral("growing"));
    login->findChild<QLineEdit *>(QStringLiteral("edtPwd"))->setText(QStringLiteral("demo1234"));
    login->findChild<QCheckBox *>(QStringLiteral("rzchckPwd"))->setChecked(false);
    login->findChild<QCheckBox *>(QStringLiteral("rzchckAutoLogin"))->setChecked(false);
    QVERIFY(FServer.Reset());
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("btnLogin")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), LoadWait);
    QVERIFY(FMain->isEnabled());

    // The profile in the window's account column, the state's notice page.
    QTRY_COMPARE_WITH_TIMEOUT(PanelPage(), W<QWidget>("rs_after"), LoadWait);
    QCOMPARE(W<QLabel>("lblUserName")->text(), QStringLiteral("growing"));
    QCOMPARE(W<QLabel>("lblProductCountV")->text(), QStringLiteral("3"));
    QTRY_VERIFY_WITH_TIMEOUT(Chrm("chrmNotice")->MainFrameUrl().endsWith(QStringLiteral("createFive.html")), LoadWait);

    // The browsers got their entry addresses once.
    QTRY_VERIFY2_WITH_TIMEOUT(Chrm("chrmWebSite")->MainFrameUrl().startsWith(Web("/shop/?ticket=")),
                              qPrintable(Chrm("chrmWebSite")->MainFrameUrl()), LoadWait);
    QVERIFY(Chrm("chrmPublish")->MainFrameUrl().startsWith(Web("/tg/?ticket=")));
    QVERIFY(Chrm("chrmCheck")->MainFrameUrl().startsWith(Web("/bb/?ticket=")));
    Chrm("chrmWebSite")->Load(QStringLiteral("about:blank"));
    WaitIdle(Chrm("chrmWebSite"), QStringLiteral("about:blank"));
    Panel()->ActiveTicket();
    QCOMPARE(Chrm("chrmWebSite")->MainFrameUrl(), QStringLiteral("about:blank"));

    // The record tells the panel its changes; "刷新信息" brings the service's
    // values back into a stale record.
    GUserInfo->SetProductCount(0);
    QTRY_COMPARE(W<QLabel>("lblProductCountV")->text(), QStringLiteral("0"));
    Panel()->N_RefreshLoginInfo->trigger(); // "刷新信息"
    QTRY_COMPARE_WITH_TIMEOUT(W<QLabel>("lblProductCountV")->text(), QStringLiteral("3"), LoadWait);

    SignOut();
    QCOMPARE(W<QWidget>("rs_before")->findChild<TPNGButton *>(QStringLiteral("btnLogin"))->isVisible(), true);
}

// Signed in from the dialog while a web application's page is in sight: the
// page's own entry address (with its ticket) is under way when the dialog closes
// and the page goes to its home. The home must not cut the entry short: the
// application's session begins with the entry's answer.
void TestMainWindow::signInOnAppPageKeepsItsSession()
{
    QTest::mouseClick(Btn("btnWebSite"), Qt::LeftButton);
    WaitIdle(Chrm("chrmWebSite"), FileUrl(QStringLiteral("shop.html")));
    QTest::mouseClick(Panel()->btnLogin, Qt::LeftButton);
    QWidget *login = nullptr;
    QTRY_VERIFY((login = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FrmLogin") && w->isVisible())
                return w;
        return static_cast<QWidget *>(nullptr);
    }()));
    login->findChild<QCheckBox *>(QStringLiteral("rzchckPwd"))->setChecked(false);
    login->findChild<QCheckBox *>(QStringLiteral("rzchckAutoLogin"))->setChecked(false);
    auto *user = login->findChild<QLineEdit *>(QStringLiteral("edtUser"));
    user->clear();
    QTest::keyClicks(user, QStringLiteral("growing"));
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("edtPwd"));
    password->clear();
    QTest::keyClicks(password, QStringLiteral("demo1234"));
    QVERIFY(FServer.Reset());
    // The shop answers its entry address slowly.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/shop/")).Method(QStringLiteral("GET")).Delay(1500)));
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("btnLogin")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(PanelPage(), W<QWidget>("rs_after"), LoadWait);

    // The entry, then the home, both signed in.
    TChromium *shop = Chrm("chrmWebSite");
    WaitIdle(shop, Web("/shop/"));
    const auto requests = FServer.Requests(QStringLiteral("/shop/"));
    QCOMPARE(requests.Count(QStringLiteral("GET")), 2);
    QVERIFY(requests.requests.first().Query(QStringLiteral("ticket")).startsWith(QStringLiteral("ST-")));
    QCOMPARE(Eval(shop, QStringLiteral("document.querySelector('header .acct').textContent")).toString(),
             QString::fromUtf8("当前账号：growing"));

    SignOut();
    QTest::mouseClick(Btn("btnWelcome"), Qt::LeftButton);
}

QWidget *TestMainWindow::LoginDialog()
{
    QWidget *login = nullptr;
    (void)QTest::qWaitFor(
        [&login] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("FrmLogin") && w->isVisible())
                    login = w;
            return login != nullptr;
        },
        LoadWait);
    return login;
}

void TestMainWindow::TypeSignIn(QWidget *login, const QString &user, const QString &password)
{
    login->findChild<QCheckBox *>(QStringLiteral("rzchckPwd"))->setChecked(false);
    login->findChild<QCheckBox *>(QStringLiteral("rzchckAutoLogin"))->setChecked(false);
    auto *edtUser = login->findChild<QLineEdit *>(QStringLiteral("edtUser"));
    edtUser->clear();
    QTest::keyClicks(edtUser, user);
    auto *edtPwd = login->findChild<QLineEdit *>(QStringLiteral("edtPwd"));
    edtPwd->clear();
    QTest::keyClicks(edtPwd, password);
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("btnLogin")), Qt::LeftButton);
}

// A page asks for the sign-in while an account is signed in: that session goes
// on through a mistyped password, a cancelled attempt and a closed dialog, and
// ends only when another sign-in has succeeded.
void TestMainWindow::signInOverLiveSession()
{
    QTest::mouseClick(Panel()->btnLogin, Qt::LeftButton);
    QWidget *login = LoginDialog();
    QVERIFY(login);
    TypeSignIn(login, QStringLiteral("demo"), QStringLiteral("demo1234"));
    QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(PanelPage(), W<QWidget>("rs_after"), LoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(Chrm("chrmWebSite")->MainFrameUrl().startsWith(Web("/shop/?ticket=")), LoadWait);
    const QString tgt = GUserInfo->TGTicket();
    QVERIFY(tgt.startsWith(QStringLiteral("TGT-")));
    const QString tgtPath = QStringLiteral("/sso/v1/tickets/") + tgt;

    TChromium *page = Chrm("chrmNotice");
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsLoading()
                                 && Eval(page, QStringLiteral("typeof (window.cef && cef.external && cef.external.login)"))
                                            .toString()
                                     == QStringLiteral("function"),
                             LoadWait);
    const auto stillSignedIn = [&] {
        QCOMPARE(GUserInfo->CID(), QStringLiteral("10001"));
        QCOMPARE(GUserInfo->TGTicket(), tgt);
        QCOMPARE(PanelPage(), W<QWidget>("rs_after"));
        QCOMPARE(W<QLabel>("lblUserName")->text(), QStringLiteral("demo"));
        QCOMPARE(FServer.Requests(tgtPath).Count(QStringLiteral("DELETE")), 0);
        QCOMPARE(FServer.RequestCount(QStringLiteral("/shop/Public-casLoginOut.html")), 0);
        QVERIFY(Chrm("chrmWebSite")->MainFrameUrl().startsWith(Web("/shop/")));
    };
    QVERIFY(FServer.Reset());

    // A mistyped password: the dialog says so and stays; the session goes on.
    page->RunJavaScript(QStringLiteral("cef.external.login()"));
    QVERIFY((login = LoginDialog()));
    TypeSignIn(login, QStringLiteral("demo"), QStringLiteral("wrong-password"));
    auto *info = login->findChild<QLabel *>(QStringLiteral("lblInfo"));
    QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), LoadWait);
    QVERIFY(login->isVisible());
    stillSignedIn();
    if (QTest::currentTestFailed())
        return;

    // Cancelled while the service has not answered yet.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/tokenlogin")).Delay(3000)));
    TypeSignIn(login, QStringLiteral("growing"), QStringLiteral("demo1234"));
    auto *cancel = login->findChild<QPushButton *>(QStringLiteral("btnCancel"));
    QTRY_VERIFY_WITH_TIMEOUT(cancel->isVisible(), LoadWait);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(login->findChild<QPushButton *>(QStringLiteral("btnLogin"))->isVisible());
    stillSignedIn();
    if (QTest::currentTestFailed())
        return;

    // Closed without a sign-in.
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("btn2")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FMain->isEnabled(), LoadWait);
    QVERIFY(!login->isVisible());
    stillSignedIn();
    if (QTest::currentTestFailed())
        return;

    // Another account signed in: now the session before ends, on the service too.
    page->RunJavaScript(QStringLiteral("cef.external.login()"));
    QVERIFY((login = LoginDialog()));
    TypeSignIn(login, QStringLiteral("growing"), QStringLiteral("demo1234"));
    QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(W<QLabel>("lblUserName")->text(), QStringLiteral("growing"), LoadWait);
    QCOMPARE(GUserInfo->CID(), QStringLiteral("10006"));
    QVERIFY(GUserInfo->TGTicket() != tgt);
    QTRY_COMPARE_WITH_TIMEOUT(FServer.Requests(tgtPath).Count(QStringLiteral("DELETE")), 1, LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/shop/Public-casLoginOut.html")), 1, LoadWait);
    // The shop's entry with the new ticket follows its sign-out.
    TChromium *shop = Chrm("chrmWebSite");
    QTRY_VERIFY_WITH_TIMEOUT(!shop->IsLoading() && shop->MainFrameUrl().startsWith(Web("/shop/")), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        Eval(shop, QStringLiteral("document.querySelector('header .acct') && document.querySelector('header .acct').textContent"))
            .toString(),
        QString::fromUtf8("当前账号：growing"), LoadWait);

    // A page reports the edition (getUserInfo): the record takes it, the
    // column and the notice page stay as they are; setappinfo draws it.
    QTRY_COMPARE_WITH_TIMEOUT(W<QLabel>("lbl_After_VerV")->text(), QString::fromUtf8("正式版"), LoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsLoading()
                                 && Eval(page, QStringLiteral("typeof (window.cef && cef.external && cef.external.getUserInfo)"))
                                            .toString()
                                     == QStringLiteral("function"),
                             LoadWait);
    const QString noticePage = page->MainFrameUrl();
    Eval(page, QStringLiteral("cef.external.getUserInfo('2'); 0"));
    QTRY_COMPARE(GUserInfo->ProjectState(), QStringLiteral("2"));
    bool told = false; // the record's notice, queued behind the change, has been handled
    QVERIFY(TBaseThread::Queue([&told] { told = true; }));
    QTRY_VERIFY(told);
    QCOMPARE(W<QLabel>("lbl_After_VerV")->text(), QString::fromUtf8("正式版"));
    QCOMPARE(page->MainFrameUrl(), noticePage);
    Eval(page, QStringLiteral("cef.external.setappinfo('2'); 0"));
    QTRY_COMPARE_WITH_TIMEOUT(W<QLabel>("lbl_After_VerV")->text(), QString::fromUtf8("免费版"), LoadWait);

    SignOut();
}

void TestMainWindow::linkLine_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("signsIn");
    QTest::newRow("link") << DemoLink() << true;
    QTest::newRow("wrong password") << DemoLink(QStringLiteral("nope")) << false;
}

void TestMainWindow::linkLine()
{
    QFETCH(QString, link);
    QFETCH(bool, signsIn);
    // Only links of the client's own scheme, on one line, are taken.
    QCOMPARE(TDesktopMessages::LinkLineArgument("LINK " + link.toLatin1()), link);
    QCOMPARE(TDesktopMessages::LinkLineArgument("LINK http://example.invalid/" + link.toLatin1()), QString());
    QCOMPARE(TDesktopMessages::LinkLineArgument("LINK " + link.toLatin1() + "\x01x"), QString());

    TDesktopMessages *messages = FMain->DesktopMessages();
    QVERIFY(messages);
    QSignalSpy received(messages, &TDesktopMessages::LinkReceived);
    QLocalSocket socket;
    socket.connectToServer(TDesktopMessages::LocalSocketName());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("LINK " + link.toLatin1() + "\n");
    QVERIFY(socket.waitForBytesWritten(5000));
    QVERIFY(received.wait(LoadWait));
    QCOMPARE(received.at(0).at(0).toString(), link);
    QTRY_VERIFY_WITH_TIMEOUT(!Panel()->SignInRunning(), LoadWait);
    if (signsIn) {
        QCOMPARE(GUserInfo->CID(), QStringLiteral("10001"));
        QCOMPARE(PanelPage(), W<QWidget>("rs_after"));
        QVERIFY(GMessages.isEmpty());
        // Somebody is signed in: a further link starts nothing.
        socket.write("LINK " + DemoLink().toLatin1() + "\n");
        QVERIFY(socket.waitForBytesWritten(5000));
        QVERIFY(received.wait(LoadWait)); // the window has handled it when the spy hears it
        QVERIFY(!Panel()->SignInRunning());
        SignOut();
    } else {
        QCOMPARE(GMessages, QStringList{QString::fromUtf8("登录失败！")});
        QVERIFY(GUserInfo->CID().isEmpty());
        QCOMPARE(PanelPage(), W<QWidget>("rs_before"));
    }
}

void TestMainWindow::secondStartHandsOverLink()
{
    // This test plays the running client: it holds the single-instance lock, so a
    // second start of the real program hands its link over and ends at once.
    qor::platform::InstanceLock lock(Startup::InstanceMutexName);
    QVERIFY(lock.TryAcquire());
    QProcess second;
    second.start(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/Ventrell"), {DemoLink()});
    QVERIFY(second.waitForFinished(LoadWait));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(GUserInfo->CID(), QStringLiteral("10001"), LoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(!Panel()->SignInRunning(), LoadWait);
    QCOMPARE(PanelPage(), W<QWidget>("rs_after"));
    SignOut();
}

void TestMainWindow::linkOfAnotherAccountAsks_data()
{
    QTest::addColumn<bool>("signedIn"); // else nobody is, "demo" is the remembered account
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("cid");   // signed in afterwards, empty for nobody
    QTest::newRow("signed in, switch") << true << true << QStringLiteral("10006");
    QTest::newRow("signed in, stay") << true << false << QStringLiteral("10001");
    QTest::newRow("remembered, switch") << false << true << QStringLiteral("10006");
    QTest::newRow("remembered, no") << false << false << QString();
}

void TestMainWindow::linkOfAnotherAccountAsks()
{
    // A web page can open a link of any account: one that is not the user's own
    // signs in only when the user says yes in the window's question.
    QFETCH(bool, signedIn);
    QFETCH(bool, yes);
    QFETCH(QString, cid);
    QCOMPARE(GConfig->UserName(), QStringLiteral("demo"));
    if (signedIn) {
        QVERIFY(SendLinkLine(DemoLink())); // the user's own account: no question
        QTRY_COMPARE_WITH_TIMEOUT(GUserInfo->CID(), QStringLiteral("10001"), LoadWait);
        QTRY_VERIFY_WITH_TIMEOUT(!Panel()->SignInRunning(), LoadWait);
        QVERIFY(!FMain->findChild<QMessageBox *>(QStringLiteral("QuestionBox")));
    }
    FMain->hide(); // in the tray: the question brings the window back
    QVERIFY(SendLinkLine(DemoLink(QStringLiteral("demo1234"), "growing")));
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = FMain->findChild<QMessageBox *>(QStringLiteral("QuestionBox"))) && box->isVisible(),
                             LoadWait);
    QVERIFY(FMain->isVisible());
    QCOMPARE(box->text(), QString::fromUtf8("是否切换到账号 growing？"));
    QVERIFY(!Panel()->SignInRunning());
    QCOMPARE(GUserInfo->CID(), signedIn ? QStringLiteral("10001") : QString());
    QAbstractButton *answer = nullptr;
    for (QAbstractButton *b : box->buttons())
        if (b->text() == QString::fromUtf8(yes ? "是" : "否"))
            answer = b;
    QVERIFY(answer);
    QTest::mouseClick(answer, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!FMain->findChild<QMessageBox *>(QStringLiteral("QuestionBox")), LoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(!Panel()->SignInRunning(), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(GUserInfo->CID(), cid, LoadWait);
    QVERIFY(GMessages.isEmpty());
    if (cid.isEmpty()) {
        QCOMPARE(PanelPage(), W<QWidget>("rs_before"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(PanelPage(), W<QWidget>("rs_after"), LoadWait);
    QCOMPARE(W<QLabel>("lblUserName")->text(), yes ? QStringLiteral("growing") : QStringLiteral("demo"));
    SignOut();
}

void TestMainWindow::workerPeriodBounded_data()
{
    // The measuring runs' shorter period of the profile refresh and the notice
    // poller: never so short that the service is hammered by a slip.
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("period"); // 0: the workers' own 30 s
    QTest::newRow("own") << 0 << 0;
    QTest::newRow("negative") << -1000 << 0;
    QTest::newRow("1 ms") << 1 << TFrmMain::MinWorkerPeriod;
    QTest::newRow("just below") << TFrmMain::MinWorkerPeriod - 1 << TFrmMain::MinWorkerPeriod;
    QTest::newRow("the least") << TFrmMain::MinWorkerPeriod << TFrmMain::MinWorkerPeriod;
    QTest::newRow("5 s") << 5000 << 5000;
}

void TestMainWindow::workerPeriodBounded()
{
    QFETCH(int, asked);
    QFETCH(int, period);
    TFrmMain::SetWorkerPeriod(asked);
    QCOMPARE(TFrmMain::WorkerPeriod(), period);
    TFrmMain::SetWorkerPeriod(0);
}

int main(int argc, char *argv[])
{
    // A private home and XDG folders for this test alone.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.path() + QLatin1Char('/') + QLatin1String(v);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(v, dir.toUtf8());
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestMainWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mainwindow.moc"
