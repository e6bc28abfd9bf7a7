// SPDX-License-Identifier: GPL-2.0-or-later
#include "Base_Thread.h"

#include "Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <deque>
#include <set>

namespace {

// Calls waiting to run on the window thread. A worker in Synchronize waits on
// its request until the window thread has run it or the queue was closed.
struct SyncRequest {
    std::function<void()> fn;
    bool running = false; // taken by the window thread
    bool done = false;
};

struct SyncQueue {
    std::mutex lock;
    std::condition_variable cond;
    std::deque<SyncRequest *> pending;
    bool closed = false;
};

SyncQueue &Queue()
{
    static SyncQueue q;
    return q;
}

struct Registry {
    std::mutex lock;
    std::set<TBaseThread *> live;
};

Registry &Workers()
{
    static Registry r;
    return r;
}

bool OnWindowThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void TEvent::SetEvent()
{
    std::lock_guard g(FLock);
    FSignalled = true;
    FCond.notify_all();
}

void TEvent::ResetEvent()
{
    std::lock_guard g(FLock);
    FSignalled = false;
}

bool TEvent::IsSet() const
{
    std::lock_guard g(FLock);
    return FSignalled;
}

bool TEvent::WaitFor(int ms)
{
    std::unique_lock g(FLock);
    if (ms < 0) {
        FCond.wait(g, [this] { return FSignalled; });
        return true;
    }
    return FCond.wait_for(g, std::chrono::milliseconds(ms), [this] { return FSignalled; });
}

TBaseThread::TBaseThread(bool createSuspended, int iExitTimeout, QObject *parent)
    : QThread(parent), FExitTimeout(iExitTimeout)
{
    {
        std::lock_guard g(Workers().lock);
        Workers().live.insert(this);
    }
    // A worker that frees itself is deleted on the thread that owns the object
    // once its thread has ended.
    connect(this, &QThread::finished, this, [this] {
        if (FreeOnTerminate())
            deleteLater();
    });
    if (!createSuspended) {
        // Not from here: the thread would run the job of an object whose derived
        // part is still being constructed.
        FStartPending.store(true);
        QMetaObject::invokeMethod(this, [this] {
            if (FStartPending.exchange(false))
                Resume();
        }, Qt::QueuedConnection);
    }
}

TBaseThread::~TBaseThread()
{
    {
        std::lock_guard g(Workers().lock);
        Workers().live.erase(this);
    }
    // Derived workers stop and join in their own destructors; this is the last
    // guard against destroying a running thread.
    if (isRunning()) {
        FTerminated.store(true);
        WaitFor(-1);
    }
}

void TBaseThread::Resume()
{
    FStartPending.store(false);
    if (FStarted.exchange(true))
        return;
    start();
}

void TBaseThread::Terminate()
{
    FTerminated.store(true, std::memory_order_release);
    std::lock_guard g(FStopJobLock);
    if (FThreadTerminate)
        FThreadTerminate->SetEvent();
}

void TBaseThread::Stop()
{
    Terminate();
    if (FExistThread.load()) {
        std::lock_guard g(FStopJobLock);
        // Checked again under the lock: DoneJob clears it while holding the lock.
        if (FExistThread.load())
            StopJob();
    }
}

bool TBaseThread::WaitFor(int timeoutMs)
{
    if (QThread::currentThread() == this)
        return false;
    if (FStartPending.exchange(false))
        Resume();
    if (!FStarted.load())
        return true;
    QElapsedTimer timer;
    timer.start();
    const bool pump = OnWindowThread();
    while (!wait(QDeadlineTimer(pump ? 10 : 100))) {
        if (pump)
            CheckSynchronize();
        if (timeoutMs >= 0 && timer.elapsed() >= timeoutMs)
            return false;
    }
    if (pump)
        CheckSynchronize();
    return true;
}

bool TBaseThread::StopAndWait(int timeoutMs)
{
    Stop();
    return WaitFor(timeoutMs);
}

void TBaseThread::StartWork()
{
    FBeginTime.store(QDateTime::currentMSecsSinceEpoch());
    FWorking.store(true);
}

void TBaseThread::StopWork()
{
    FWorking.store(false);
}

QDateTime TBaseThread::BeginTime() const
{
    const qint64 ms = FBeginTime.load();
    return ms ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
}

void TBaseThread::Delay(int value)
{
    int counter = 0;
    while (!Terminated() && counter <= value) {
        QThread::msleep(100);
        counter += 100;
    }
}

void TBaseThread::run()
{
    if (Terminated())
        return;
    FExistThread.store(true);
    try {
        InitJob();
    } catch (const std::exception &e) {
        AddLog(QStringLiteral("init job:") + QString::fromUtf8(e.what()), QStringLiteral("TBaseThread"), 0);
    } catch (...) {
        AddLog(QStringLiteral("init job:"), QStringLiteral("TBaseThread"), 0);
    }
    try {
        DoJob();
    } catch (...) {
        // An exception that escapes the job ends the worker unreported.
    }
    try {
        DoneJob();
    } catch (...) {
    }
    FExistThread.store(false);
}

void TBaseThread::InitJob()
{
    std::lock_guard g(FStopJobLock);
    FThreadTerminate = std::make_unique<TEvent>();
    if (Terminated())
        FThreadTerminate->SetEvent();
}

void TBaseThread::DoneJob()
{
    std::lock_guard g(FStopJobLock);
    FThreadTerminate.reset();
}

void TBaseThread::ReportJobException()
{
    FException = std::current_exception();
    try {
        if (FException) {
            try {
                std::rethrow_exception(FException);
            } catch (const EAbort &) {
                FException = nullptr;
            } catch (...) {
            }
        }
        if (FException)
            Synchronize([this] { LogJobException(); });
    } catch (...) {
        FException = nullptr;
        throw;
    }
    FException = nullptr;
}

void TBaseThread::LogJobException()
{
    try {
        if (!FException)
            return;
        try {
            std::rethrow_exception(FException);
        } catch (const std::exception &e) {
            AddLog(QString::fromUtf8(e.what()), QStringLiteral("TBaseThread"), 0);
        } catch (...) {
            AddLog(QStringLiteral("unknown exception"), QStringLiteral("TBaseThread"), 0);
        }
    } catch (...) {
    }
}

bool TBaseThread::Synchronize(const std::function<void()> &fn)
{
    if (OnWindowThread()) {
        fn();
        return true;
    }
    QCoreApplication *app = QCoreApplication::instance();
    SyncQueue &q = Queue();
    SyncRequest req{fn, false};
    {
        std::lock_guard g(q.lock);
        if (q.closed || !app)
            return false;
        q.pending.push_back(&req);
    }
    QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    std::unique_lock g(q.lock);
    // A request the window thread has taken lives here on this stack until the
    // window thread is done with it, closed queue or not.
    q.cond.wait(g, [&] { return req.done || (q.closed && !req.running); });
    if (!req.done) {
        // Released by CloseSynchronize: take the request back, it never ran.
        for (auto it = q.pending.begin(); it != q.pending.end(); ++it) {
            if (*it == &req) {
                q.pending.erase(it);
                break;
            }
        }
    }
    return req.done;
}

void TBaseThread::CheckSynchronize()
{
    if (!OnWindowThread())
        return;
    SyncQueue &q = Queue();
    for (;;) {
        SyncRequest *req = nullptr;
        {
            std::lock_guard g(q.lock);
            if (q.pending.empty())
                return;
            req = q.pending.front();
            q.pending.pop_front();
            req->running = true;
        }
        try {
            req->fn();
        } catch (...) {
            // Handlers on the window thread swallow their exceptions.
        }
        std::lock_guard g(q.lock);
        req->done = true;
        q.cond.notify_all();
    }
}

void TBaseThread::CloseSynchronize()
{
    SyncQueue &q = Queue();
    std::lock_guard g(q.lock);
    q.closed = true;
    q.cond.notify_all();
}

void TBaseThread::ReopenSynchronize()
{
    SyncQueue &q = Queue();
    std::lock_guard g(q.lock);
    q.closed = false;
}

bool TBaseThread::ShutdownAll(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Guarded pointers: the address of a freed worker may be taken by a new one.
    std::vector<QPointer<TBaseThread>> workers;
    // The calls run while waiting may start further workers: those are stopped too.
    for (;;) {
        std::vector<QPointer<TBaseThread>> fresh;
        {
            std::lock_guard g(Workers().lock);
            for (TBaseThread *t : Workers().live)
                if (std::none_of(workers.begin(), workers.end(), [t](const QPointer<TBaseThread> &w) { return w == t; }))
                    fresh.emplace_back(t);
        }
        if (fresh.empty())
            break;
        for (auto &w : fresh)
            if (w)
                w->Stop();
        for (auto &w : fresh) {
            if (!w)
                continue;
            const int left = timeoutMs < 0 ? -1 : int(std::max<qint64>(0, timeoutMs - timer.elapsed()));
            w->WaitFor(left);
        }
        workers.insert(workers.end(), fresh.begin(), fresh.end());
    }
    bool allEnded = true;
    for (auto &w : workers) {
        if (!w || !w->isRunning())
            continue;
        allEnded = false;
        AddLog(QStringLiteral("worker still running at exit: ") + QString::fromLatin1(w->metaObject()->className())
                   + QStringLiteral(" (line ") + QString::number(w->CodeLine()) + QLatin1Char(')'),
               QStringLiteral("TBaseThread"), 0);
    }
    // Free the finished workers that free themselves; their deferred delete
    // would otherwise never run once the event loop has ended.
    for (auto &w : workers) {
        if (w && w->FreeOnTerminate() && w->isFinished())
            delete w.data();
    }
    return allEnded;
}

int TBaseThread::LiveCount()
{
    std::lock_guard g(Workers().lock);
    return int(Workers().live.size());
}
