// SPDX-License-Identifier: GPL-2.0-or-later
// The client in a Wayland session (a weston compositor of the test's own, Qt's
// wayland platform, no X11 display), driven through the compositor's seat as a
// person drives it: the main window shows, a click on a navigation button
// works, dragging the header moves the window and dragging a corner resizes
// it (both done by the compositor), the maximise button, the sign-in dialog
// takes typed text, Alt+2 works as a key of the client's windows, and a
// notice goes to the desktop's notification service, whose click opens the
// notice's page (and, with no service on the bus, shows as a pop-up).

#include "client/shell/AccountPanel.h"
#include "client/shell/BrowserHost.h"
#include "client/browser/Chromium.h"
#include "client/shell/DesktopMessages.h"
#include "client/dialogs/MessageBox.h"
#include "client/shell/FormShape.h"
#include "client/shell/Pages.h"
#include "client/shell/NoticeStack.h"
#include "client/shell/PNGButton.h"
#include "client/shell/Startup.h"
#include "client/shell/UFrmNotice.h"
#include "client/shell/UFrm_Browser.h"
#include "client/shell/UMain.h"

#include "client/dialogs/UFrmLogin.h"

#include "common/Base_Thread.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/config/UserInfo.h"

#include "platform/Windowing.h"

#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/WaylandSeat.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

QStringList GMessages;

void CaptureMessage(QWidget *, const QString &, const QString &text, TMessageBox::TKind)
{
    GMessages << text;
}

constexpr int LoadWait = 30000; // generous: the first load starts the browser engine

// Where the pointer was last seen by one of the client's windows, in that
// window's own coordinates: how the test finds its windows on the screen,
// which the client itself cannot know under Wayland.
class PointerWatch : public QObject {
public:
    PointerWatch() { qApp->installEventFilter(this); }
    ~PointerWatch() override { qApp->removeEventFilter(this); }
    void Clear()
    {
        window = nullptr;
        left = nullptr;
        position = QPointF();
    }
    // A window the pointer left: so does the compositor tell that it has
    // taken the pointer for a move or a resize.
    QPointer<QWindow> left;
    QPointer<QWindow> window;
    QPointF position;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event's type first: objects are sent events while they are made.
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::Enter && type != QEvent::Leave)
            return false;
        if (auto *w = qobject_cast<QWindow *>(watched)) {
            if (type == QEvent::Leave) {
                left = w;
                return false;
            }
            window = w;
            position = static_cast<QSinglePointEvent *>(event)->position();
        }
        return false;
    }
};

QByteArray TodaysLog()
{
    QFile f(FileFun::GetAppPath() + QStringLiteral("log/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
            + QStringLiteral(".LOG"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void session();
    void navigationClick();
    void moveByHeader();
    void resizeByCorner();
    void maximiseAndRestore();
    void hotKeyOfTheWindows();
    void signInDialogTakesTypedText();
    void noticeThroughNotificationService();
    void noticeWithoutNotificationService();

private:
    template <class T> T *W(const char *name) const
    {
        T *w = FMain->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }
    int PageIndex() const { return W<QStackedWidget>("pg_Control")->currentIndex(); }
    // The top left corner of window on the compositor's screen, found by
    // pointing at a screen point inside it.
    QPoint Origin(QWidget *window, QPoint inside);
    // A click of the seat's pointer on the middle of w (origin: its window's corner).
    void Click(QWidget *w, QPoint origin, QPoint at = QPoint(-1, -1));
    void PointTo(QWidget *window, QPoint p);
    void Drag(QWidget *window, QPoint from, QPoint to);
    void WaitIdle(TChromium *c, const QString &url);
    void PushNotice(const QString &content, const QString &link);
    TNoticeStack *Notices() const { return FMain->Notices(); }

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FDir;
    std::unique_ptr<TFrm_Browser> FB1, FB2;
    std::unique_ptr<TFrmMain> FMain;
    qortest::WaylandSeat FSeat;
    PointerWatch FPointer;
    QPoint FOrigin;
    QByteArray FLogBefore; // the log before this run's window was made
};

void TestWayland::initTestCase()
{
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    const QString ini = WriteKxIni(FServer, FDir.path() + QStringLiteral("/KX.ini"));
    QVERIFY(!ini.isEmpty());
    GlobalVarsInit(ini);
    QString error;
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetAppPath(), &error), qPrintable(error));
    TMessageBox::SetHook(CaptureMessage);
    GConfig->SetAutoLogin(false);
    FLogBefore = TodaysLog();
    // The notice poller asks every second.
    TFrmMain::SetWorkerPeriod(TFrmMain::MinWorkerPeriod);
    FB1 = std::make_unique<TFrm_Browser>();
    FB2 = std::make_unique<TFrm_Browser>();
    FMain = std::make_unique<TFrmMain>(FB1.get(), FB2.get());
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
}

void TestWayland::cleanupTestCase()
{
    FMain.reset();
    FB2.reset();
    FB1.reset();
    TBaseThread::ShutdownAll();
    TChromium::FreeSharedProfile();
    GlobalVarsFinalize();
}

QPoint TestWayland::Origin(QWidget *window, QPoint inside)
{
    // Two points 7, 5 apart: the window's reports of both, that far apart
    // too, are fresh (not one left from an earlier move).
    QWindow *handle = window->windowHandle();
    for (int attempt = 0; attempt < 5; ++attempt) {
        FPointer.Clear();
        FSeat.MoveTo(inside + QPoint(7, 5));
        if (!QTest::qWaitFor([&] { return FPointer.window == handle; }, 10000))
            continue;
        const QPointF first = FPointer.position;
        FPointer.Clear();
        FSeat.MoveTo(inside);
        if (QTest::qWaitFor([&] { return FPointer.window == handle && first - FPointer.position == QPointF(7, 5); },
                            2000))
            return inside - FPointer.position.toPoint();
    }
    return QPoint(-100000, -100000); // not found there
}

void TestWayland::Click(QWidget *w, QPoint origin, QPoint at)
{
    if (at == QPoint(-1, -1))
        at = w->rect().center();
    PointTo(w->window(), origin + w->mapTo(w->window(), at));
    FSeat.Press();
    FSeat.Release();
}

void TestWayland::PointTo(QWidget *window, QPoint p)
{
    // The window has seen the pointer arrive before the button goes down.
    FPointer.Clear();
    FSeat.MoveTo(p);
    QTRY_VERIFY2_WITH_TIMEOUT(FPointer.window == window->windowHandle(),
                              qPrintable(FPointer.window ? FPointer.window->objectName() + QLatin1Char('/')
                                                             + FPointer.window->title()
                                                       : QStringLiteral("no window")),
                              10000);
}

void TestWayland::Drag(QWidget *window, QPoint from, QPoint to)
{
    PointTo(window, from);
    FPointer.Clear();
    FSeat.Press();
    // The compositor has taken the pointer for the move or the resize: the
    // window hears that the pointer left it.
    QTRY_VERIFY_WITH_TIMEOUT(FPointer.left == window->windowHandle(), 10000);
    FSeat.DragTo(to);
    FSeat.Release();
}

void TestWayland::WaitIdle(TChromium *c, const QString &url)
{
    QTRY_VERIFY_WITH_TIMEOUT(!c->IsLoading() && c->MainFrameUrl() == url, LoadWait);
}

void TestWayland::PushNotice(const QString &content, const QString &link)
{
    const long status = DevServerProcess::Post(
        FServer.WebBase() + QStringLiteral("/notice/_push"),
        {{QStringLiteral("olmId"), GUserInfo->CID()}, {QStringLiteral("content"), content},
         {QStringLiteral("link"), link}, {QStringLiteral("is_hide"), QStringLiteral("0")}});
    QCOMPARE(status, 200L);
}

void TestWayland::session()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY(qgetenv("DISPLAY").isEmpty());
    QVERIFY(!qor::platform::CanPlaceWindows());
    QVERIFY(FSeat.Ok());
    // The compositor's screen is 1280 × 800; the window of 903 × 600 is placed
    // somewhere on it, and always over the screen's middle.
    FOrigin = Origin(FMain.get(), QPoint(640, 400));
    QVERIFY2(QRect(QPoint(0, 0), QSize(1280, 800)).contains(QRect(FOrigin, FMain->size())),
             qPrintable(QStringLiteral("%1,%2").arg(FOrigin.x()).arg(FOrigin.y())));
}

void TestWayland::navigationClick()
{
    QCOMPARE(PageIndex(), static_cast<int>(TMainPage::Welcome));
    Click(W<TPNGButton>("btnCheck"), FOrigin);
    QTRY_COMPARE(PageIndex(), static_cast<int>(TMainPage::Check));
    Click(W<TPNGButton>("btnWelcome"), FOrigin);
    QTRY_COMPARE(PageIndex(), static_cast<int>(TMainPage::Welcome));
}

void TestWayland::moveByHeader()
{
    // Pressing the logo picture hands the drag to the compositor, which moves
    // the window with the pointer (by how much is the compositor's business:
    // it follows the pointer as it sees it).
    auto *logo = W<TFormShape>("rzfrmshpLogo");
    const QPoint start = FOrigin + logo->mapTo(FMain.get(), logo->rect().center());
    Drag(FMain.get(), start, start + QPoint(100, 80));
    // Found again at another place: the same screen point lies elsewhere in it.
    QPoint moved;
    QTRY_VERIFY_WITH_TIMEOUT((moved = Origin(FMain.get(), QPoint(640, 400))) != FOrigin, 10000);
    QVERIFY(moved.x() > FOrigin.x() && moved.y() > FOrigin.y());
    FOrigin = moved;
    QCOMPARE(FMain->size(), QSize(903, 600));
}

void TestWayland::resizeByCorner()
{
    const QSize before = FMain->size();
    auto *edges = FMain->findChild<TResizeEdges *>(QStringLiteral("ResizeEdges"));
    QVERIFY(edges);
    // The bottom right corner, pulled outwards: the compositor resizes the
    // window, whose parts follow its new size.
    const QPoint corner = FOrigin + QPoint(before.width() - 2, before.height() - 2);
    Drag(FMain.get(), corner, corner + QPoint(80, 50));
    QVERIFY(edges->LastResizeStarted());
    QTRY_VERIFY_WITH_TIMEOUT(FMain->width() > before.width() && FMain->height() > before.height(), 10000);
    QTRY_COMPARE(W<TPNGButton>("btn_Close")->geometry().right(), FMain->width() - 1 - (903 - 876 - 26));
    // The top left corner stays where it was.
    QCOMPARE(Origin(FMain.get(), QPoint(640, 400)), FOrigin);
}

void TestWayland::maximiseAndRestore()
{
    const QSize before = FMain->size();
    Click(W<TPNGButton>("btn_Max"), FOrigin);
    QTRY_VERIFY_WITH_TIMEOUT(FMain->windowState() & Qt::WindowMaximized, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(FMain->size(), QSize(1280, 800), 10000);
    QVERIFY(FMain->IsMaximizedToWorkArea());
    QCOMPARE(Origin(FMain.get(), QPoint(640, 400)), QPoint(0, 0));
    Click(W<TPNGButton>("btn_Max"), QPoint(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!(FMain->windowState() & Qt::WindowMaximized), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(FMain->size(), before, 10000);
    QVERIFY(!FMain->IsMaximizedToWorkArea());
    FOrigin = Origin(FMain.get(), QPoint(640, 400));
}

void TestWayland::hotKeyOfTheWindows()
{
    // No grab for the whole desktop here (no X11, no portal on the test's bus):
    // the key is one of the client's windows, and the log says why, once.
    auto *messages = FMain->DesktopMessages();
    QVERIFY(!messages->TestModeKeyGrabbed());
    const QByteArray log = TodaysLog().mid(FLogBefore.size());
    QVERIFY2(log.contains("hot keys:"), log.constData());
    // One line per reason: both keys share one, unless the desktop portal (which
    // the bus may start) answered the two requests differently, e.g. slowly.
    QStringList lines;
    for (const QByteArray &line : log.split('\n'))
        if (line.contains("hot keys:"))
            lines << QString::fromUtf8(line.mid(line.indexOf("windows only:"))); // the reason
    QVERIFY2(lines.size() <= 2, log.constData());
    QCOMPARE(QSet<QString>(lines.cbegin(), lines.cend()).size(), lines.size());
    QVERIFY(log.contains("no X11 display connection"));
    GConfig->SetDebug2(false);
    GMessages.clear();
    // The window takes the keyboard when it is clicked (on a disabled button:
    // the welcome page is showing).
    Click(W<TPNGButton>("btnWelcome"), FOrigin);
    QTRY_VERIFY(FMain->isActiveWindow());
    FSeat.Alt('2');
    QTRY_COMPARE(GMessages, QStringList{QStringLiteral("已开启内测模式！")});
    QVERIFY(GConfig->Debug2());
}

void TestWayland::signInDialogTakesTypedText()
{
    // The account column's "登录" opens the dialog, which takes the keyboard.
    Click(W<TPNGButton>("btnLogin"), FOrigin);
    TFrmLogin *login = nullptr;
    QTRY_VERIFY([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FrmLogin") && w->isVisible())
                login = static_cast<TFrmLogin *>(w);
        return login != nullptr;
    }());
    QVERIFY(QTest::qWaitForWindowExposed(login));
    QTRY_VERIFY(login->isActiveWindow());
    auto *user = login->findChild<QLineEdit *>(QStringLiteral("edtUser"));
    auto *pwd = login->findChild<QLineEdit *>(QStringLiteral("edtPwd"));
    QTRY_COMPARE(login->focusWidget(), user);
    FSeat.Type(QStringLiteral("demo"));
    QTRY_COMPARE(user->text(), QStringLiteral("demo"));
    // Return in the name field goes on to the password; Return there signs in.
    FSeat.Key(0xFF0D);
    QTRY_COMPARE(login->focusWidget(), pwd);
    FSeat.Type(QStringLiteral("demo1234"));
    QTRY_COMPARE(pwd->text(), QStringLiteral("demo1234"));
    FSeat.Key(0xFF0D);
    QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), LoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(!GUserInfo->CID().isEmpty(), LoadWait);
    QTRY_VERIFY_WITH_TIMEOUT(FMain->isEnabled(), LoadWait);
}

void TestWayland::noticeThroughNotificationService()
{
    QVERIFY(!GUserInfo->CID().isEmpty()); // signed in: the poller asks
    // A service that reads markup in its messages.
    qortest::NotificationServer service(
        {QStringLiteral("body"), QStringLiteral("actions"), QStringLiteral("body-markup")});
    QVERIFY2(service.Running(), qPrintable(service.Error()));
    QVERIFY(Notices()->UsesDesktopNotifications());
    if (FB1->isVisible())
        FB1->btnCloseClick();

    // The account's own notices may come first (as pop-ups while no service
    // ran, or as messages): this test's notice is found by its text.
    const auto find = [&service](const QString &body) {
        for (const qortest::NotificationServer::Message &m : service.Messages())
            if (m.body == body)
                return m;
        return qortest::NotificationServer::Message();
    };
    const QString escaped = QStringLiteral("&lt;b&gt;新订单&lt;/b&gt; &amp; 通知");
    const QString page = FServer.WebBase() + QStringLiteral("/www/");
    PushNotice(QStringLiteral("<b>新订单</b> & 通知"), page);
    QTRY_VERIFY_WITH_TIMEOUT(find(escaped).id != 0, LoadWait);
    for (TFrmNotice *w : Notices()->FrmNotice())
        w->close();
    const qortest::NotificationServer::Message m = find(escaped);
    QCOMPARE(m.appName, QStringLiteral("QorTessaro"));
    // The text shows as it is: escaped for a service that reads markup.
    QCOMPARE(m.body, escaped);
    QCOMPARE(m.summary, QStringLiteral("QorTessaro"));
    QCOMPARE(m.actions, (QStringList{QStringLiteral("default"), QStringLiteral("查看")}));
    QCOMPARE(m.timeoutMs, 0); // stays until the user closes it, as its pop-up would
    QTRY_VERIFY(Notices()->FrmNotice().isEmpty()); // no window placed at random
    const int shown = Notices()->DesktopNotificationCount();
    QVERIFY(shown >= 1);

    // A click on the message opens the notice's page in the first separate
    // browser window, as "查看" of a pop-up does.
    service.InvokeAction(m.id);
    QTRY_VERIFY_WITH_TIMEOUT(FB1->isVisible(), LoadWait);
    WaitIdle(FB1->chrm1, page);
    QTRY_COMPARE(Notices()->DesktopNotificationCount(), shown - 1); // clicked: it has left the desktop
    FB1->btnCloseClick();

    // The address goes through the same check: a foreign script address opens nothing.
    const QString before = FB1->chrm1->MainFrameUrl();
    PushNotice(QStringLiteral("二"), QStringLiteral("javascript:document.title=document.cookie"));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("二")).id != 0, LoadWait);
    QTRY_COMPARE(Notices()->DesktopNotificationCount(), shown);
    service.InvokeAction(find(QStringLiteral("二")).id);
    QTRY_COMPARE(Notices()->DesktopNotificationCount(), shown - 1);
    QVERIFY(!FB1->isVisible());
    QCOMPARE(FB1->chrm1->MainFrameUrl(), before);
    QVERIFY(Notices()->FrmNotice().isEmpty());
}

void TestWayland::noticeWithoutNotificationService()
{
    // No service on the bus: the notice shows as a pop-up after all.
    PushNotice(QStringLiteral("没有通知服务"), QString());
    TFrmNotice *popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (TFrmNotice *w : Notices()->FrmNotice())
            if (w->lblInfo->text() == QStringLiteral("没有通知服务"))
                popup = w;
        return popup != nullptr;
    }(), LoadWait);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QVERIFY(TodaysLog().mid(FLogBefore.size()).contains("notices: the desktop's notification service did not take a notice"));
    popup->btnCloseClick();
}

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
