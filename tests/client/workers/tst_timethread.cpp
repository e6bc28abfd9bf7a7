// SPDX-License-Identifier: GPL-2.0-or-later
// The periodic profile refresh against the development server.
#include "client/globals/GlobalVars_Unt.h"
#include "common/NetLimits.h"
#include "client/workers/UTimeThread.h"
#include "client/config/UserInfo.h"
#include "WorkerTestCase.h"

#include <QCoreApplication>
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
        // Nothing to wait for: no request is what should happen. Several
        // periods pass, one with a refresh asked for.
        QTest::qWait(6 * 100);
        worker.MakUpdate();
        QTest::qWait(6 * 100);
        QVERIFY(worker.StopAndWait(10000));
        QCOMPARE(shown, 0);
        QCOMPARE(FServer.RequestCount(), 0);
    }

    void refreshesRecordAndOnRequest()
    {
        GUserInfo->SetCID(QStringLiteral("10001"));
        TTimeThread worker;
        // A period longer than the test: every refresh after the first is one
        // asked for, and only Stop ends the wait between them.
        worker.SetPeriod(60 * 60000);
        int shown = 0;
        bool onWindowThread = true;
        worker.SetUserInfo(GUserInfo);
        worker.SetOnShowLoginInfo([&](TTimeThread *) {
            ++shown;
            onWindowThread = onWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        worker.Resume();

        // The first refresh comes at once and fills the record.
        QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 20000);
        QVERIFY(onWindowThread);
        QCOMPARE(GUserInfo->UserName(), QStringLiteral("demo"));
        QCOMPARE(GUserInfo->Company(), QStringLiteral("深圳市星河电子有限公司"));
        QCOMPARE(GUserInfo->ProjectState(), QStringLiteral("3"));
        QCOMPARE(GUserInfo->ProductCount(), 12);
        QCOMPARE(GUserInfo->Money(), 1380.5);
        QVERIFY(GUserInfo->IsCompanyFinish());

        // A refresh asked for during the wait comes at once; a failing
        // balance request leaves the balance alone while the rest updates.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/order/getusermoney")).Status(500).Always()));
        GUserInfo->SetMoney(-7);
        GUserInfo->SetCompany(QStringLiteral("旧公司"));
        worker.MakUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(shown, 2, 20000);
        QCOMPARE(GUserInfo->Money(), -7.0);
        QCOMPARE(GUserInfo->Company(), QStringLiteral("深圳市星河电子有限公司"));

        // Stopping during the wait ends the worker.
        QVERIFY(worker.StopAndWait(20000));
        QCOMPARE(shown, 2);
    }

    // The record tells of what a refresh changed, and only of that: a refresh
    // that brings the same values wakes nobody on the window thread.
    void refreshTellsOnlyWhatChanged()
    {
        GUserInfo->SetCID(QStringLiteral("10001"));
        QSignalSpy changed(GUserInfo->Notifier(), &TSessionNotifier::Changed);
        TTimeThread worker;
        worker.SetPeriod(60 * 60000);
        int shown = 0;
        worker.SetUserInfo(GUserInfo);
        // Queued after the refresh's own changes: when it has run, so have they.
        worker.SetOnShowLoginInfo([&shown](TTimeThread *) { ++shown; });
        worker.Resume();
        QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 20000);
        QVERIFY(changed.count() >= 1); // the profile filled the record
        QCOMPARE(GUserInfo->Company(), QStringLiteral("深圳市星河电子有限公司"));

        changed.clear();
        worker.MakUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(shown, 2, 20000);
        QCOMPARE(changed.count(), 0);

        GUserInfo->SetCompany(QStringLiteral("旧公司"));
        QTRY_COMPARE(changed.count(), 1);
        changed.clear();
        worker.MakUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(shown, 3, 20000);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(GUserInfo->Company(), QStringLiteral("深圳市星河电子有限公司"));
        QVERIFY(worker.StopAndWait(-1));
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

    // Stop breaks off a request whose answer is held back: the server holds
    // it for minutes and the time limits are raised above that, so the
    // worker can only end through Stop.
    void stopBreaksOffHangingRequest()
    {
        NetLimits::SetForTests({NetLimits::ConnectTimeoutMs, 10 * 60000, 10 * 60000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        GUserInfo->SetCID(QStringLiteral("10001"));
        const QString path = QStringLiteral("/api/gzuser/user");
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(path).Delay(2 * 60000)));
        TTimeThread worker;
        worker.SetUserInfo(GUserInfo);
        worker.Resume();
        QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(path), 1, 10000);
        QVERIFY(worker.StopAndWait(30000));
        QVERIFY(GUserInfo->UserName().isEmpty()); // its answer never came
    }
};

QTEST_GUILESS_MAIN(TestTimeThread)
#include "tst_timethread.moc"
