// SPDX-License-Identifier: GPL-2.0-or-later
// Worker life cycle: what runs, in which order, on which thread, and how it ends.
#include "common/Base_Thread.h"
#include "common/Log.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

class Recorder : public TBaseThread {
public:
    explicit Recorder(bool failInit = false, int work = 0)
        : TBaseThread(true, 5), failInit(failInit), work(work) {}
    ~Recorder() override { StopAndWait(); }

    std::vector<QString> Steps() const
    {
        std::lock_guard g(lock);
        return steps;
    }
    std::atomic<int> stopJobCalls{0};
    std::atomic<bool> inJob{false};
    std::atomic<bool> release{false};
    std::atomic<bool> syncRanOnWindowThread{false};
    std::atomic<bool> syncResult{false};
    bool doSync = false;
    bool throwInJob = false;

protected:
    void InitJob() override
    {
        TBaseThread::InitJob();
        Add(QStringLiteral("init"));
        if (failInit)
            throw std::runtime_error("no resources");
    }
    void DoJob() override
    {
        Add(QStringLiteral("job"));
        inJob = true;
        if (doSync) {
            QThread *worker = QThread::currentThread();
            syncResult = Synchronize([this, worker] {
                syncRanOnWindowThread = QThread::currentThread() != worker
                    && QThread::currentThread() == QCoreApplication::instance()->thread();
            });
        }
        if (throwInJob)
            throw std::runtime_error("job failed");
        while (work > 0 && !release && !Terminated())
            QThread::msleep(5);
    }
    void DoneJob() override
    {
        Add(QStringLiteral("done"));
        TBaseThread::DoneJob();
    }
    void StopJob() override { ++stopJobCalls; }

private:
    void Add(const QString &s)
    {
        std::lock_guard g(lock);
        steps.push_back(s);
    }
    mutable std::mutex lock;
    std::vector<QString> steps;
    bool failInit;
    int work;
};

class DelayWorker : public TBaseThread {
public:
    explicit DelayWorker(int value) : TBaseThread(true, 5), value(value) {}
    ~DelayWorker() override { StopAndWait(); }
    std::atomic<qint64> elapsed{-1};
    std::atomic<bool> started{false};

protected:
    void DoJob() override
    {
        QElapsedTimer t;
        t.start();
        started = true;
        Delay(value);
        elapsed = t.elapsed();
    }
    void StopJob() override {}

private:
    int value;
};

class SelfFreeing : public TBaseThread {
public:
    explicit SelfFreeing(std::atomic<int> *destroyed) : TBaseThread(true, 5), destroyed(destroyed)
    {
        SetFreeOnTerminate(true);
    }
    ~SelfFreeing() override { ++*destroyed; }

protected:
    void DoJob() override { QThread::msleep(20); }
    void StopJob() override {}

private:
    std::atomic<int> *destroyed;
};

// Created running: its job reads what the derived constructor sets after the base
// constructor has returned (the pause widens the window a too early start would hit).
class Eager : public TBaseThread {
public:
    Eager() : TBaseThread(false, 5)
    {
        QThread::msleep(50);
        ready = true;
    }
    ~Eager() override { StopAndWait(); }
    std::atomic<bool> sawReady{false};

protected:
    void DoJob() override { sawReady = ready.load(); }
    void StopJob() override {}

private:
    std::atomic<bool> ready{false};
};

// Ignores stops until released: a worker hanging where nothing can break it off.
// Queues calls to the window thread and goes on without waiting for them.
class Poster : public TBaseThread {
public:
    Poster() : TBaseThread(true, 5) {}
    ~Poster() override { StopAndWait(); }
    std::vector<QString> ran; // window thread only
    std::atomic<bool> ranOnWindowThread{true};
    std::atomic<bool> accepted{false};
    bool owned = false;

protected:
    void DoJob() override
    {
        bool all = true;
        for (const char *name : {"a", "b", "c"}) {
            const QString n = QString::fromLatin1(name);
            all = Queue([this, n] {
                ranOnWindowThread = ranOnWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
                ran.push_back(n);
            }, owned ? this : nullptr) && all;
        }
        accepted = all;
    }
    void StopJob() override {}
};

// Waits with WaitWake (no limit) and counts how often it was woken.
class Sleeper : public TBaseThread {
public:
    Sleeper() : TBaseThread(true, 5) {}
    ~Sleeper() override { StopAndWait(); }
    std::atomic<int> wakes{0};
    std::atomic<bool> waiting{false};

protected:
    void DoJob() override
    {
        while (!Terminated()) {
            waiting = true;
            WaitWake(-1);
            waiting = false;
            if (!Terminated())
                ++wakes;
        }
    }
    void StopJob() override {}
};

class Stubborn : public TBaseThread {
public:
    Stubborn() : TBaseThread(true, 5) {}
    ~Stubborn() override { StopAndWait(); }
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};

protected:
    void DoJob() override
    {
        started = true;
        while (!release)
            QThread::msleep(5);
    }
    void StopJob() override {}
};

QString TodayLog1()
{
    return EventLog::Folder() + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG1");
}

} // namespace

class TstBaseThread : public QObject {
    Q_OBJECT
private slots:
    void init() { QFile::remove(TodayLog1()); }

    void runsStepsInOrderOnWorkerThread()
    {
        Recorder w;
        w.doSync = true;
        w.Resume();
        QVERIFY(w.WaitFor(-1));
        QCOMPARE(w.Steps(), (std::vector<QString>{QStringLiteral("init"), QStringLiteral("job"), QStringLiteral("done")}));
        QVERIFY(w.syncResult.load());
        QVERIFY(w.syncRanOnWindowThread.load());
        QVERIFY(!w.ExistThread());
    }

    void terminateBeforeStartRunsNothing()
    {
        Recorder w;
        w.Terminate();
        w.Resume();
        QVERIFY(w.WaitFor(-1));
        QVERIFY(w.Steps().empty());
        QVERIFY(!w.Active());
    }

    void initFailureIsLoggedAndJobStillRuns()
    {
        Recorder w(true);
        w.Resume();
        QVERIFY(w.WaitFor(-1));
        QCOMPARE(w.Steps(), (std::vector<QString>{QStringLiteral("init"), QStringLiteral("job"), QStringLiteral("done")}));
        const QStringList lines = EventLog::ReadFile(TodayLog1());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("[TBaseThread][0]:init job:no resources[#End#]")), qPrintable(lines[0]));
    }

    void jobExceptionStillRunsDoneJob()
    {
        Recorder w;
        w.throwInJob = true;
        w.Resume();
        QVERIFY(w.WaitFor(-1));
        QCOMPARE(w.Steps(), (std::vector<QString>{QStringLiteral("init"), QStringLiteral("job"), QStringLiteral("done")}));
        QVERIFY(!w.ExistThread());
        QVERIFY(EventLog::ReadFile(TodayLog1()).isEmpty());
    }

    void stopCallsStopJobOnlyWhileThreadExists()
    {
        Recorder before(false, 1);
        before.Stop(); // not started: only terminates
        QCOMPARE(before.stopJobCalls.load(), 0);
        QVERIFY(before.Terminated());

        Recorder running(false, 1);
        running.Resume();
        QTRY_VERIFY(running.inJob.load());
        running.Stop();
        QCOMPARE(running.stopJobCalls.load(), 1);
        QVERIFY(running.WaitFor(-1));

        running.Stop(); // finished: only terminates
        QCOMPARE(running.stopJobCalls.load(), 1);
    }

    void terminateWithoutEventOnlySetsFlag()
    {
        Recorder w;
        QVERIFY(!w.Terminated());
        w.Terminate();
        QVERIFY(w.Terminated());
    }

    void delaySleepsInSteps()
    {
        // 250 ms sleeps three steps (300 ms); 0 sleeps one step; a sleep never
        // ends before its steps have passed. (How long they take beyond that
        // is the machine's business.)
        DelayWorker once(0), three(250);
        once.Resume();
        three.Resume();
        QVERIFY(once.WaitFor(-1));
        QVERIFY(three.WaitFor(-1));
        QVERIFY2(once.elapsed >= 95, qPrintable(QString::number(once.elapsed)));
        QVERIFY2(three.elapsed >= 295, qPrintable(QString::number(three.elapsed)));
        DelayWorker none(-1);
        none.Resume();
        QVERIFY(none.WaitFor(-1));
        QVERIFY(none.elapsed >= 0);
    }

    // A delay longer than any test ends on Terminate: the worker ends at all.
    void delayEndsEarlyOnTerminate()
    {
        DelayWorker w(60 * 60000);
        w.Resume();
        QTRY_VERIFY(w.started.load());
        w.Terminate();
        QVERIFY(w.WaitFor(20000));
        QVERIFY(w.elapsed >= 0);
    }

    void reportJobExceptionSkipsAbort()
    {
        struct Reporter : TBaseThread {
            Reporter() : TBaseThread(true, 5) {}
            ~Reporter() override { StopAndWait(); }
            bool abort = false;
            void DoJob() override
            {
                try {
                    if (abort)
                        throw EAbort();
                    throw std::runtime_error("disk full");
                } catch (...) {
                    ReportJobException();
                }
            }
            void StopJob() override {}
        };
        Reporter aborting;
        aborting.abort = true;
        aborting.Resume();
        QVERIFY(aborting.WaitFor(-1));
        QVERIFY(EventLog::ReadFile(TodayLog1()).isEmpty());

        Reporter failing;
        failing.Resume();
        QVERIFY(failing.WaitFor(-1));
        const QStringList lines = EventLog::ReadFile(TodayLog1());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(QStringLiteral("[TBaseThread][0]:disk full[#End#]")));
    }

    void synchronizeIsRefusedAfterClose()
    {
        Recorder w;
        w.doSync = true;
        TBaseThread::CloseSynchronize();
        w.Resume();
        QVERIFY(w.WaitFor(-1));
        TBaseThread::ReopenSynchronize();
        QVERIFY(!w.syncResult.load());
        QVERIFY(!w.syncRanOnWindowThread.load());
    }

    // Closing the queue while the window thread runs a worker's call: the worker
    // stays inside Synchronize (its request is on its stack) until the call is done.
    void closeWhileCallRuns()
    {
        struct Caller : TBaseThread {
            Caller() : TBaseThread(true, 5) {}
            ~Caller() override { StopAndWait(); }
            std::atomic<bool> returned{false};
            std::atomic<bool> result{false};
            std::atomic<bool> returnedDuringCall{false};
            void DoJob() override
            {
                result = Synchronize([this] {
                    CloseSynchronize();
                    // Long enough for a released worker to leave and free its request.
                    for (int i = 0; i < 40; ++i) {
                        QThread::msleep(5);
                        if (returned)
                            returnedDuringCall = true;
                    }
                });
                returned = true;
            }
            void StopJob() override {}
        } w;
        w.Resume();
        QVERIFY(w.WaitFor(-1));
        TBaseThread::ReopenSynchronize();
        QVERIFY(w.returned.load());
        QVERIFY(!w.returnedDuringCall.load());
        QVERIFY(w.result.load()); // the call ran to its end
    }

    // Queue does not wait: the worker has ended before the window thread ran
    // any of its calls, which then run there in the order made.
    void queuedCallsRunLaterInOrder()
    {
        Poster w;
        w.Resume();
        QVERIFY(w.wait()); // the thread's end, without running the window's events
        QVERIFY(w.accepted.load());
        QVERIFY(w.ran.empty());
        QTRY_COMPARE(w.ran.size(), size_t(3));
        QCOMPARE(w.ran, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QVERIFY(w.ranOnWindowThread.load());
    }

    // The calls a worker queued for itself go with it when it is destroyed
    // before they ran; calls queued while the program ends are refused.
    void queuedCallsOfAGoneWorkerAndAfterCloseAreDropped()
    {
        {
            auto *w = new Poster;
            w->owned = true;
            w->Resume();
            QVERIFY(w->wait());
            QVERIFY(w->accepted.load());
            QVERIFY(w->ran.empty());
            delete w; // a call of it running now would use the freed worker (ASan)
        }
        bool marker = false;
        QVERIFY(TBaseThread::Queue([&marker] { marker = true; }));
        QTRY_VERIFY(marker); // the queue has run everything before it: nothing of the gone worker

        bool late = false;
        QVERIFY(TBaseThread::Queue([&late] { late = true; }));
        TBaseThread::CloseSynchronize(); // drops it
        QVERIFY(!TBaseThread::Queue([&late] { late = true; }));
        TBaseThread::ReopenSynchronize();
        marker = false;
        QVERIFY(TBaseThread::Queue([&marker] { marker = true; }));
        QTRY_VERIFY(marker);
        QVERIFY(!late);
    }

    // A worker waiting without limit wakes for each Wake (also one made before
    // it waits) and ends at once when stopped.
    void waitWakeEndsOnWakeAndOnStop()
    {
        Sleeper w;
        w.Wake(); // before the thread runs: its first wait returns at once
        w.Resume();
        QTRY_COMPARE(w.wakes.load(), 1);
        QTRY_VERIFY(w.waiting.load());
        w.Wake();
        QTRY_COMPARE(w.wakes.load(), 2);
        QTRY_VERIFY(w.waiting.load());
        QVERIFY(w.StopAndWait(-1));
        QCOMPARE(w.wakes.load(), 2);
    }

    void createdRunningStartsWhenComplete()
    {
        {
            Eager w; // started by the event loop
            QTRY_VERIFY(w.isFinished());
            QVERIFY(w.sawReady.load());
        }
        Eager w; // started by the wait
        QVERIFY(w.WaitFor(-1));
        QVERIFY(w.isFinished());
        QVERIFY(w.sawReady.load());
    }

    // A worker that does not end is reported and neither freed nor waited for
    // without limit; the caller learns that it must keep what the worker uses.
    void shutdownLeavesHangingWorkerAlive()
    {
        const int before = TBaseThread::LiveCount();
        auto *hanging = new Stubborn;
        hanging->SetFreeOnTerminate(true);
        hanging->Resume();
        QTRY_VERIFY(hanging->started.load());
        QVERIFY(!TBaseThread::ShutdownAll(200));
        QVERIFY(hanging->isRunning());
        QCOMPARE(TBaseThread::LiveCount(), before + 1);
        QTRY_VERIFY(EventLog::ReadFile(TodayLog1()).join(QLatin1Char('\n')).contains(QStringLiteral("still running")));
        hanging->release = true;
        QVERIFY(TBaseThread::ShutdownAll(-1));
        QCOMPARE(TBaseThread::LiveCount(), before); // freed once it ended
    }

    void selfFreeingWorkersAreFreedAtShutdown()
    {
        std::atomic<int> destroyed{0};
        const int before = TBaseThread::LiveCount();
        for (int i = 0; i < 3; ++i)
            (new SelfFreeing(&destroyed))->Resume();
        QVERIFY(TBaseThread::ShutdownAll());
        QCOMPARE(destroyed.load(), 3);
        QCOMPARE(TBaseThread::LiveCount(), before);
    }
};

QTEST_MAIN(TstBaseThread)
#include "tst_basethread.moc"
