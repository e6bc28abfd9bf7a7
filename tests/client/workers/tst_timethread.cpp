// The periodic profile refresh against the development server.
#include "client/globals/GlobalVars_Unt.h"
#include "common/NetLimits.h"
#include "client/workers/UTimeThread.h"
#include "client/config/UserInfo.h"
#include "WorkerTestCase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>

class TestTimeThread : public WorkerTestCase {
    Q_OBJECT

protected:
    void Prepare() override { GUserInfo->Clear(); }

private slots:

    void signedOutSendsNothing()
    {
        TTimeThread worker;
        int shown = 0;
        worker.SetUserInfo(GUserInfo);
        worker.SetPeriod(100);
        worker.SetOnShowLoginInfo([&shown](TTimeThread *) { ++shown; });
        worker.Resume();
        // Several periods pass, one with a refresh asked for.
        QTest::qWait(600);
        worker.MakUpdate();
        QTest::qWait(600);
        QVERIFY(worker.StopAndWait(10000));
        QCOMPARE(shown, 0);
        QCOMPARE(FServer.RequestCount(), 0);
    }

    void refreshesRecordAndOnRequest()
    {
        GUserInfo->SetCID(QStringLiteral("10001"));
        TTimeThread worker;
        QList<qint64> shownAt;
        QElapsedTimer clock;
        clock.start();
        bool onWindowThread = true;
        worker.SetUserInfo(GUserInfo);
        worker.SetOnShowLoginInfo([&](TTimeThread *) {
            shownAt << clock.elapsed();
            onWindowThread = onWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        worker.Resume();

        // The first refresh comes at once and fills the record.
        QTRY_COMPARE_WITH_TIMEOUT(shownAt.size(), 1, 20000);
        QVERIFY(onWindowThread);
        QCOMPARE(GUserInfo->UserName(), QStringLiteral("demo"));
        QCOMPARE(GUserInfo->Company(), QStringLiteral("深圳市星河电子有限公司"));
        QCOMPARE(GUserInfo->ProjectState(), QStringLiteral("3"));
        QCOMPARE(GUserInfo->ProductCount(), 12);
        QCOMPARE(GUserInfo->Money(), 1380.5);
        QVERIFY(GUserInfo->IsCompanyFinish());

        // A refresh asked for during the 30 s wait comes at once; a failing
        // balance request leaves the balance alone while the rest updates.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/order/getusermoney")).Status(500).Always()));
        GUserInfo->SetMoney(-7);
        GUserInfo->SetCompany(QStringLiteral("旧公司"));
        QTest::qWait(300);
        const qint64 askedAt = clock.elapsed();
        worker.MakUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(shownAt.size(), 2, 20000);
        const qint64 took = shownAt.last() - askedAt;
        QVERIFY2(took * 10 < TTimeThread::DefaultPeriod, qPrintable(QStringLiteral("refresh took %1 ms").arg(took)));
        QCOMPARE(GUserInfo->Money(), -7.0);
        QCOMPARE(GUserInfo->Company(), QStringLiteral("深圳市星河电子有限公司"));

        // Stopping during the wait ends the worker at once.
        QElapsedTimer stop;
        stop.start();
        QVERIFY(worker.StopAndWait(20000));
        QVERIFY(stop.elapsed() * 10 < TTimeThread::DefaultPeriod);
    }

    void requestDuringRefreshGivesAnother()
    {
        GUserInfo->SetCID(QStringLiteral("10001"));
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/user")).Delay(300)));
        TTimeThread worker;
        int shown = 0;
        worker.SetUserInfo(GUserInfo);
        worker.SetOnShowLoginInfo([&shown](TTimeThread *) { ++shown; });
        worker.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/api/gzuser/user")) == 1, 10000);
        worker.MakUpdate(); // while the first refresh runs
        QTRY_COMPARE_WITH_TIMEOUT(shown, 2, 20000);
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/user")), 2);
    }

    // A profile request whose answer is held back ends at the stall limit:
    // the cycle goes on with the other requests and the panel is redrawn.
    void stalledRequestDoesNotHoldTheCycle()
    {
        NetLimits::SetForTests({2000, 200, 2000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        GUserInfo->SetCID(QStringLiteral("10001"));
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/user")).Always().Delay(10000)));
        TTimeThread worker;
        int shown = 0;
        worker.SetUserInfo(GUserInfo);
        worker.SetOnShowLoginInfo([&shown](TTimeThread *) { ++shown; });
        worker.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(shown >= 1, 15000);
        QVERIFY(GUserInfo->UserName().isEmpty()); // its request never got an answer
        QCOMPARE(GUserInfo->Company(), QStringLiteral("深圳市星河电子有限公司"));
        QCOMPARE(GUserInfo->ProductCount(), 12);
        QVERIFY(worker.StopAndWait(20000));
    }

    void stopBreaksOffHangingRequest()
    {
        GUserInfo->SetCID(QStringLiteral("10001"));
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/user")).Delay(20000)));
        TTimeThread worker;
        worker.SetUserInfo(GUserInfo);
        worker.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/api/gzuser/user")) == 1, 10000);
        QElapsedTimer stop;
        stop.start();
        QVERIFY(worker.StopAndWait(30000));
        // Well before the server would have answered.
        QVERIFY2(stop.elapsed() * 4 < 20000, qPrintable(QString::number(stop.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestTimeThread)
#include "tst_timethread.moc"
