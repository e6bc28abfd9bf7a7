// SPDX-License-Identifier: GPL-2.0-or-later
// The account operation runner against the development server: the sign-in
// sequence and its events, failures, abandoning, and runners that overlap.
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "common/NetLimits.h"
#include "client/workers/UInterThread.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"
#include "WorkerTestCase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

namespace {

// The result text the runner reports on success. refusalWordedAsSuccessSignsNobodyIn has the
// server send this same text with a refusal, so a test cannot use it alone to tell success.
const QString kSuccess = QStringLiteral("成功");

// Records a runner's events, in order, on the thread that raised them.
struct Recorder {
    // Note appends names in call order. Every test compares the whole list, so a missing, extra or
    // reordered callback fails the check, not just an absent "end".
    QStringList events;
    // Starts true and is ANDed on every Note, so one callback raised on any other thread leaves it
    // false for the rest of the test.
    bool onWindowThread = true;
    // IsStart is read inside OnBegin here and inside OnEnd below. fullSignIn expects true in both,
    // so the runner reports itself started for the whole span of its callbacks.
    bool isStartInBegin = false;
    bool isStartInEnd = false;
    // Copied out of the runner inside OnEnd, because the runner frees itself after OnEnd and
    // cannot be asked once the QPointer is null.
    QString result, company, tel, address, userId;
    bool succeeded = false;
    // The shared record's CID and SPTicket as they stood while OnActiveTicket ran. This shows the
    // tickets were stored before the callback, not after it.
    QString cidAtTicket, ticketAtTicket;

    // Gives the runner GUserInfo as the record it fills and installs the three callbacks. Each
    // test calls it right after construction and before starting an operation, so OnBegin cannot
    // fire before its hook exists.
    void Hook(TInterThread *r)
    {
        r->SetUserInfo(GUserInfo);
        r->SetOnBegin([this](TInterThread *s) {
            Note(QStringLiteral("begin"));
            isStartInBegin = s->IsStart();
        });
        r->SetOnActiveTicket([this](TInterThread *) {
            Note(QStringLiteral("ticket"));
            cidAtTicket = GUserInfo->CID();
            ticketAtTicket = GUserInfo->SPTicket();
        });
        r->SetOnEnd([this](TInterThread *s) {
            Note(QStringLiteral("end"));
            isStartInEnd = s->IsStart();
            result = s->ReturnResult();
            succeeded = s->Succeeded();
            company = s->Company();
            tel = s->Tel();
            address = s->Address();
            userId = s->UserID();
        });
    }
    void Note(const QString &e)
    {
        events << e;
        // The current thread is compared with the application's main thread; runner callbacks are
        // expected there.
        onWindowThread = onWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
};

} // namespace

// Each test creates a TInterThread, hooks a Recorder and starts one operation. It then waits for
// the QPointer to go null, which is the runner deleting itself. Outcomes are checked in the
// recorded events, GUserInfo, and FServer's per-path request counts.
class TestInterThread : public WorkerTestCase {
    Q_OBJECT

protected:
    // Emptying GUserInfo means a test's check of an empty CID does not depend on a sign-in left
    // over by an earlier test.
    void Prepare() override { GUserInfo->Clear(); }

private slots:

    void fullSignIn()
    {
        Recorder rec;
        // The test never deletes the runner. The QPointer turns null when the runner frees itself,
        // and every test waits on that as its sign of completion.
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        // An empty return means Login accepted the job; the events arrive later on the main
        // thread.
        QCOMPARE(runner->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true), QString());
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000); // frees itself after OnEnd

        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("ticket"), QStringLiteral("end")}));
        QVERIFY(rec.onWindowThread);
        QVERIFY(rec.isStartInBegin);
        QVERIFY(rec.isStartInEnd);
        QCOMPARE(rec.result, kSuccess);
        QVERIFY(rec.succeeded);
        // The tickets were in the record when OnActiveTicket ran.
        QCOMPARE(rec.cidAtTicket, QStringLiteral("10001"));
        QVERIFY(!rec.ticketAtTicket.isEmpty());

        QCOMPARE(GUserInfo->CID(), QStringLiteral("10001"));
        QCOMPARE(GUserInfo->UserID(), QStringLiteral("0"));
        QCOMPARE(GUserInfo->UserName(), QStringLiteral("demo"));
        QCOMPARE(GUserInfo->Password(), QStringLiteral("demo1234"));
        QVERIFY(!GUserInfo->Token().isEmpty());
        QCOMPARE(GUserInfo->RealName(), QStringLiteral("张伟"));
        QCOMPARE(GUserInfo->Company(), QStringLiteral("深圳市星河电子有限公司"));
        QCOMPARE(GUserInfo->AgentCompany(), QStringLiteral("杭州启航网络科技有限公司"));
        QCOMPARE(GUserInfo->ProjectState(), QStringLiteral("3"));
        QCOMPARE(GUserInfo->Money(), 1380.5);
        QCOMPARE(GUserInfo->FreezeMoney(), 200.0);
        QCOMPARE(GUserInfo->ProductCount(), 12);
        QVERIFY(GUserInfo->IsCompanyFinish());
        // All six tickets are collected so the loop can require each one to be non-empty, with the
        // whole record printed on failure.
        const QStringList tickets = {GUserInfo->TGTicket(),     GUserInfo->SPTicket(),   GUserInfo->TGWS_Ticket(),
                                     GUserInfo->USERWS_Ticket(), GUserInfo->BBWS_Ticket(), GUserInfo->WTLQ_Ticket()};
        for (const QString &t : tickets)
            QVERIFY2(!t.isEmpty(), qPrintable(GUserInfo->PrintClass()));
        // A set drops duplicates, so six distinct tickets give 6 == 6. If two tickets were equal,
        // the set would have 5 and the check would fail.
        QCOMPARE(QSet<QString>(tickets.begin(), tickets.end()).size(), tickets.size());
    }

    void wrongPasswordLeavesRecord()
    {
        // A non-empty field makes the before/after comparison catch a Clear of the record, not
        // only an overwrite of it.
        GUserInfo->SetCompany(QStringLiteral("未变"));
        const QString before = GUserInfo->PrintClass();
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        runner->Login(QStringLiteral("demo"), QStringLiteral("wrong-password"), true);
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);

        // There is no "ticket" event, and the ticket endpoint count stays 0: a refused password
        // stops before any ticket is requested.
        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("end")}));
        QCOMPARE(rec.result, QStringLiteral("密码错误"));
        QCOMPARE(GUserInfo->PrintClass(), before);
        QCOMPARE(FServer.RequestCount(QStringLiteral("/sso/v1/tickets")), 0);
    }

    // A server that refuses the sign-in in the words of a success signs
    // nobody in: the outcome is the flag, the text is only shown.
    void refusalWordedAsSuccessSignsNobodyIn()
    {
        // The account port's tokenlogin answer is replaced by one with status 200 whose "s" is 0
        // and whose "r" is the success text.
        QVERIFY(FServer.SetAnswer(FServer.AccountPort(), QStringLiteral("/api/gzuser/tokenlogin"), 200,
                                  QStringLiteral("{\"s\":0,\"r\":\"成功\"}"), 3));
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        runner->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);
        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("end")}));
        QCOMPARE(rec.result, kSuccess);
        // The result text equals kSuccess, yet Succeeded is false. The flag follows "s", and no
        // profile or ticket request follows.
        QVERIFY(!rec.succeeded);
        QVERIFY(GUserInfo->CID().isEmpty());
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/clientuser")), 0);
        QCOMPARE(FServer.RequestCount(QStringLiteral("/sso/v1/tickets")), 0);
    }

    // Over a live session: that session ends (OnSessionReady) only once the new
    // one is complete, just before it takes the record; a sign-in whose profile
    // fails leaves the live session as it is and asks for no tickets.
    void liveSessionEndsOnlyAtTheHandOver_data()
    {
        QTest::addColumn<bool>("profileFails");
        QTest::newRow("complete") << false;
        QTest::newRow("profile fails") << true;
    }
    void liveSessionEndsOnlyAtTheHandOver()
    {
        QFETCH(bool, profileFails);
        // A live session is set up: CID 10006 and ticket ST-live. Each row checks when, or
        // whether, the runner replaces it.
        GUserInfo->SetCID(QStringLiteral("10006"));
        GUserInfo->SetUserName(QStringLiteral("growing"));
        GUserInfo->SetSPTicket(QStringLiteral("ST-live"));
        const QString before = GUserInfo->PrintClass();
        // Always makes every clientuser request answer 503, so retries cannot get a profile
        // through either.
        if (profileFails)
            QVERIFY(FServer.SetFault(
                DevServerProcess::Fault(QStringLiteral("/api/gzuser/clientuser")).Status(503).Always()));
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        QString cidAtReady, ticketAtReady;
        // The lambda captures locals by reference. This holds because the test waits for the
        // runner to be gone before it returns.
        runner->SetOnSessionReady([&](TInterThread *) {
            rec.Note(QStringLiteral("ready"));
            cidAtReady = GUserInfo->CID();
            ticketAtReady = GUserInfo->SPTicket();
        });
        runner->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);
        QVERIFY(rec.onWindowThread);
        // When the profile fails, there is no "ready" and no "ticket" event, the record prints the
        // same as before, and no ticket is requested.
        if (profileFails) {
            QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("end")}));
            QVERIFY(!rec.succeeded);
            QCOMPARE(GUserInfo->PrintClass(), before);
            QCOMPARE(GUserInfo->SPTicket(), QStringLiteral("ST-live"));
            QCOMPARE(FServer.RequestCount(QStringLiteral("/sso/v1/tickets")), 0);
            return;
        }
        // "ready" comes before "ticket". At "ready" the record still holds 10006/ST-live; at
        // "ticket" it holds 10001 and a new ticket.
        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("ready"), QStringLiteral("ticket"),
                                          QStringLiteral("end")}));
        QVERIFY(rec.succeeded);
        QCOMPARE(cidAtReady, QStringLiteral("10006"));
        QCOMPARE(ticketAtReady, QStringLiteral("ST-live"));
        QCOMPARE(rec.cidAtTicket, QStringLiteral("10001"));
        QVERIFY(rec.ticketAtTicket.startsWith(QStringLiteral("ST-")) && rec.ticketAtTicket != QStringLiteral("ST-live"));
        QCOMPARE(GUserInfo->UserName(), QStringLiteral("demo"));
    }

    void failingProductCountClearsRecord()
    {
        // Every product-count request answers 500. The failure comes after the tickets, so it
        // tests the cleanup after a sign-in that had already stored tickets.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/wss/InterFace-getProductCount.html")).Status(500).Always()));
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        runner->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);

        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("ticket"), QStringLiteral("end")}));
        QCOMPARE(rec.cidAtTicket, QStringLiteral("10001")); // signed in when the tickets arrived
        QCOMPARE(rec.result, QStringLiteral("失败"));         // the product count's own text
        // Three requests to the one path show the product count was tried three times before the
        // sign-in gave up.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/wss/InterFace-getProductCount.html")), 3);
        QVERIFY(GUserInfo->CID().isEmpty());
        QVERIFY(GUserInfo->SPTicket().isEmpty());
        // -1 is the product count of a cleared record. The failure wipes the CID and tickets that
        // were stored at "ticket".
        QCOMPARE(GUserInfo->ProductCount(), -1);
    }

    void detachedStoppedRunnerReportsNothing()
    {
        // The sign-in request hangs on the server; the caller gives up.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/tokenlogin")).Delay(3000)));
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        runner->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        // Waiting for the server to see the request makes sure StopJob lands while the answer is
        // held back, not before the request was sent.
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/api/gzuser/tokenlogin")) == 1, 10000);
        // OnEnd is cleared before the stop, so events stays {"begin"} whether or not the runner
        // still reaches its end.
        runner->SetOnEnd(nullptr);
        runner->StopJob();
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);

        QCOMPARE(rec.events, QStringList({QStringLiteral("begin")}));
        QVERIFY(GUserInfo->CID().isEmpty());
        // Nothing more was asked after the stop: no retry of the sign-in, no tickets.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/tokenlogin")), 1);
        QCOMPARE(FServer.RequestCount(QStringLiteral("/sso/v1/tickets")), 0);
    }

    // A StopJob while the ticket service hangs ends the sign-in at once
    // (ticket requests are broken off too), with OnEnd and nobody signed in.
    void stopDuringTicketsEndsSignIn()
    {
        const QString tickets = QStringLiteral("/sso/v1/tickets");
        // Every ticket request is held for 10000 ms, which is longer than QTRY_VERIFY's default
        // 5000 ms wait below. An "end" seen in time therefore comes from StopJob, not from the
        // ticket answer.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(tickets).Always().Delay(10000)));
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        runner->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(tickets) == 1, 10000);
        runner->StopJob();
        QTRY_VERIFY(rec.events.contains(QStringLiteral("end")));
        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("end")}));
        QVERIFY(rec.result != kSuccess);
        QVERIFY(GUserInfo->CID().isEmpty());
        QTRY_VERIFY(runner.isNull());
        // The count stays at 1: after the stop, no further ticket request was sent.
        QCOMPARE(FServer.RequestCount(tickets), 1);
    }

    // A service that holds its answers back: the sign-in ends at the stall
    // limit of its requests with the sign-in's own failure text.
    void stalledSignInEnds()
    {
        // Test limits are set for this test. The scope guard restores them on every exit,
        // including the early return of a failed QVERIFY.
        NetLimits::SetForTests({2000, 200, 2000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/tokenlogin")).Always().Delay(10000)));
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        runner->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        // Every tokenlogin answer is held for 10000 ms, so the runner can only end within 15000 ms
        // if each request is ended by its stall limit.
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 15000);
        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("end")}));
        QCOMPARE(rec.result, QStringLiteral("其他错误"));
        // Three tokenlogin requests: each attempt ended at the stall limit, and the runner gave up
        // after the third.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/tokenlogin")), 3);
    }

    // Another thread's client asks for the recharge address while a sign-in
    // runs on GInterface: no handle is shared (the thread sanitizer watches
    // this one).
    void windowClientBesideSignIn()
    {
        // The client lives on the test thread and has its own address, apart from the GInterface
        // the sign-in uses.
        TKXInterface window(GConfig->UserUrl());
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/tokenlogin")).Delay(500)));
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        runner->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        // A gettime request at the server shows the runner is already working before the window
        // client starts calling.
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/api/customer/user/gettime")) >= 1, 10000);
        int addresses = 0;
        // The loop keeps calling while the runner is alive and makes at least three calls. This
        // ensures some calls overlap the sign-in even if it ends quickly.
        while (!runner.isNull() || addresses < 3) {
            const QString url = window.GetChargeUrl();
            QVERIFY2(url.startsWith(FServer.RechargeBase() + QStringLiteral("/recharge?customerId=")), qPrintable(url));
            ++addresses;
            // Callbacks are raised on this thread. Without this call, this busy loop would keep
            // them waiting.
            QCoreApplication::processEvents(); // the runner's events
        }
        QCOMPARE(rec.result, kSuccess);
        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("ticket"), QStringLiteral("end")}));
    }

    void stoppedWaitingRunnerLeavesOthersAlone()
    {
        // A sign-in holds GInterface (slow answer); a second runner waits for
        // it and is abandoned meanwhile: the sign-in still succeeds.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/tokenlogin")).Delay(1500)));
        Recorder first, second;
        QPointer<TInterThread> login = new TInterThread;
        first.Hook(login);
        login->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/api/gzuser/tokenlogin")) == 1, 10000);

        QPointer<TInterThread> waiting = new TInterThread;
        second.Hook(waiting);
        waiting->CheckAgent(QStringLiteral("8001"));
        // The second runner has begun and is waiting for its turn when the stop is issued.
        QTRY_COMPARE_WITH_TIMEOUT(second.events, QStringList({QStringLiteral("begin")}), 10000);
        waiting->SetOnEnd(nullptr);
        waiting->StopJob();

        QTRY_VERIFY_WITH_TIMEOUT(login.isNull() && waiting.isNull(), 30000);
        QCOMPARE(first.events, QStringList({QStringLiteral("begin"), QStringLiteral("ticket"), QStringLiteral("end")}));
        QCOMPARE(first.result, kSuccess);
        QCOMPARE(second.events, QStringList({QStringLiteral("begin")}));
        // No agent check reached the server: the stopped runner was dropped before it got its
        // turn.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/agent/user/agentCustomer/check")), 0);
    }

    void overlappingRunnersTakeTurns()
    {
        // The 500 ms delay keeps the sign-in busy, so the agent check, started right after it,
        // must wait for its turn.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/tokenlogin")).Delay(500)));
        Recorder a, b;
        QPointer<TInterThread> login = new TInterThread;
        QPointer<TInterThread> agent = new TInterThread;
        a.Hook(login);
        b.Hook(agent);
        login->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        agent->CheckAgent(QStringLiteral("8002"));
        QTRY_VERIFY_WITH_TIMEOUT(login.isNull() && agent.isNull(), 30000);

        QCOMPARE(a.result, kSuccess);
        QCOMPARE(GUserInfo->CID(), QStringLiteral("10001"));
        QCOMPARE(GUserInfo->ProductCount(), 12);
        QCOMPARE(b.result, kSuccess);
        QCOMPARE(b.company, QStringLiteral("广州云帆电子商务服务有限公司"));
        QCOMPARE(b.tel, QStringLiteral("020-38825678"));

        // The agent check ran wholly before or wholly after the sign-in's requests.
        const QList<DevServerProcess::Request> all = FServer.Requests().requests;
        // Positions are indices into the server's request log. firstLogin and lastLogin span every
        // request that is neither the check nor gettime, so gettime counts for neither side.
        int check = -1, firstLogin = -1, lastLogin = -1;
        for (int i = 0; i < all.size(); ++i) {
            const QString &path = all.at(i).path;
            if (path == QLatin1String("/api/agent/user/agentCustomer/check"))
                check = i;
            else if (path != QLatin1String("/api/customer/user/gettime")) {
                if (firstLogin < 0)
                    firstLogin = i;
                lastLogin = i;
            }
        }
        // If either side was never seen, its index stays -1 and would pass the order check
        // trivially.
        QVERIFY(check >= 0 && firstLogin >= 0);
        // Example: with sign-in requests at indices 0..5, a check at 6 passes and a check at 3
        // fails.
        QVERIFY2(check < firstLogin || check > lastLogin, "the two operations' requests interleaved");
    }

    // The columns are: operation name, its arguments in call order, the expected result text, and
    // the expected company ("" when the operation reports none).
    void operations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("company");
        QTest::newRow("free name") << "checkname" << QStringList{QStringLiteral("brandnew01")} << kSuccess << "";
        QTest::newRow("taken name") << "checkname" << QStringList{QStringLiteral("demo")} << "用户名已存在"
                                    << "";
        QTest::newRow("agent") << "checkagent" << QStringList{QStringLiteral("8003")} << kSuccess
                               << "义乌商通外贸服务中心";
        QTest::newRow("no agent") << "checkagent" << QStringList{QStringLiteral("9999")} << "服务商不存在"
                                  << "";
        QTest::newRow("bind") << "bindagent" << QStringList{QStringLiteral("8004"), QStringLiteral("10002")} << kSuccess
                              << "苏州智联企业服务有限公司";
        QTest::newRow("password") << "changepwd"
                                  << QStringList{QStringLiteral("10003"), QStringLiteral("demo1234"),
                                                 QStringLiteral("secret99")}
                                  << kSuccess << "";
        QTest::newRow("old password wrong")
            << "changepwd"
            << QStringList{QStringLiteral("10003"), QStringLiteral("nope1234"), QStringLiteral("secret99")}
            << "原密码错误"
            << "";
        QTest::newRow("register") << "reg"
                                  << QStringList{QStringLiteral("brandnew02"), QStringLiteral("secret99"),
                                                 QStringLiteral("n@example.org"), QStringLiteral("8001")}
                                  << kSuccess << "";
    }

    void operations()
    {
        QFETCH(QString, op);
        QFETCH(QStringList, args);
        QFETCH(QString, result);
        QFETCH(QString, company);
        Recorder rec;
        QPointer<TInterThread> runner = new TInterThread;
        rec.Hook(runner);
        // The final else sends "reg" and any other name to Reg, which takes four arguments.
        if (op == QLatin1String("checkname"))
            runner->CheckUserName(args[0]);
        else if (op == QLatin1String("checkagent"))
            runner->CheckAgent(args[0]);
        else if (op == QLatin1String("bindagent"))
            runner->BindAgent(args[0], args[1]);
        else if (op == QLatin1String("changepwd"))
            runner->ChangePwd(args[0], args[1], args[2]);
        else
            runner->Reg(args[0], args[1], args[2], args[3]);
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);
        // None of these operations raises a ticket event, unlike a successful sign-in.
        QCOMPARE(rec.events, QStringList({QStringLiteral("begin"), QStringLiteral("end")}));
        QCOMPARE(rec.result, result);
        QCOMPARE(rec.company, company);
        // Only a registration is checked for a returned user ID.
        if (op == QLatin1String("reg"))
            QVERIFY(!rec.userId.isEmpty());
        QVERIFY(GUserInfo->CID().isEmpty()); // only a sign-in touches the record
    }
};

QTEST_GUILESS_MAIN(TestInterThread)
#include "tst_interthread.moc"
