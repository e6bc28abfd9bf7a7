// SPDX-License-Identifier: GPL-2.0-or-later
#include "PasswordStore.h"

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <future>
#include <memory>
#include <mutex>

namespace PasswordStore {
namespace {

// The one thread on which every keychain job of the process runs. QtKeychain
// queues its jobs in an object that lives in the thread that first used it, so
// the jobs must keep using that thread for the rest of the run.
class KeychainThread {
public:
    static KeychainThread &Instance()
    {
        static KeychainThread instance;
        return instance;
    }

    // Runs fn on the keychain thread and waits for its result.
    Result Call(const std::function<void(std::function<void(Result)>)> &fn)
    {
        // Context() returns null when there is no QCoreApplication or after Shutdown has run; the
        // call then fails at once with an error instead of waiting.
        QObject *context = Context();
        if (!context) {
            Result r;
            r.error = QStringLiteral("no application object");
            return r;
        }
        // std::function needs copyable callables and std::promise is move-only, so the promise is
        // shared between the posted lambda and the report callback.
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        // The queued call runs on the context object's thread, which is the keychain thread's
        // event loop. fn only starts a job there and returns; report is called later, when that
        // job finishes.
        QMetaObject::invokeMethod(context, [fn, promise] {
            // std::promise::set_value throws if it is called twice, so only the first outcome
            // reported for a call is kept and any later one is dropped.
            auto done = std::make_shared<bool>(false);
            fn([promise, done](Result r) {
                if (*done)
                    return;
                *done = true;
                promise->set_value(std::move(r));
            });
        }, Qt::QueuedConnection);
        // Blocks the calling thread until report runs on the keychain thread. A call made from the
        // keychain thread itself would wait for work queued behind it, so callers must be on other
        // threads.
        return future.get();
    }

private:
    // Creates the thread lazily under FLock, so concurrent first callers share one thread.
    // FStopped keeps it from being created again once Shutdown has run.
    QObject *Context()
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FContext)
            return FContext;
        if (!QCoreApplication::instance() || FStopped)
            return nullptr;
        FThread = new QThread;
        FThread->setObjectName(QStringLiteral("keychain"));
        FContext = new QObject;
        // The context is moved before the thread starts, so every queued call on it runs on the
        // new thread from the first one on.
        FContext->moveToThread(FThread);
        QObject::connect(FThread, &QThread::finished, FContext, &QObject::deleteLater);
        FThread->start();
        // Shutdown runs when the QCoreApplication is destroyed. It is registered once, because
        // every later call returns at the FContext check or the FStopped check.
        qAddPostRoutine(&KeychainThread::Shutdown);
        return FContext;
    }

    // Ends the thread when the application object goes away.
    static void Shutdown()
    {
        // The pointers are taken and cleared under the lock, but the thread is joined outside it,
        // so a racing Context() call is not held on FLock while the thread drains.
        KeychainThread &self = Instance();
        QThread *thread = nullptr;
        {
            std::lock_guard<std::mutex> guard(self.FLock);
            thread = self.FThread;
            self.FThread = nullptr;
            self.FContext = nullptr;
            self.FStopped = true;
        }
        if (thread) {
            thread->quit();
            thread->wait();
            delete thread;
        }
    }

    // FLock guards the three fields below it. FStopped only ever goes from false to true.
    std::mutex FLock;
    QThread *FThread = nullptr;
    QObject *FContext = nullptr;
    bool FStopped = false;
};

// Falls back to the numeric error code when QtKeychain gives no text, so a failed Result never has
// an empty error.
QString Describe(const QKeychain::Job &job)
{
    QString text = job.errorString();
    if (text.isEmpty())
        text = QStringLiteral("secret store error %1").arg(int(job.error()));
    return text;
}

// Starts a job on the keychain thread; report gets its outcome once.
template <typename JobT, typename Setup, typename Finish>
void RunJob(const QString &service, const QString &key, Setup setup, Finish finish,
            const std::function<void(Result)> &report)
{
    // Runs inside the fn passed to Call, that is on the keychain thread, so the job and its
    // signals belong to that thread.
    auto *job = new JobT(service);
    // Without auto-deletion the job stays alive while finish reads its error and data; it is
    // deleted after report.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    setup(*job);
    // Using the job as the context makes the slot run on the job's thread and disconnects it when
    // the job is deleted.
    QObject::connect(job, &QKeychain::Job::finished, job, [job, finish, report](QKeychain::Job *) {
        report(finish(*job));
        job->deleteLater();
    });
    job->start();
}

} // namespace

// NoError gives ok and found with the text, EntryNotFound gives ok with found false, and any other
// error gives !ok with Describe's text.
Result Read(const QString &service, const QString &key)
{
    return KeychainThread::Instance().Call([service, key](std::function<void(Result)> report) {
        RunJob<QKeychain::ReadPasswordJob>(
            service, key, [](QKeychain::ReadPasswordJob &) {},
            [](QKeychain::ReadPasswordJob &job) {
                Result r;
                if (job.error() == QKeychain::NoError) {
                    r.ok = true;
                    r.found = true;
                    r.text = job.textData();
                } else if (job.error() == QKeychain::EntryNotFound) {
                    r.ok = true;
                } else {
                    r.error = Describe(job);
                }
                return r;
            },
            report);
    });
}

Result Write(const QString &service, const QString &key, const QString &text)
{
    return KeychainThread::Instance().Call([service, key, text](std::function<void(Result)> report) {
        RunJob<QKeychain::WritePasswordJob>(
            service, key, [text](QKeychain::WritePasswordJob &job) { job.setTextData(text); },
            [](QKeychain::WritePasswordJob &job) {
                Result r;
                r.ok = job.error() == QKeychain::NoError;
                if (!r.ok)
                    r.error = Describe(job);
                return r;
            },
            report);
    });
}

Result Remove(const QString &service, const QString &key)
{
    return KeychainThread::Instance().Call([service, key](std::function<void(Result)> report) {
        RunJob<QKeychain::DeletePasswordJob>(
            service, key, [](QKeychain::DeletePasswordJob &) {},
            [](QKeychain::DeletePasswordJob &job) {
                Result r;
                // EntryNotFound counts as success, so removing the same key twice gives ok both
                // times.
                r.ok = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
                if (!r.ok)
                    r.error = Describe(job);
                return r;
            },
            report);
    });
}

} // namespace PasswordStore
