// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Base of every background worker. A worker's life is InitJob -> DoJob -> DoneJob
// on its own thread; it reports to the window thread only through Synchronize
// (waiting for the call) or Queue (not waiting), and waits with WaitWake or
// Delay, which a stop ends at once.

#include <QDateTime>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

// The silent exception: ends a job without being reported.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

// A manual-reset event, initially not signalled.
class TEvent {
public:
    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // Waits up to ms milliseconds (negative: forever); true when signalled.
    bool WaitFor(int ms);

private:
    mutable std::mutex FLock;
    std::condition_variable FCond;
    bool FSignalled = false;
};

class TBaseThread : public QThread {
    Q_OBJECT
public:
    // A worker not created suspended starts once its derived object is complete:
    // from the creating thread's event loop, or at the first WaitFor/StopAndWait.
    TBaseThread(bool createSuspended, int iExitTimeout, QObject *parent = nullptr);
    ~TBaseThread() override;

    // Starts a thread created suspended (does nothing once started).
    void Resume();
    // Sets Terminated and signals the terminate event when it exists. Any thread.
    virtual void Terminate();
    // Terminate, then StopJob under the stop lock while the job exists. Does not wait.
    void Stop();
    // Owner's shutdown: Stop, then wait until the thread has ended, running the
    // Synchronize calls it makes meanwhile. Window thread (or a thread no worker
    // synchronises with). Returns false when timeoutMs (>= 0) passed first.
    bool StopAndWait(int timeoutMs = -1);
    // Waits for the end of the thread like StopAndWait, without stopping it.
    bool WaitFor(int timeoutMs = -1);

    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    bool Active() const { return !Terminated(); }
    bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }

    void StartWork();
    void StopWork();
    bool Working() const { return FWorking.load(); }
    QDateTime BeginTime() const;
    int CodeLine() const { return FCodeLine.load(); }
    void SetCodeLine(int value) { FCodeLine.store(value); }
    bool ExistThread() const { return FExistThread.load(); }
    void SetExistThread(bool value) { FExistThread.store(value); }
    bool PrintDebug() const { return FPrintDebug.load(); }
    void SetPrintDebug(bool value) { FPrintDebug.store(value); }
    int ExitTimeout() const { return FExitTimeout; }

    // Waits while not terminated: value 0 for 100 ms, value n for the next
    // multiple of 100 ms above n (as many 100 ms steps as before), negative not
    // at all. Ends at once when the worker is terminated.
    void Delay(int value);

    // Ends a WaitWake under way, or the next one (any thread).
    void Wake();

    // Runs fn on the window thread while the calling worker waits. Returns false
    // without running fn when the application is shutting down. On the window
    // thread itself fn runs at once.
    static bool Synchronize(const std::function<void()> &fn);
    // Runs fn later on the window thread, without waiting for it; called on
    // the window thread too, fn runs from its event loop. Calls of one thread
    // run in the order made, Synchronize calls included. With an owner, the
    // call is dropped when that worker is destroyed before it has run. False
    // (fn dropped) when the application is shutting down or there is none.
    static bool Queue(std::function<void()> fn, const TBaseThread *owner = nullptr);
    // Runs the Synchronize calls that are waiting (window thread).
    static void CheckSynchronize();
    // Refuses further Synchronize and Queue calls, releases the waiting ones whose
    // call has not begun and drops the queued ones (end of program); a call
    // running on the window thread is finished before its worker goes on.
    static void CloseSynchronize();
    static void ReopenSynchronize(); // tests
    // Stops and joins every worker still alive (also those started meanwhile by
    // the calls it runs), then frees the ended ones that free themselves. False when
    // a worker has not ended within timeoutMs: it is logged and left alone, and the
    // caller must not free what it may still use.
    static bool ShutdownAll(int timeoutMs = 10000);
    static int LiveCount();

protected:
    void run() final;
    virtual void InitJob();
    virtual void DoneJob();
    virtual void DoJob() = 0;
    virtual void StopJob() = 0;
    // For use inside a worker's catch block: reports the exception being handled
    // to the event log on the window thread, unless it is an EAbort.
    virtual void ReportJobException();
    // Waits up to ms milliseconds (negative: without limit) until the worker is
    // terminated or Wake is called. True when woken or terminated, false when
    // the time ran out; a Wake counts for one wait.
    bool WaitWake(int ms);

    // Signalled by Terminate; exists only between the base InitJob and DoneJob.
    std::unique_ptr<TEvent> FThreadTerminate;

private:
    void LogJobException();

    QString FInfo;
    std::exception_ptr FException;
    std::atomic<int> FCodeLine{0};
    int FExitTimeout;
    std::atomic<bool> FExistThread{false};
    std::atomic<bool> FWorking{false};
    std::atomic<qint64> FBeginTime{0};
    std::atomic<bool> FPrintDebug{false};
    std::recursive_mutex FStopJobLock;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FStartPending{false};
    // Wakes waits: Terminate and Wake notify under the lock.
    std::mutex FWakeLock;
    std::condition_variable FWakeCond;
    bool FWoken = false;
};
