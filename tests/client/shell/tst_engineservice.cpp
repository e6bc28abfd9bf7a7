// SPDX-License-Identifier: GPL-2.0-or-later
// The engine service call against a private devserver: the answer's text
// arrives by a signal while the window thread goes on, a failed request gives
// an empty text, and a part that goes while its request runs reports nothing.

#include "client/shell/EngineService.h"

#include "common/Base_Thread.h"

#include "tests/support/DevServerProcess.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestEngineService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(FServer.Start(), qPrintable(FServer.Error())); }
    void cleanupTestCase() { TBaseThread::ShutdownAll(); }
    void init() { QVERIFY(FServer.Reset()); }

    void answer_data()
    {
        QTest::addColumn<int>("status"); // 0: the page as it is
        QTest::newRow("page") << 0;
        QTest::newRow("server error") << 500;
        QTest::newRow("not found") << 404;
    }

    void answer()
    {
        QFETCH(int, status);
        const QString url = FServer.WebBase() + QStringLiteral("/www/");
        QByteArray body;
        QCOMPARE(DevServerProcess::Get(url, &body), 200L);
        QVERIFY(!body.isEmpty());
        if (status)
            QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/www/")).Status(status)));
        TEngineService service;
        QSignalSpy ready(&service, &TEngineService::HttpTextReady);
        service.CallDuzIzovHttp(url);
        // The call has returned before the answer: the window thread goes on.
        QCOMPARE(ready.count(), 0);
        QCOMPARE(service.Running(), 1);
        QVERIFY(ready.wait(30000));
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(0).toString(), url);
        QCOMPARE(ready.at(0).at(1).toString(), status ? QString() : QString::fromUtf8(body));
        QCOMPARE(service.Running(), 0);
    }

    void goneWhileRunning()
    {
        // The workers of the cases before have ended (each frees itself after its report).
        QTRY_COMPARE_WITH_TIMEOUT(TBaseThread::LiveCount(), 0, 30000);
        const int before = TBaseThread::LiveCount();
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/www/")).Delay(2000)));
        auto service = std::make_unique<TEngineService>();
        int reports = 0;
        connect(service.get(), &TEngineService::HttpTextReady, this, [&reports] { ++reports; });
        service->CallDuzIzovHttp(FServer.WebBase() + QStringLiteral("/www/"));
        QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/www/")), 1, 30000);
        // The request is broken off; the worker ends on its own and reaches nothing.
        service.reset();
        QTRY_COMPARE_WITH_TIMEOUT(TBaseThread::LiveCount(), before, 30000);
        QCOMPARE(reports, 0);
    }

private:
    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
};

QTEST_MAIN(TestEngineService)
#include "tst_engineservice.moc"
