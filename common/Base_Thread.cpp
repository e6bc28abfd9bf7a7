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

// Calls waiting to run on the window thread, in the order made. A worker in
// Synchronize waits on its request until the window thread has run it or the
// queue was closed; a queued call (Queue) is owned by the queue.
struct SyncRequest {
    std::function<void()> fn;
    bool running = false; // taken by the window thread
    bool done = false;
};

struct SyncEntry {
    SyncRequest *request = nullptr;   // a Synchronize call
    std::function<void()> fn;         // else a queued call
    const TBaseThread *owner = nullptr; // of a queued call, when it has one
};

struct SyncQueue {
    std::mutex lock;
    std::condition_variable cond;
    std::deque<SyncEntry> pending;
    // The owner of the queued call running on the window thread.
    const TBaseThread *runningOwner = nullptr;
    bool closed = false;
};

SyncQueue &Calls()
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
    {
        // Its queued calls that have not run go with it (freed outside the
        // lock); one running on the window thread while this is destroyed
        // elsewhere is waited for.
        std::deque<SyncEntry> dropped;
        SyncQueue &q = Calls();
        std::unique_lock g(q.lock);
        for (auto it = q.pending.begin(); it != q.pending.end();) {
            if (!it->request && it->owner == this) {
                dropped.push_back(std::move(*it));
                it = q.pending.erase(it);
            } else {
                ++it;
            }
        }
        if (!OnWindowThread())
            q.cond.wait(g, [&] { return q.runningOwner != this; });
        g.unlock();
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
    {
        std::lock_guard w(FWakeLock);
        FWakeCond.notify_all();
    }
    std::lock_guard g(FStopJobLock);
    if (FThreadTerminate)
        FThreadTerminate->SetEvent();
}

void TBaseThread::Wake()
{
    std::lock_guard w(FWakeLock);
    FWoken = true;
    FWakeCond.notify_all();
}

bool TBaseThread::WaitWake(int ms)
{
    std::unique_lock w(FWakeLock);
    const auto ready = [this] { return FWoken || Terminated(); };
    bool woken;
    if (ms < 0) {
        FWakeCond.wait(w, ready);
        woken = true;
    } else {
        woken = FWakeCond.wait_for(w, std::chrono::milliseconds(ms), ready);
    }
    FWoken = false;
    return woken;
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
    if (value < 0)
        return;
    // As long as the former 100 ms steps: while the count was <= value.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds((value / 100 + 1) * 100);
    std::unique_lock w(FWakeLock);
    FWakeCond.wait_until(w, until, [this] { return Terminated(); });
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
    SyncQueue &q = Calls();
    SyncRequest req{fn, false};
    {
        std::lock_guard g(q.lock);
        if (q.closed || !app)
            return false;
        q.pending.push_back(SyncEntry{&req, {}, nullptr});
    }
    QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    std::unique_lock g(q.lock);
    // A request the window thread has taken lives here on this stack until the
    // window thread is done with it, closed queue or not.
    q.cond.wait(g, [&] { return req.done || (q.closed && !req.running); });
    if (!req.done) {
        // Released by CloseSynchronize: take the request back, it never ran.
        for (auto it = q.pending.begin(); it != q.pending.end(); ++it) {
            if (it->request == &req) {
                q.pending.erase(it);
                break;
            }
        }
    }
    return req.done;
}

bool TBaseThread::Queue(std::function<void()> fn, const TBaseThread *owner)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!fn || !app)
        return false;
    SyncQueue &q = Calls();
    {
        std::lock_guard g(q.lock);
        if (q.closed)
            return false;
        q.pending.push_back(SyncEntry{nullptr, std::move(fn), owner});
    }
    QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    return true;
}

void TBaseThread::CheckSynchronize()
{
    if (!OnWindowThread())
        return;
    SyncQueue &q = Calls();
    for (;;) {
        SyncEntry entry;
        {
            std::lock_guard g(q.lock);
            if (q.pending.empty())
                return;
            entry = std::move(q.pending.front());
            q.pending.pop_front();
            if (entry.request)
                entry.request->running = true;
            else
                q.runningOwner = entry.owner;
        }
        try {
            if (entry.request)
                entry.request->fn();
            else
                entry.fn();
        } catch (...) {
            // Handlers on the window thread swallow their exceptions.
        }
        // A queued call's captures go before its owner may be destroyed.
        entry.fn = nullptr;
        std::lock_guard g(q.lock);
        if (entry.request)
            entry.request->done = true;
        else
            q.runningOwner = nullptr;
        q.cond.notify_all();
    }
}

void TBaseThread::CloseSynchronize()
{
    SyncQueue &q = Calls();
    std::deque<SyncEntry> dropped;
    {
        std::lock_guard g(q.lock);
        q.closed = true;
        // Queued calls that have not run are dropped (outside the lock: their
        // captures may be anything); waiting Synchronize calls are released.
        for (auto it = q.pending.begin(); it != q.pending.end();) {
            if (it->request) {
                ++it;
            } else {
                dropped.push_back(std::move(*it));
                it = q.pending.erase(it);
            }
        }
        q.cond.notify_all();
    }
}

void TBaseThread::ReopenSynchronize()
{
    SyncQueue &q = Calls();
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
