// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One network job of the account panel (fresh sign-on tickets, the sign-out
// request, the recharge address) on a worker thread, so that the window never
// waits on the network. The job gets a service client and an HTTP client of
// the worker's own, both broken off by Stop; it returns named values, which
// reach the done handler on the window thread through Synchronize.
//
// The worker frees itself after its job. Its owner keeps it until the done
// handler has run, and calls Detach before the owner goes away: the result
// then reaches nobody and the request under way is broken off.

#include "common/Base_Thread.h"
#include "common/WorkerClient.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class TCurlHttp;
class TKXInterface;

class TAccountJobThread : public TBaseThread {
    Q_OBJECT
public:
    using TValues = QHash<QString, QString>;
    // Runs on the worker thread. It must not touch the session record or any
    // widget: it works on the values it captured.
    using TJob = std::function<TValues(TAccountJobThread &Self)>;
    // Runs on the window thread.
    using TDoneEvent = std::function<void(TAccountJobThread *Sender, const TValues &Values)>;

    TAccountJobThread(TJob job, TDoneEvent onDone);
    ~TAccountJobThread() override;

    // Window thread: the result no longer reaches anybody; the job is broken off.
    void Detach();

    // For the job (worker thread): the worker's own clients.
    TKXInterface &Service();
    TCurlHttp &Http();

protected:
    void InitJob() override;
    void DoJob() override;
    void DoneJob() override;
    void StopJob() override;

private:
    TJob FJob;
    TDoneEvent FOnDone; // set and read on the window thread only
    TWorkerClient<TKXInterface> FService;
    TWorkerClient<TCurlHttp> FHttp;
};
