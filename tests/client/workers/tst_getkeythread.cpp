// SPDX-License-Identifier: GPL-2.0-or-later
// Keyword look-ups against the development server's portal.
#include "client/globals/GlobalVars_Unt.h"
#include "common/NetLimits.h"
#include "client/workers/UGetKeyThread.h"
#include "client/workers/UrlEncode.h"
#include "WorkerTestCase.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtTest>

// Runs TGetKeyThread against the fixture's devserver portal, and checks its encoding and random
// helpers. Each worker is made with new and given a host under WebBase, a keyword and callbacks,
// then started with Resume. The test waits until its QPointer goes null, which means the worker
// object is gone, and then checks what the callbacks captured. The server's request log and fault
// settings, reset before each test, show how many attempts reached the portal and which query was
// sent.
class TestGetKeyThread : public WorkerTestCase {
    Q_OBJECT

private slots:

    void keywordEncoding_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("sent");
        QTest::newRow("blank and ampersand") << "a b&c" << "a%20b&c";
        QTest::newRow("chinese") << "连衣裙" << "%E8%BF%9E%E8%A1%A3%E8%A3%99";
        // These characters pass through unencoded; '&' and '=' are among them, so they can split
        // the query.
        QTest::newRow("kept as they are") << "=+?/~-_.!$'(),;:@" << "=+?/~-_.!$'(),;:@";
        // Each unsafe byte becomes an uppercase %XX.
        QTest::newRow("unsafe characters") << "*<>#%\"{}|\\^[]`" << "%2A%3C%3E%23%25%22%7B%7D%7C%5C%5E%5B%5D%60";
        QTest::newRow("controls") << QStringLiteral("a\tb\nc") << "a%09b%0Ac";
        // A code point outside the basic plane becomes its four UTF-8 bytes, not two encoded
        // surrogates.
        QTest::newRow("surrogate pair") << QStringLiteral("A\U0001F600") << "A%F0%9F%98%80";
        QTest::newRow("latin-1") << QStringLiteral("caf\u00e9") << "caf%C3%A9";
    }
    void keywordEncoding()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, sent);
        QCOMPARE(ParamsEncode(keyword), sent);
    }

    void lookUp_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("sentKeyword");
        QTest::addColumn<QString>("code");
        QTest::newRow("chinese") << "连衣裙" << "%E8%BF%9E%E8%A1%A3%E8%A3%99" << "succ";
        QTest::newRow("blank") << "LED灯 " << "LED%E7%81%AF%20" << "succ";
        QTest::newRow("ampersand") << "R&D" << "R&D" << "succ"; // the portal sees "R" and a stray "D"
        QTest::newRow("no match") << "zzzz" << "zzzz" << "none";
    }
    void lookUp()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, sentKeyword);
        QFETCH(QString, code);
        QStringList events;
        QString answer;
        bool onWindowThread = true;
        QPointer<TGetKeyThread> worker = new TGetKeyThread;
        // The default host is checked before SetHost replaces it with this server's portal.
        QCOMPARE(worker->Host(), QStringLiteral("http://127.0.0.1:7093/portal/")); // test mode default
        worker->SetHost(FServer.WebBase() + QStringLiteral("/portal/"));
        worker->SetKeyword(keyword);
        auto note = [&](const QString &e) {
            events << e;
            // Stays true only if every callback runs on the application's main thread.
            onWindowThread = onWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        worker->SetOnBegin([&](TGetKeyThread *) { note(QStringLiteral("begin")); });
        worker->SetOnEnd([&](TGetKeyThread *s, const QString &result) {
            note(QStringLiteral("end"));
            answer = result;
            // A failed comparison returns only from the lambda, but QtTest still records the
            // failure.
            QCOMPARE(s->ReturnResult(), result);
            QCOMPARE(s->Keyword(), keyword);
        });
        worker->Resume();
        // The wait keeps processing events, so callbacks queued to the main thread can run.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 20000);
        QCOMPARE(events, QStringList({QStringLiteral("begin"), QStringLiteral("end")}));
        QVERIFY(onWindowThread);

        const QJsonObject json = QJsonDocument::fromJson(answer.toUtf8()).object();
        QCOMPARE(json.value(QStringLiteral("Code")).toString(), code);
        if (code == QLatin1String("succ")) {
            const QJsonArray data = json.value(QStringLiteral("data")).toArray();
            QVERIFY(!data.isEmpty());
            // Each entry must contain the trimmed keyword; for example "LED灯 " is looked for as
            // "LED灯".
            for (const QJsonValue &v : data)
                QVERIFY(v.toObject().value(QStringLiteral("keywords")).toString().contains(keyword.trimmed()));
        }

        // One request target per line; the last one is this look-up's final request.
        const QStringList targets = QString::fromUtf8(WebGet(QStringLiteral("/portal/_requests")))
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!targets.isEmpty());
        // The hl value is the placeholder text left unfilled, and r must be four characters drawn
        // from 0-9 and A-Y, as randomText checks.
        const QRegularExpression re(QStringLiteral("^/portal/getautokeywords\\.php\\?hl=\\{\\$AcceptLanguage\\}&keywords=(.*)&r=([0-9A-Y]{4})$"));
        const auto m = re.match(targets.last());
        QVERIFY2(m.hasMatch(), qPrintable(targets.last()));
        QCOMPARE(m.captured(1), sentKeyword);
    }

    void fourAttempts_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("answered");
        QTest::newRow("third attempt answers") << 2 << true;
        QTest::newRow("all four fail") << 4 << false;
    }
    void fourAttempts()
    {
        QFETCH(int, failures);
        QFETCH(bool, answered);
        // The first `failures` requests answer 500, and later ones are served normally.
        QVERIFY(FServer.SetFault(
            DevServerProcess::Fault(QStringLiteral("/portal/getautokeywords.php")).Status(500).Count(failures)));
        QString answer = QStringLiteral("unset");
        QPointer<TGetKeyThread> worker = new TGetKeyThread;
        worker->SetHost(FServer.WebBase() + QStringLiteral("/portal/"));
        worker->SetKeyword(QStringLiteral("手机"));
        worker->SetOnEnd([&](TGetKeyThread *, const QString &result) { answer = result; });
        worker->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 20000);
        QCOMPARE(!answer.isEmpty(), answered);
        // With 2 failures the third attempt answers, so 3 requests; with 4 failures the worker
        // stops after 4 and gives an empty answer.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/portal/getautokeywords.php")), answered ? failures + 1 : 4);
    }

    // A suggestion service that holds its answers back: every attempt ends
    // at the stall limit, the look-up ends with an empty answer.
    void stalledLookUpEnds()
    {
        // The limits are restored by the scope guard even when a check returns early.
        NetLimits::SetForTests({2000, 200, 2000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        const QString path = QStringLiteral("/portal/getautokeywords.php");
        // Every answer is held back, yet the worker still logs four attempts and ends.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(path).Always().Delay(10000)));
        QString answer = QStringLiteral("unset");
        QPointer<TGetKeyThread> worker = new TGetKeyThread;
        worker->SetHost(FServer.WebBase() + QStringLiteral("/portal/"));
        worker->SetKeyword(QStringLiteral("手机"));
        worker->SetOnEnd([&](TGetKeyThread *, const QString &result) { answer = result; });
        worker->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 15000);
        QVERIFY(answer.isEmpty());
        QCOMPARE(FServer.RequestCount(path), 4);
    }

    void randomText()
    {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString r = TGetKeyThread::RandomText();
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-Y]{4}$")).match(r).hasMatch(), qPrintable(r));
            seen << r;
        }
        // Four characters from 35 give 1,500,625 values, so 200 draws should almost never repeat;
        // a weak generator would fall below 150.
        QVERIFY(seen.size() > 150);
    }

    void searchPage()
    {
        const QString url = TGetKeyThread::SearchPageUrl(FServer.WebBase() + QStringLiteral("/portal/"),
                                                         QStringLiteral("LED灯 & 轴承"));
        // Here the blank becomes %20 and '&' becomes %26, unlike ParamsEncode, which keeps '&'.
        QCOMPARE(url, FServer.WebBase() + QStringLiteral("/portal/search.htm?q=LED%E7%81%AF%20%26%20%E8%BD%B4%E6%89%BF"));
        QByteArray page;
        QCOMPARE(DevServerProcess::Get(url, &page), 200L);
        // The page shows the keyword back, with '&' escaped as HTML.
        QVERIFY(QString::fromUtf8(page).contains(QStringLiteral("LED灯 &amp; 轴承")));
    }
};

QTEST_GUILESS_MAIN(TestGetKeyThread)
#include "tst_getkeythread.moc"
