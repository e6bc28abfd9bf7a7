// SPDX-License-Identifier: GPL-2.0-or-later
// The hosted browsers' common events against a private devserver: the shared
// loading overlay while a page loads, the local error page for a page that
// fails and its "重新加载", and "返回首页".

#include "client/shell/BrowserHost.h"

#include "client/browser/Chromium.h"
#include "common/FileFun.h"
#include "client/shell/Startup.h"

#include "tests/support/DevServerProcess.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
constexpr int LoadWait = 30000; // the first load starts the browser engine

// Returns the first action of the menu whose text equals the UTF-8 text exactly, or nullptr when
// no action matches.
QAction *MenuItem(QMenu *menu, const char *text)
{
    for (QAction *a : menu->actions())
        if (a->text() == QString::fromUtf8(text))
            return a;
    return nullptr;
}
} // namespace

class TestBrowserHost : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void overlayDuringLoad();
    void errorPageAndRetry();
    void homeItem();

private:
    // Appends the path, query included, to the devserver's base address; for example "/fw/" gives
    // that base followed by "/fw/".
    QString Web(const char *path) const { return FServer.WebBase() + QLatin1String(path); }
    // A load counts as finished only when the browser has stopped loading at exactly this URL and
    // the host has hidden its overlay again; each condition is polled for up to LoadWait.
    void WaitIdle(TChromium *c, const QString &url)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!c->IsLoading() && c->MainFrameUrl() == url, LoadWait);
        QTRY_VERIFY_WITH_TIMEOUT(FHost->FChrmTmp()->isHidden(), LoadWait);
    }

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    std::unique_ptr<QWidget> FWindow;
    QWidget *FPlace = nullptr;
    // FPlace and FBrowser are owned through the layouts by FWindow, so resetting FWindow frees
    // them; these raw pointers are never deleted on their own.
    TChromium *FBrowser = nullptr;
    std::unique_ptr<TBrowserHost> FHost;
};

void TestBrowserHost::initTestCase()
{
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    QString error;
    // The local pages are unpacked before any browser is built; the overlay and error checks
    // compare against LocalPage URLs of these pages.
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetAppPath(), &error), qPrintable(error));
    FWindow = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(FWindow.get());
    FPlace = new QWidget;
    layout->addWidget(FPlace);
    auto *placeLayout = new QVBoxLayout(FPlace);
    placeLayout->setContentsMargins(0, 0, 0, 0);
    FBrowser = new TChromium;
    placeLayout->addWidget(FBrowser);
    FHost = std::make_unique<TBrowserHost>();
    // From here on the browser's loads drive the host's shared overlay and error page.
    FHost->SetChromEvent(FBrowser);
    FWindow->resize(600, 400);
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TestBrowserHost::cleanupTestCase()
{
    // The host goes first, while the browser it was attached to still exists; the shared profile
    // is freed only after the host and the window are destroyed.
    FHost.reset();
    FWindow.reset();
    TChromium::FreeSharedProfile();
}

void TestBrowserHost::overlayDuringLoad()
{
    TChromium *overlay = FHost->FChrmTmp();
    QVERIFY(overlay->isHidden());
    QCOMPARE(overlay->parentWidget(), nullptr);
    // The 2500 ms delay on the page keeps the load running long enough to see the overlay shown
    // and placed over FPlace.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/tg/stats.html")).Delay(2500)));
    FBrowser->Load(Web("/tg/stats.html?overlay"));
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isHidden(), LoadWait);
    QCOMPARE(overlay->parentWidget(), FPlace);
    // The overlay covers the browser's place exactly, at FPlace's own rect.
    QCOMPARE(overlay->geometry(), FPlace->rect());
    QCOMPARE(overlay->MainFrameUrl(), TChromium::ToUrl(TBrowserHost::LocalPage(QStringLiteral("loading.html"))).toString());
    QVERIFY(FBrowser->IsLoading());
    WaitIdle(FBrowser, Web("/tg/stats.html?overlay"));
    // Once the load has ended the overlay is detached again, as it was before the load.
    QCOMPARE(overlay->parentWidget(), nullptr);
}

void TestBrowserHost::errorPageAndRetry()
{
    const QString home = Web("/fw/");
    const QString errorPage = TChromium::ToUrl(TBrowserHost::LocalPage(QStringLiteral("error.html"))).toString();
    // Resets the devserver before this test sets its own fault; the GET counts below assume only
    // this test's requests.
    QVERIFY(FServer.Reset());
    // The first answer breaks off before any byte: the load fails.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/fw/")).Drop(0)));
    FBrowser->Load(home);
    WaitIdle(FBrowser, errorPage);
    // Although the error page is shown, DefaultUrl still holds the address that failed.
    QCOMPARE(FBrowser->DefaultUrl(), home);

    // "重新加载" on the error page goes back to the address that failed ...
    std::unique_ptr<QMenu> menu(FBrowser->BuildContextMenu());
    QVERIFY(menu && MenuItem(menu.get(), "重新加载"));
    MenuItem(menu.get(), "重新加载")->trigger();
    WaitIdle(FBrowser, home);
    // Two GETs: the dropped first answer and the retry that loaded the page.
    QCOMPARE(FServer.Requests(QStringLiteral("/fw/")).Count(QStringLiteral("GET")), 2);
    // ... elsewhere it reloads the page shown.
    std::unique_ptr<QMenu> again(FBrowser->BuildContextMenu());
    MenuItem(again.get(), "重新加载")->trigger();
    // A third GET shows that the reload asked the server again for the page shown.
    QTRY_COMPARE_WITH_TIMEOUT(FServer.Requests(QStringLiteral("/fw/")).Count(QStringLiteral("GET")), 3, LoadWait);
    WaitIdle(FBrowser, home);
}

void TestBrowserHost::homeItem()
{
    // The counts are checked right after each trigger without waiting, so the signal must be
    // emitted during the trigger call.
    QSignalSpy home(FHost.get(), &TBrowserHost::HomeRequested);
    std::unique_ptr<QMenu> menu(FBrowser->BuildContextMenu());
    QVERIFY(menu && MenuItem(menu.get(), "返回首页"));
    MenuItem(menu.get(), "返回首页")->trigger();
    QCOMPARE(home.count(), 1);
    // The overlay's own menu asks for home too.
    std::unique_ptr<QMenu> overlayMenu(FHost->FChrmTmp()->BuildContextMenu());
    MenuItem(overlayMenu.get(), "返回首页")->trigger();
    QCOMPARE(home.count(), 2);
}

int main(int argc, char *argv[])
{
    // Qt requires AA_ShareOpenGLContexts to be set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestBrowserHost t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_browserhost.moc"
