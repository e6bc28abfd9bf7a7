// SPDX-License-Identifier: GPL-2.0-or-later
// The notice poller against the development server's notice service.
#include "client/globals/GlobalVars_Unt.h"
#include "common/NetLimits.h"
#include "client/workers/NoticeThread.h"
#include "client/config/UserInfo.h"
#include "WorkerTestCase.h"

#include <QCoreApplication>
#include <QtTest>

namespace {

struct Notice {
    QString content, url;
    bool hide = false;
    bool operator==(const Notice &o) const { return content == o.content && url == o.url && hide == o.hide; }
};

char *toString(const Notice &n)
{
    return QTest::toString(QStringLiteral("(%1|%2|%3)").arg(n.content, n.url).arg(n.hide));
}

// An account that the seed has no messages for.
const QString kCid = QStringLiteral("20001");
const QString kUser = QStringLiteral("测试 user&x");

} // namespace

class TestNoticeThread : public WorkerTestCase {
    Q_OBJECT

protected:
    void Prepare() override
    {
        GUserInfo->Clear();
        GUserInfo->SetCID(kCid);
        GUserInfo->SetUserName(kUser);
        FNotices.clear();
        FOnWindowThread = true;
        FPollBase = 0;
        FPollBase = Polls();
        FWorker = std::make_unique<TNoticeThread>(QStringLiteral("2.1.0.5"));
        FWorker->SetStartDelay(0);
        FWorker->SetPollInterval(200);
        FWorker->SetOnNotice([this](TNoticeThread *, const QString &content, const QString &url, bool hide) {
            FNotices << Notice{content, url, hide};
            FOnWindowThread = FOnWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }

private slots:
    void cleanup()
    {
        QVERIFY(FWorker->StopAndWait(20000));
        FWorker.reset();
    }

    void messagesOfOneAnswer()
    {
        Push({{QStringLiteral("content"), QStringLiteral("第一条")},
              {QStringLiteral("link"), QStringLiteral("http://example.org/a?x=1&y=2")},
              {QStringLiteral("is_hide"), QStringLiteral("1")}});
        Push({{QStringLiteral("link"), QStringLiteral("http://example.org/nothing")},
              {QStringLiteral("is_hide"), QStringLiteral("1")}}); // no content: skipped
        Push({{QStringLiteral("content"), QStringLiteral("第三条 <b>")},
              {QStringLiteral("is_hide"), QStringLiteral("2")}}); // stays until closed
        Push({{QStringLiteral("content"), QStringLiteral("第四条")},
              {QStringLiteral("is_hide"), QStringLiteral("abc")}});
        FWorker->Resume();
        QTRY_COMPARE_WITH_TIMEOUT(FNotices.size(), 3, 10000);
        QCOMPARE(FNotices[0], (Notice{QStringLiteral("第一条"), QStringLiteral("http://example.org/a?x=1&y=2"), true}));
        QCOMPARE(FNotices[1], (Notice{QStringLiteral("第三条 <b>"), QString(), false}));
        QCOMPARE(FNotices[2], (Notice{QStringLiteral("第四条"), QString(), false}));
        QVERIFY(FOnWindowThread);
        // Each message once: two more polls later (the first one's answer has
        // been handled before the second is sent) there are still three.
        const int polls = Polls();
        QTRY_VERIFY_WITH_TIMEOUT(Polls() >= polls + 2, 10000);
        QCOMPARE(FNotices.size(), 3);

        // The request's values arrive percent-encoded and intact.
        const QStringList targets = Targets();
        QVERIFY(!targets.isEmpty());
        const QString expected = QStringLiteral("/notice//getUnMessage?olmId=20001&guid=%1&username=%2&ver=2.1.0.5")
                                     .arg(GMachineId, QString::fromLatin1(QUrl::toPercentEncoding(kUser)));
        QCOMPARE(targets.first(), expected);
        QVERIFY(targets.first().contains(QLatin1String("username=%E6%B5%8B%E8%AF%95%20user%26x&")));
    }

    void errorStatusGivesEmptyNotice()
    {
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/notice//getUnMessage")).Status(503)));
        FWorker->Resume();
        QTRY_COMPARE_WITH_TIMEOUT(FNotices.size(), 1, 10000);
        QCOMPARE(FNotices[0], (Notice{QString(), QString(), false}));
        Push({{QStringLiteral("content"), QStringLiteral("恢复")}});
        QTRY_COMPARE_WITH_TIMEOUT(FNotices.size(), 2, 10000);
        QCOMPARE(FNotices[1].content, QStringLiteral("恢复"));
    }

    void pollerSurvivesFailedPoll_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dropped connection") << "drop";
        QTest::newRow("not XML") << "garbage";
        QTest::newRow("empty answer") << "empty";
    }
    void pollerSurvivesFailedPoll()
    {
        QFETCH(QString, kind);
        int failedPolls = 0;
        if (kind == QLatin1String("drop")) {
            QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/notice//getUnMessage")).Drop(20).Count(2)));
            failedPolls = 2;
        } else {
            const QString body = kind == QLatin1String("garbage") ? QStringLiteral("<html><p>维护中") : QString();
            QVERIFY(WebPost(QStringLiteral("/notice/_raw"),
                            {{QStringLiteral("olmId"), kCid}, {QStringLiteral("body"), body}}));
            failedPolls = 1;
        }
        FWorker->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(Polls() > failedPolls, 10000);
        QVERIFY(FNotices.isEmpty());
        Push({{QStringLiteral("content"), QStringLiteral("仍在接收")}});
        QTRY_COMPARE_WITH_TIMEOUT(FNotices.size(), 1, 10000);
        QCOMPARE(FNotices[0].content, QStringLiteral("仍在接收"));
    }

    void nothingWhileSignedOut()
    {
        GUserInfo->Clear();
        Push({{QStringLiteral("content"), QStringLiteral("不应出现")}});
        FWorker->Resume();
        // Nothing to wait for: no poll is what should happen. Four poll
        // intervals give a signed-out poller every chance to ask.
        QTest::qWait(4 * 200);
        QCOMPARE(Polls(), 0);
        QVERIFY(FNotices.isEmpty());
        // Signing in starts the polls.
        GUserInfo->SetCID(kCid);
        GUserInfo->SetUserName(kUser);
        QTRY_COMPARE_WITH_TIMEOUT(FNotices.size(), 1, 10000);
    }

    // Polls whose answer is held back end at the stall limit, and the poller
    // keeps polling: the next answer's message arrives.
    void pollerSurvivesStalledPolls()
    {
        NetLimits::SetForTests({2000, 200, 2000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        const QString path = QStringLiteral("/notice//getUnMessage");
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(path).Count(2).Delay(10000)));
        Push({{QStringLiteral("content"), QStringLiteral("挂起之后")}});
        FWorker->Resume();
        QTRY_COMPARE_WITH_TIMEOUT(FNotices.size(), 1, 10000);
        QCOMPARE(FNotices[0].content, QStringLiteral("挂起之后"));
        QVERIFY(FServer.RequestCount(path) >= 3); // two held back, then the answer
    }

    // Stop breaks off a poll whose answer is held back: the server holds it
    // for minutes and the time limits are raised above that, so the worker
    // can only end through Stop.
    void stopBreaksOffHangingPoll()
    {
        NetLimits::SetForTests({NetLimits::ConnectTimeoutMs, 10 * 60000, 10 * 60000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        const QString path = QStringLiteral("/notice//getUnMessage");
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(path).Delay(2 * 60000)));
        FWorker->Resume();
        // (The core notes the request before holding it back.)
        QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(path), 1, 10000);
        QVERIFY(FWorker->StopAndWait(30000));
        QCOMPARE(FServer.RequestCount(path), 1);
        QVERIFY(FNotices.isEmpty());
    }

private:
    void Push(const QList<QPair<QString, QString>> &fields)
    {
        QList<QPair<QString, QString>> all = fields;
        all << qMakePair(QStringLiteral("olmId"), kCid);
        QVERIFY(WebPost(QStringLiteral("/notice/_push"), all));
    }
    // The targets of the polls of this test, as the server received them.
    QStringList Targets()
    {
        return QString::fromUtf8(WebGet(QStringLiteral("/notice/_requests")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .mid(FPollBase);
    }
    int Polls() { return int(Targets().size()); }
    std::unique_ptr<TNoticeThread> FWorker;
    QList<Notice> FNotices;
    bool FOnWindowThread = true;
    int FPollBase = 0;
};

QTEST_GUILESS_MAIN(TestNoticeThread)
#include "tst_noticethread.moc"
